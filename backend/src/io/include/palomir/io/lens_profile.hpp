#pragma once

// Lens correction profiles as users import them: XMP files that list, in RDF,
// one measurement per camera, focal length, focus distance and aperture, each
// with a geometric distortion model and optional lateral chromatic aberration
// and vignetting models. read_lens_profile keeps every measurement with a
// usable model; lens_profile_correction.hpp turns them into the correction of
// one photo.
//
// Plain values owned by the caller; free functions without state over bytes
// the caller owns and only reads during the call: any thread, any number at
// once.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::io {

// Larger files are refused before they are parsed; this bounds the memory a
// profile's element tree takes.
inline constexpr std::size_t k_max_lens_profile_size = std::size_t{16} << 20;

// Lateral chromatic aberration of one colour against green.
struct ChromaticModel {
    double focal_length_x = 0;  // in units of the longer image side
    double focal_length_y = 0;
    double center_x = 0.5;  // fraction of the image width, in [0, 1]
    double center_y = 0.5;  // fraction of the image height, in [0, 1]
    double scale = 1;       // > 0
    std::array<double, 3> radial{};

    friend bool operator==(const ChromaticModel&, const ChromaticModel&) = default;
};

struct VignetteModel {
    double focal_length_x = 0;
    double focal_length_y = 0;
    double center_x = 0.5;
    double center_y = 0.5;
    std::array<double, 3> params{};

    friend bool operator==(const VignetteModel&, const VignetteModel&) = default;
};

struct LensMeasurement {
    std::string camera;
    bool raw = true;  // made on camera raw data rather than rendered pictures
    std::optional<double> sensor_format_factor;  // > 0: crop factor of the measuring camera
    std::optional<double> focal_length;          // > 0, millimetres
    std::optional<double> focus_distance;        // > 0
    std::optional<double> aperture_value;        // APEX units; may be 0 or negative
    bool fisheye = false;                        // a fisheye rather than a perspective model
    double focal_length_x = 0;                   // > 0, in units of the longer image side
    double focal_length_y = 0;                   // > 0
    double center_x = 0.5;                       // optical centre, fraction of the width, in [0, 1]
    double center_y = 0.5;                       // fraction of the height, in [0, 1]
    std::array<double, 3> radial{};              // the third is 0 for a fisheye model
    std::optional<ChromaticModel> red_green;
    std::optional<ChromaticModel> blue_green;
    std::optional<VignetteModel> vignette;

    friend bool operator==(const LensMeasurement&, const LensMeasurement&) = default;
};

struct LensProfile {
    // The first non-empty profile name of a kept measurement, else the lens name.
    std::string name;
    // Lens names in order of first appearance, one per lens_name_key, none
    // with an empty key.
    std::vector<std::string> lenses;
    // Camera names of the kept measurements in order of first appearance,
    // without exact duplicates and without empty names.
    std::vector<std::string> cameras;
    std::vector<LensMeasurement> measurements;  // in file order

    friend bool operator==(const LensProfile&, const LensProfile&) = default;
};

// Refuses a file of `size` bytes above k_max_lens_profile_size with the error
// read_lens_profile gives it, so that callers can refuse it before reading it.
Status check_lens_profile_size(std::uint64_t size);

// The profile in `bytes`. Fails with decode_failed "the file is not a usable
// lens profile: <reason>" (details "decoder" "lcp" and "reason") when the file
// is larger than k_max_lens_profile_size, lists no camera profiles or no
// measurements, or none of its measurements has a usable model; an XML failure
// of parse_xml is returned unchanged.
Result<LensProfile> read_lens_profile(std::span<const std::byte> bytes);

// The key by which lens names are compared: the name without spaces, tabs,
// line feeds and carriage returns, ASCII letters lower-cased.
std::string lens_name_key(std::string_view name);

}  // namespace palomir::io
