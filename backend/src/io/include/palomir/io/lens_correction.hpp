#pragma once

// One description of a photo's lens correction (geometric distortion, lateral
// chromatic aberration and vignetting) whatever its origin, as radial curves,
// and the readers of the corrections that cameras and DNG files record.
//
// Plain values: a reader fills them on its own thread; afterwards they are
// copied and read from any thread. The readers are free functions without
// state over bytes the caller owns: any thread, any number at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::io {

// A smooth radial curve known at some radii. Radii count from an optical
// centre in units of the distance from that centre to the image's farthest
// corner (1 reaches that corner; a radius may exceed 1).
struct RadialProfile {
    std::vector<double> radii;   // strictly increasing
    std::vector<double> values;  // one per radius

    // The value at `radius`, linear between the two neighbouring points; the
    // first value at or below the first radius, the last at or above the last.
    // Contract: the profile has at least one point and one value per radius.
    double at(double radius) const;

    friend bool operator==(const RadialProfile&, const RadialProfile&) = default;
};

enum class LensCorrectionSource : std::uint8_t {
    sony = 0,      // read_sony_lens_correction
    fujifilm = 1,  // read_raf_lens_correction
    dng = 2,       // read_dng_lens_correction
    manual = 3,    // the user's manual lens settings
    profile = 4,   // an imported lens profile
};

// An x, y position as fractions of the image's width and height (0, 0 top
// left; 1, 1 bottom right).
struct LensCentre {
    double x = 0.5;
    double y = 0.5;

    friend bool operator==(const LensCentre&, const LensCentre&) = default;
};

// An absent profile means no correction of that kind (ratio 1, brightness 1).
struct LensCorrection {
    LensCorrectionSource source = LensCorrectionSource::manual;
    // The optical centre of distortion, chromatic_red and chromatic_blue.
    LensCentre centre;
    // At a radius r of the corrected picture: (radius in the recorded picture) / r,
    // for all colours.
    std::optional<RadialProfile> distortion;
    // At r: the red channel's radius over the green channel's, on top of distortion.
    std::optional<RadialProfile> chromatic_red;
    // The same for the blue channel.
    std::optional<RadialProfile> chromatic_blue;
    // The optical centre of vignetting.
    LensCentre vignetting_centre;
    // The relative brightness the lens leaves at r (1 at the centre of a lens
    // without vignetting, below 1 where the picture darkens); the correction
    // divides by it.
    std::optional<RadialProfile> vignetting;

    friend bool operator==(const LensCorrection&, const LensCorrection&) = default;
};

// The same profile when it has at least one point, one value per radius, only
// finite numbers and strictly increasing radii; otherwise lens_data_error.
Result<RadialProfile> checked_profile(RadialProfile profile);

// decode_failed: "the lens correction data are not usable: <reason>", detail
// "reason".
Error lens_data_error(std::string reason);

// The correction a Sony RAW file records in its first sub-IFD; nothing when the
// file records none. `file` is the whole file.
Result<std::optional<LensCorrection>> read_sony_lens_correction(std::span<const std::byte> file);

// The correction a Fujifilm RAF file records in its raw section; nothing when
// the file records none. `file` is the whole file.
Result<std::optional<LensCorrection>> read_raf_lens_correction(std::span<const std::byte> file);

// The crop mode a Fujifilm camera records in the maker note of the RAF file's
// preview; 0 when it cannot be read.
std::uint16_t raf_crop_mode(std::span<const std::byte> file);

// For s = 0 to 32, a / distortion.at(a) with a = largest_radius × s / 32: the
// radii of the corrected picture that the recorded radii a map to.
std::vector<double> inverted_radii(const RadialProfile& distortion, double largest_radius);

// The correction of the WarpRectilinear and FixVignetteRadial opcodes in
// `lists` (OpcodeList1, 2 and 3 in this order; an empty span for an absent
// list); nothing when they describe none. Appends to `notes` a note for each
// such opcode it leaves out ("WarpRectilinear: it has tangential terms").
Result<std::optional<LensCorrection>> read_dng_lens_correction(
    std::span<const std::span<const std::byte>> lists, std::vector<std::string>& notes);

}  // namespace palomir::io
