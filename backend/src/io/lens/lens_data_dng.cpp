// The lens correction of a DNG file's WarpRectilinear and FixVignetteRadial
// opcodes, sampled into radial profiles.

#include <array>
#include <cmath>
#include <utility>

#include "lens_data.hpp"
#include "palomir/io/dng_opcodes.hpp"
#include "palomir/io/lens_correction.hpp"

namespace palomir::io {
namespace {

using detail::BoundedReader;
using detail::ByteOrder;

constexpr std::uint32_t k_warp_rectilinear = 1;
constexpr std::uint32_t k_fix_vignette_radial = 3;
// Seven doubles of 8 bytes: five gain coefficients, then the centre's x and y.
constexpr std::uint64_t k_vignette_size = 56;
constexpr int k_samples = 32;  // the profiles hold k_samples + 1 radii from 0 to 1

// An opcode's parameters; one that would lie beyond the end of its list reads as 0.
struct Parameters {
    // Spans the whole list, not one opcode, so a read past the opcode's own size would return
    // bytes of the next one. The readers below therefore compare the size before they use any
    // coefficient.
    BoundedReader list;
    std::uint64_t offset;

    std::uint32_t u32(std::uint64_t at) const {
        // The sum is checked because a wrapped one would land back inside the list and read
        // unrelated bytes.
        const std::optional<std::uint64_t> where = detail::checked_add(offset, at);
        return where ? list.u32(*where).value_or(0) : 0;
    }
    double f64(std::uint64_t at) const {
        const std::optional<std::uint64_t> where = detail::checked_add(offset, at);
        return where ? list.f64(*where).value_or(0.0) : 0.0;
    }
};

// NaN fails both comparisons, so a centre that is not a number is refused as well.
bool is_fraction(double value) { return value >= 0.0 && value <= 1.0; }

double sample_radius(int i) { return static_cast<double>(i) / k_samples; }

// Samples the reciprocal of the gain polynomial, and stores centre and profile together, so a
// later opcode replaces both. With k[0] = 0.25 and the other coefficients 0, the gain at radius 1
// is 1.25 and the stored value 0.8.
Status read_dng_vignette(const Parameters& in, std::uint32_t size, LensCorrection& correction) {
    if (size != k_vignette_size) {
        return lens_data_error("a FixVignetteRadial opcode does not have 7 parameters");
    }
    std::array<double, 5> k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = in.f64(8 * i);
    const double cx = in.f64(40);
    const double cy = in.f64(48);
    if (!is_fraction(cx) || !is_fraction(cy)) {
        return lens_data_error(
            "a FixVignetteRadial opcode's optical centre lies outside the image");
    }
    RadialProfile profile;
    for (int i = 0; i <= k_samples; ++i) {
        const double r = sample_radius(i);
        const double r2 = r * r;
        // Horner's scheme in r²: 1 + k0·r² + k1·r⁴ + k2·r⁶ + k3·r⁸ + k4·r¹⁰.
        const double gain = 1.0 + r2 * (k[0] + r2 * (k[1] + r2 * (k[2] + r2 * (k[3] + r2 * k[4]))));
        profile.radii.push_back(r);
        // A gain of 0 gives an infinity here, which checked_profile refuses at the end of the
        // reading.
        profile.values.push_back(1.0 / gain);
    }
    correction.vignetting_centre = {cx, cy};
    correction.vignetting = std::move(profile);
    return {};
}

// Turns the coefficients into ratio profiles: one plane gives a distortion for all colours, three
// give the green distortion plus red and blue relative to it. The correction is written only after
// the opcode's own checks have passed.
Status read_warp(const Parameters& in, std::uint32_t size, LensCorrection& correction,
                 std::vector<std::string>& notes) {
    const std::uint32_t planes = in.u32(0);
    // A plane count of 4 bytes, six doubles for each plane and two for the centre: 68 bytes for
    // one plane, 164 for three. Testing the count first keeps a huge value from wrapping the
    // product into a matching size.
    if ((planes != 1 && planes != 3) || size != 20 + 48 * planes) {
        return lens_data_error(
            "a WarpRectilinear opcode does not have 1 or 3 planes of coefficients");
    }
    struct Plane {
        std::array<double, 4> kr;
        double kt0;
        double kt1;
    };
    std::vector<Plane> coefficients(planes);
    for (std::uint32_t p = 0; p < planes; ++p) {
        const std::uint64_t at = 4 + 48 * std::uint64_t{p};
        for (std::size_t i = 0; i < 4; ++i) coefficients[p].kr[i] = in.f64(at + 8 * i);
        coefficients[p].kt0 = in.f64(at + 32);
        coefficients[p].kt1 = in.f64(at + 40);
    }
    const double cx = in.f64(4 + 48 * std::uint64_t{planes});
    const double cy = in.f64(12 + 48 * std::uint64_t{planes});
    if (!is_fraction(cx) || !is_fraction(cy)) {
        return lens_data_error("a WarpRectilinear opcode's optical centre lies outside the image");
    }
    for (const Plane& plane : coefficients) {
        // A radial profile cannot express tangential terms, so the opcode is passed over with a
        // note and counts as success; geometry from an earlier opcode stays in place. Malformed
        // sizes and centres have already failed above.
        if (plane.kt0 != 0.0 || plane.kt1 != 0.0) {
            notes.emplace_back("WarpRectilinear: it has tangential terms");
            return {};
        }
    }

    // The plane's ratio of source radius to corrected radius at the sample radii.
    const auto ratios = [](const Plane& plane) {
        RadialProfile profile;
        for (int i = 0; i <= k_samples; ++i) {
            const double r = sample_radius(i);
            const double r2 = r * r;
            const auto& kr = plane.kr;
            profile.radii.push_back(r);
            // With kr = {0.9, 0.1, 0, 0} the ratio is 0.9 at the centre, 0.925 at radius 0.5 and 1
            // at the edge.
            profile.values.push_back(kr[0] + r2 * (kr[1] + r2 * (kr[2] + r2 * kr[3])));
        }
        return profile;
    };
    if (planes == 1) {
        correction.centre = {cx, cy};
        correction.distortion = ratios(coefficients[0]);
        // The later opcode replaces the whole geometry: colour ratios of an
        // earlier one belonged to its own centre and distortion.
        correction.chromatic_red.reset();
        correction.chromatic_blue.reset();
        return {};
    }
    RadialProfile red = ratios(coefficients[0]);
    const RadialProfile green = ratios(coefficients[1]);
    RadialProfile blue = ratios(coefficients[2]);
    for (std::size_t i = 0; i < green.values.size(); ++i) {
        // Written as a negated comparison so that NaN is refused too; the divisions below need a
        // positive green ratio.
        if (!(green.values[i] > 0.0)) {
            return lens_data_error("a WarpRectilinear opcode maps a radius to 0 or less");
        }
        // Red and blue become factors on top of green: a red ratio of 0.84 over a green one of 0.8
        // is stored as 1.05.
        red.values[i] /= green.values[i];
        blue.values[i] /= green.values[i];
    }
    correction.centre = {cx, cy};
    correction.distortion = green;
    correction.chromatic_red = std::move(red);
    correction.chromatic_blue = std::move(blue);
    return {};
}

}  // namespace

Result<std::optional<LensCorrection>> read_dng_lens_correction(
    std::span<const std::span<const std::byte>> lists, std::vector<std::string>& notes) {
    // One correction collects the opcodes of all lists in the order given, so the last usable warp
    // and the last vignette win. The first error ends the reading and discards what was collected.
    LensCorrection correction;
    correction.source = LensCorrectionSource::dng;
    // Notes are kept aside so that a failed reading leaves the caller's as they were.
    std::vector<std::string> added;
    for (const std::span<const std::byte> list : lists) {
        const TiffResult<std::vector<OpcodeEntry>> opcodes = parse_opcode_list(list);
        if (!opcodes) return lens_data_error(opcodes.error());
        const BoundedReader reader(list, ByteOrder::big_endian);
        for (const OpcodeEntry& opcode : *opcodes) {
            const Parameters parameters{reader, opcode.offset};
            // Stays at its default, which is success, for opcode ids that neither branch handles;
            // these are skipped without a note.
            Status status;
            if (opcode.id == k_fix_vignette_radial) {
                status = read_dng_vignette(parameters, opcode.size, correction);
            } else if (opcode.id == k_warp_rectilinear) {
                status = read_warp(parameters, opcode.size, correction, added);
            }
            if (!status) return std::move(status).error();
        }
    }
    for (std::optional<RadialProfile>* profile :
         {&correction.distortion, &correction.chromatic_red, &correction.chromatic_blue,
          &correction.vignetting}) {
        if (!*profile) continue;
        // The finiteness check comes before the identity test, so overflowed samples fail the
        // reading instead of passing as a correction. Dropping identities here also removes a red
        // or blue profile whose plane equals green, as each of its quotients is exactly 1.
        Result<RadialProfile> checked = checked_profile(std::move(**profile));
        if (!checked) return std::move(checked).error();
        *profile = detail::unless_identity(std::move(checked).value());
    }
    // Reached only on success, and also when the result is nothing, so the caller still learns why
    // a warp was passed over.
    notes.insert(notes.end(), added.begin(), added.end());
    return detail::unless_empty(std::move(correction));
}

}  // namespace palomir::io
