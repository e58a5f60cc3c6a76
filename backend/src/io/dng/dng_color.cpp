/*
 * Reads from a DNG file's first directory what is needed to render its colours: the baseline
 * exposure and, when the first colour matrix is present, a profile with one or two calibrations.
 * The entry function at the end checks the TIFF header, finds the directory and passes it to the
 * helpers, which look up their tags in it. An absent optional tag leaves a default in place, but a
 * present tag that cannot be used stops the whole reading. Errors go up to the caller unchanged.
 */
#include "palomir/io/dng_color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dng_directory.hpp"

namespace palomir::io {
namespace {

using detail::dng_unusable;
using detail::DngDirectory;
using detail::read_dng_numbers;
using detail::read_dng_numbers_exactly;

constexpr std::uint16_t k_color_matrix_1 = 50721;
constexpr std::uint16_t k_color_matrix_2 = 50722;
constexpr std::uint16_t k_camera_calibration_1 = 50723;
constexpr std::uint16_t k_camera_calibration_2 = 50724;
constexpr std::uint16_t k_analog_balance = 50727;
constexpr std::uint16_t k_baseline_exposure = 50730;
constexpr std::uint16_t k_calibration_illuminant_1 = 50778;
constexpr std::uint16_t k_calibration_illuminant_2 = 50779;
constexpr std::uint16_t k_camera_calibration_signature = 50931;
constexpr std::uint16_t k_profile_calibration_signature = 50932;
constexpr std::uint16_t k_baseline_exposure_offset = 51109;
constexpr std::uint16_t k_calibration_illuminant_3 = 52531;

using Numbers = std::optional<std::vector<double>>;

// Copies without checking the size, so a caller must not pass more than nine values. read_profile
// checks the first matrix itself; the other ones come from read_dng_numbers_exactly with a count
// of 9.
color::Matrix3 matrix_of(const std::vector<double>& nine) {
    color::Matrix3 matrix;
    std::copy(nine.begin(), nine.end(), matrix.elements.begin());
    return matrix;
}

// The colour data of one illuminant: `color_matrix` holds the nine values of the
// illuminant's ColorMatrix; the camera calibration is kept only when the file's
// signatures allow calibrations.
Result<DngCalibration> read_dng_calibration(const DngDirectory& ifd0,
                                            const std::vector<double>& color_matrix,
                                            std::uint16_t illuminant_tag,
                                            std::uint16_t calibration_tag, bool use_calibrations) {
    // Two layers: the Result fails when the tag is malformed, and the optional inside is empty
    // when the tag is absent. A value is therefore reached with two stars, after both tests.
    const Result<Numbers> illuminant = read_dng_numbers_exactly(ifd0, illuminant_tag, 1);
    if (!illuminant) return illuminant.error();
    // Read even when the signatures rule calibrations out, so a malformed calibration tag fails
    // the file in either case.
    const Result<Numbers> calibration = read_dng_numbers_exactly(ifd0, calibration_tag, 9);
    if (!calibration) return calibration.error();

    DngCalibration result;
    if (illuminant->has_value()) {
        const double value = (**illuminant)[0];
        // Converting a double outside the 16-bit range is undefined, so the range is tested before
        // the cast.
        if (!(value >= 0.0 && value <= 65535.0)) {
            return dng_unusable(fmt::format(
                "the calibration illuminant {} is not an Exif LightSource value", value));
        }
        result.illuminant = static_cast<std::uint16_t>(value);
    }
    result.color_matrix = matrix_of(color_matrix);
    if (use_calibrations && calibration->has_value()) {
        result.camera_calibration = matrix_of(**calibration);
    }
    return result;
}

// Both tags count in stops and add up: 0.5 with an offset of -0.25 gives 0.25. An absent tag adds
// nothing, so a file with neither has a baseline of 0.
Result<double> read_baseline_exposure(const DngDirectory& ifd0) {
    double stops = 0.0;
    for (const std::uint16_t tag : {k_baseline_exposure, k_baseline_exposure_offset}) {
        const Result<Numbers> value = read_dng_numbers_exactly(ifd0, tag, 1);
        if (!value) return value.error();
        if (value->has_value()) stops += (**value)[0];
    }
    // Two finite values can still sum beyond the range of a double.
    if (!std::isfinite(stops)) return dng_unusable("the baseline exposure is not finite");
    return stops;
}

Result<DngColorProfile> read_profile(const DngDirectory& ifd0,
                                     const std::vector<double>& color_matrix_1) {
    // A ColorMatrix has three values for each colour plane, so a four-colour camera gives 12. Such
    // a file can be valid, hence the error says unsupported and not unusable. The check also
    // protects matrix_of, which relies on nine values.
    if (color_matrix_1.size() != 9) {
        return detail::dng_unsupported(
            fmt::format("a colour profile of {} values, not 3 x 3", color_matrix_1.size()));
    }
    // Only the presence of the tag matters, so it is read without a required count. Going on with
    // the first two illuminants would silently ignore part of the profile.
    const Result<Numbers> illuminant_3 = read_dng_numbers(ifd0, k_calibration_illuminant_3);
    if (!illuminant_3) return illuminant_3.error();
    if (illuminant_3->has_value()) {
        return detail::dng_unsupported("a colour profile of three illuminants");
    }
    const Result<Numbers> color_matrix_2 = read_dng_numbers_exactly(ifd0, k_color_matrix_2, 9);
    if (!color_matrix_2) return color_matrix_2.error();

    // read_dng_text gives the same result for an absent tag as for an empty text. A file with
    // neither signature therefore compares equal below and has its calibrations applied, while a
    // signature on one side alone turns them off.
    const Result<std::string> camera_signature =
        detail::read_dng_text(ifd0, k_camera_calibration_signature);
    if (!camera_signature) return camera_signature.error();
    const Result<std::string> profile_signature =
        detail::read_dng_text(ifd0, k_profile_calibration_signature);
    if (!profile_signature) return profile_signature.error();
    // A camera calibration belongs to one camera unit; it is applied only with
    // the profile made for that unit.
    const bool use_calibrations = *camera_signature == *profile_signature;

    DngColorProfile profile;
    Result<DngCalibration> first = read_dng_calibration(
        ifd0, color_matrix_1, k_calibration_illuminant_1, k_camera_calibration_1, use_calibrations);
    if (!first) return first.error();
    profile.calibrations.push_back(std::move(first).value());
    // The second colour matrix decides whether there is a second calibration. Without it, the
    // second illuminant and camera calibration tags are not even looked up. The order in the list
    // is fixed: illuminant 1, then illuminant 2.
    if (color_matrix_2->has_value()) {
        Result<DngCalibration> second =
            read_dng_calibration(ifd0, **color_matrix_2, k_calibration_illuminant_2,
                                 k_camera_calibration_2, use_calibrations);
        if (!second) return second.error();
        profile.calibrations.push_back(std::move(second).value());
    }

    const Result<Numbers> balance = read_dng_numbers_exactly(ifd0, k_analog_balance, 3);
    if (!balance) return balance.error();
    if (balance->has_value()) {
        const std::vector<double>& values = **balance;
        // One factor for each of the three planes. A factor of 0 would wipe out its plane and a
        // negative one would invert it, so one such value refuses the file.
        if (!std::all_of(values.begin(), values.end(), [](double v) { return v > 0.0; })) {
            return dng_unusable("the analog balance is not positive");
        }
        std::copy(values.begin(), values.end(), profile.analog_balance.values.begin());
    }
    return profile;
}

}  // namespace

Result<DngRenderingData> read_dng_rendering_data(std::span<const std::byte> file) {
    const detail::BoundedReader head(file);
    const bool little = head.matches(0, {'I', 'I'});
    // The minimum of 8 bytes also covers the directory offset in bytes 4 to 7, which is why the
    // read below is dereferenced without a test.
    if (file.size() < 8 || (!little && !head.matches(0, {'M', 'M'}))) {
        return dng_unusable("the file is not a TIFF file");
    }
    DngDirectory ifd0;
    // Base 0 makes the directory's offsets count from the start of the file. The data must be set
    // before the next line, which builds its reader from them.
    ifd0.data = TiffData{file, 0, little};
    ifd0.ifd = *detail::reader_of(ifd0.data).u32(4);

    DngRenderingData result;
    // Read before the colour matrix, so that a file without a profile still returns its exposure.
    const Result<double> baseline = read_baseline_exposure(ifd0);
    if (!baseline) return baseline.error();
    result.baseline_exposure = *baseline;

    const Result<Numbers> color_matrix_1 = read_dng_numbers(ifd0, k_color_matrix_1);
    if (!color_matrix_1) return color_matrix_1.error();
    if (!color_matrix_1->has_value()) return result;

    Result<DngColorProfile> profile = read_profile(ifd0, **color_matrix_1);
    if (!profile) return profile.error();
    result.profile = std::move(profile).value();
    return result;
}

}  // namespace palomir::io
