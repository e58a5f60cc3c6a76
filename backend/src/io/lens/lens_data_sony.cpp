// The lens correction Sony cameras record in the first sub-IFD of their RAW
// files: distortion, chromatic aberration and vignetting as signed 16-bit
// knots that share one radius spacing.

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "lens_data.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace palomir::io {
namespace {

constexpr std::uint16_t k_sub_ifds = 330;
constexpr std::uint16_t k_sony_distortion = 0x7037;
constexpr std::uint16_t k_sony_chromatic = 0x7035;
constexpr std::uint16_t k_sony_vignetting = 0x7032;
constexpr std::uint16_t k_signed_short = 8;

// The values of one correction entry; nothing when the entry is absent.
Result<std::optional<std::vector<double>>> read_sony_values(const TiffData& data, std::uint32_t ifd,
                                                            std::uint16_t tag) {
    // Keeps three outcomes apart: an error for a failed lookup, an empty optional for a missing
    // tag, and the values otherwise.
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd, tag);
    if (!entry) return lens_data_error(entry.error());
    if (!entry.value()) return std::optional<std::vector<double>>();
    const TiffEntry& found = **entry;
    if (found.type != k_signed_short) {
        return lens_data_error(
            fmt::format("expected signed 16-bit values, found type {}", found.type));
    }
    // The caller reads the first value of each list as its count without looking at the size, so
    // an empty list must stop here.
    if (found.count == 0) return lens_data_error("a Sony correction has no values");
    TiffResult<std::vector<double>> values = read_tiff_numbers(data, found);
    if (!values) return lens_data_error(values.error());
    return std::optional<std::vector<double>>(std::move(values).value());
}

}  // namespace

// Returns an empty optional when the file has no sub-IFD, lacks one of the three entries or
// records zero knots; entries that contradict each other are an error.
Result<std::optional<LensCorrection>> read_sony_lens_correction(std::span<const std::byte> file) {
    const detail::BoundedReader head(file);
    const bool little = head.matches(0, {'I', 'I'});
    // At least 8 bytes are required so that the offset of the first IFD, read from bytes 4 to 7,
    // can be dereferenced unchecked.
    if (file.size() < 8 || (!little && !head.matches(0, {'M', 'M'}))) {
        return lens_data_error("the file is not a TIFF file");
    }
    // The base is 0, so value offsets are file positions and can go straight to the reader.
    const TiffData data{file, 0, little};
    const detail::BoundedReader reader = detail::reader_of(data);
    const std::uint32_t first_ifd = *reader.u32(4);

    const TiffResult<std::optional<TiffEntry>> sub_ifds =
        find_tiff_entry(data, first_ifd, k_sub_ifds);
    if (!sub_ifds) return lens_data_error(sub_ifds.error());
    if (!sub_ifds.value()) return std::optional<LensCorrection>();
    // Reads one offset from the start of the entry's value, so further sub-IFDs are ignored.
    const std::optional<std::uint32_t> sub_ifd = reader.u32((*sub_ifds)->value_offset);
    if (!sub_ifd) return lens_data_error("the first sub-IFD lies beyond the end of the file");

    std::vector<double> lists[3];
    const std::uint16_t tags[3] = {k_sony_distortion, k_sony_chromatic, k_sony_vignetting};
    for (int i = 0; i < 3; ++i) {
        Result<std::optional<std::vector<double>>> values =
            read_sony_values(data, *sub_ifd, tags[i]);
        if (!values) return std::move(values).error();
        if (!values.value()) return std::optional<LensCorrection>();
        lists[i] = std::move(**values);
    }
    const std::vector<double>& d = lists[0];
    const std::vector<double>& c = lists[1];
    const std::vector<double>& v = lists[2];

    // Each list starts with its count. Zero knots mean that no correction was recorded, which is
    // not an error.
    const double n_value = d[0];
    if (n_value == 0.0) return std::optional<LensCorrection>();
    // Converting a negative double to an unsigned type is undefined, so it is clamped first; the
    // range test below still sees the original and rejects it.
    const auto n = static_cast<std::size_t>(std::max(0.0, n_value));
    // With 11 knots, c must announce 22 and the lists need at least 12, 23 and 12 values; surplus
    // values are ignored. The lower limit of 2 also keeps n - 1, the divisor of the radii, above
    // zero.
    const bool agree = n_value >= 2.0 && n_value <= 16.0 && c[0] == 2.0 * n_value &&
                       v[0] == n_value && d.size() > n && c.size() > 2 * n && v.size() > n;
    if (!agree) {
        return lens_data_error(fmt::format("the Sony corrections disagree on their {} knots",
                                           static_cast<int>(n_value)));
    }

    RadialProfile distortion, red, blue, vignetting;
    for (std::size_t i = 0; i < n; ++i) {
        // Knots sit half a step off the grid: 11 of them run from 0.05 to 1.05, so the first is
        // not at the centre and the last lies beyond radius 1.
        const double radius = (static_cast<double>(i) + 0.5) / static_cast<double>(n - 1);
        for (RadialProfile* profile : {&distortion, &red, &blue, &vignetting}) {
            profile->radii.push_back(radius);
        }
        // Fixed point with 14 fractional bits: -1024 gives 1 - 1024/16384 = 0.9375.
        distortion.values.push_back(d[i + 1] * std::ldexp(1.0, -14) + 1.0);
        red.values.push_back(c[i + 1] * std::ldexp(1.0, -21) + 1.0);
        // Blue follows red in the same list: with 11 knots, red is at 1 to 11 and blue at 12 to
        // 22.
        blue.values.push_back(c[i + 1 + n] * std::ldexp(1.0, -21) + 1.0);
        // A recorded 0 gives 2^(0.5 - 0.5) = 1, no falloff; 8192 gives 2^(0.5 - 1), about 0.71.
        // The result stays above zero for the whole 16-bit range.
        vignetting.values.push_back(
            std::pow(2.0, 0.5 - std::pow(2.0, v[i + 1] * std::ldexp(1.0, -13) - 1.0)));
    }

    LensCorrection correction;
    correction.source = LensCorrectionSource::sony;
    correction.distortion = detail::unless_identity(std::move(distortion));
    correction.chromatic_red = detail::unless_identity(std::move(red));
    correction.chromatic_blue = detail::unless_identity(std::move(blue));
    correction.vignetting = detail::unless_identity(std::move(vignetting));
    return detail::unless_empty(std::move(correction));
}

}  // namespace palomir::io
