/*
 * Turns a LensCorrection into the bytes of a DNG opcode list, with one warp opcode for distortion
 * and colour ratios and one for vignetting. The opcodes hold polynomial coefficients, so each
 * curve is sampled and fitted by least squares in powers of r². A fit that fails drops its opcode
 * and not the whole list. Both fits finish before the first byte is written, because the list
 * begins with the number of opcodes.
 */
#include "palomir/io/lens_opcodes.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::io {
namespace {

constexpr std::uint32_t k_opcode_warp_rectilinear = 1;
constexpr std::uint32_t k_opcode_fix_vignette_radial = 3;
constexpr std::uint32_t k_dng_version_1_3 = 0x01030000;
// Bit 0 of an opcode's flags lets a reader that does not know the opcode skip it.
constexpr std::uint32_t k_optional_flag = 1;
constexpr int k_fit_samples = 128;  // the fit samples k_fit_samples + 1 radii from 0 to 1
constexpr double k_smallest_pivot = 1e-15;
constexpr int k_max_terms = 6;

// Shifts the bytes out highest first, so the output is the same on every host: 0x01030000 becomes
// 01 03 00 00.
class BigEndianWriter {
  public:
    void u32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes_.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
        }
    }
    void f64(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes_.push_back(static_cast<std::byte>((bits >> shift) & 0xFF));
        }
    }
    // parameter_bytes must equal what the caller writes next, since readers use it to find the
    // following opcode.
    void opcode_header(std::uint32_t id, std::uint32_t parameter_bytes) {
        u32(id);
        u32(k_dng_version_1_3);
        u32(k_optional_flag);
        u32(parameter_bytes);
    }
    // Moves the buffer out, so it must be the last call on the writer.
    std::vector<std::byte> take() { return std::move(bytes_); }

  private:
    std::vector<std::byte> bytes_;
};

bool all_finite(const std::vector<double>& values) {
    for (const double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Radii 0 and 1 with values 1: the distortion of a lens that has none.
RadialProfile identity_profile() { return RadialProfile{{0.0, 1.0}, {1.0, 1.0}}; }

// Solves the m × m system in place by Gaussian elimination with partial
// pivoting; nothing when a pivot is below k_smallest_pivot.
std::optional<std::vector<double>> solve(std::array<std::array<double, k_max_terms>, k_max_terms> a,
                                         std::array<double, k_max_terms> b, int m) {
    std::array<int, k_max_terms> row_of{};  // the pivot row of each column
    // Rows are not swapped; a row that has served as pivot is marked here and left alone from then
    // on.
    std::array<bool, k_max_terms> used{};
    for (int column = 0; column < m; ++column) {
        int pivot = -1;
        for (int row = 0; row < m; ++row) {
            if (used[row]) continue;
            if (pivot < 0 || std::abs(a[row][column]) > std::abs(a[pivot][column])) pivot = row;
        }
        // Written as a negated >= so that a NaN pivot fails too.
        if (!(std::abs(a[pivot][column]) >= k_smallest_pivot)) return std::nullopt;
        used[pivot] = true;
        row_of[column] = pivot;
        for (int row = 0; row < m; ++row) {
            if (used[row]) continue;
            const double factor = a[row][column] / a[pivot][column];
            for (int k = column; k < m; ++k) a[row][k] -= factor * a[pivot][k];
            b[row] -= factor * b[pivot];
        }
    }
    std::vector<double> x(static_cast<std::size_t>(m), 0.0);
    // Works back from the last column, so each x[k] used in the sum is already known.
    for (int column = m - 1; column >= 0; --column) {
        const int row = row_of[column];
        double sum = b[row];
        for (int k = column + 1; k < m; ++k) sum -= a[row][k] * x[k];
        x[column] = sum / a[row][column];
    }
    return x;
}

}  // namespace

namespace detail {

std::optional<std::vector<double>> fit_radial_polynomial(
    const RadialProfile& profile, const std::function<double(double, double)>& g, int m) {
    PALOMIR_CHECK(m == 4 || m == 6, "a radial fit has 4 or 6 terms");
    std::array<std::array<double, k_max_terms>, k_max_terms> normal{};
    std::array<double, k_max_terms> right{};
    for (int i = 0; i <= k_fit_samples; ++i) {
        const double r = static_cast<double>(i) / k_fit_samples;
        const double y = g(r, profile.at(r));
        const double t = r * r;
        // Products of two terms reach t^(2m - 2), so 6 terms need the powers 0 to 10.
        std::array<double, 2 * k_max_terms - 1> powers{};
        powers[0] = 1.0;
        for (int p = 1; p < 2 * m - 1; ++p) powers[p] = powers[p - 1] * t;
        for (int j = 0; j < m; ++j) {
            for (int k = 0; k < m; ++k) normal[j][k] += powers[j + k];
            right[j] += y * powers[j];
        }
    }
    return solve(normal, right, m);
}

}  // namespace detail

std::vector<std::byte> lens_opcodes(const LensCorrection& correction) {
    // Warp planes: red, green, blue when a colour ratio exists, else one plane.
    std::vector<const RadialProfile*> planes;
    // A null plane means a ratio of 1. Green is the reference and stays null, and one colour ratio
    // alone is enough to require three planes.
    if (correction.chromatic_red || correction.chromatic_blue) {
        planes = {correction.chromatic_red ? &*correction.chromatic_red : nullptr, nullptr,
                  correction.chromatic_blue ? &*correction.chromatic_blue : nullptr};
    } else if (correction.distortion) {
        planes = {nullptr};
    }
    const RadialProfile distortion =
        correction.distortion ? *correction.distortion : identity_profile();
    std::vector<std::vector<double>> warp;
    for (const RadialProfile* plane : planes) {
        // Each plane's curve is the distortion times its colour ratio: 0.98 and 1.001 give
        // 0.98098.
        std::optional<std::vector<double>> fit = detail::fit_radial_polynomial(
            distortion, [plane](double r, double d) { return d * (plane ? plane->at(r) : 1.0); },
            4);
        // The planes belong together, so one failed fit drops the whole warp.
        if (!fit || !all_finite(*fit)) {
            warp.clear();
            break;
        }
        warp.push_back(std::move(*fit));
    }

    // k0 … k4: the fitted gain over its value at the centre. A fit that gives
    // no finite gains is left out like one that fails: readers would divide by it.
    std::optional<std::array<double, 5>> vignette;
    if (correction.vignetting) {
        // The opcode stores a gain, the reciprocal of the falloff: 0.8 becomes 1.25.
        const std::optional<std::vector<double>> fit = detail::fit_radial_polynomial(
            *correction.vignetting, [](double, double v) { return 1.0 / v; }, 6);
        if (fit) {
            std::array<double, 5> k{};
            // The opcode's constant term is fixed at 1, so the coefficients are scaled by the
            // fitted centre value.
            for (std::size_t j = 1; j <= 5; ++j) k[j - 1] = (*fit)[j] / (*fit)[0];
            if (all_finite({k.begin(), k.end()})) vignette = k;
        }
    }

    const std::uint32_t count = (warp.empty() ? 0 : 1) + (vignette ? 1 : 0);
    if (count == 0) return {};
    BigEndianWriter out;
    out.u32(count);
    if (!warp.empty()) {
        const auto n = static_cast<std::uint32_t>(warp.size());
        // 4 bytes for the plane count, 6 doubles per plane and 2 for the centre: three planes take
        // 4 + 144 + 16 = 164.
        out.opcode_header(k_opcode_warp_rectilinear, 4 + 48 * n + 16);
        out.u32(n);
        for (const std::vector<double>& kr : warp) {
            for (const double c : kr) out.f64(c);
            // The two tangential terms, which a purely radial model leaves at zero.
            out.f64(0.0);
            out.f64(0.0);
        }
        out.f64(correction.centre.x);
        out.f64(correction.centre.y);
    }
    if (vignette) {
        out.opcode_header(k_opcode_fix_vignette_radial, 56);
        for (const double k : *vignette) out.f64(k);
        out.f64(correction.vignetting_centre.x);
        out.f64(correction.vignetting_centre.y);
    }
    return out.take();
}

}  // namespace palomir::io
