#pragma once

// The description of a camera RAW photo without its samples: which decoder
// reads it, the camera, size and orientation, the as-shot white balance, the
// camera's colour description and the capture facts. Catalog import, metadata
// re-reading, edit-document defaults and the colour operators read it.
//
// Plain values: a reader fills them on its own thread; afterwards they are
// copied and read from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/io/black_levels.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/dng_profile.hpp"

namespace palomir::io {

enum class RawDecoder : std::uint8_t {
    libraw = 0,
    core_image = 1,  // the system RAW engine
};

// "libraw" or "core_image". Contract: a value of the enumeration.
std::string_view raw_decoder_name(RawDecoder decoder);

enum class SampleType : std::uint8_t {
    uint16 = 0,
    float32 = 1,
    float16 = 2,  // decoded pictures only
};

// The bytes of one sample: 2, 4 or 2. Contract: a value of the enumeration.
std::size_t sample_size(SampleType type);

// The EXIF orientation of a photo: how its stored pixels are shown upright.
enum class Orientation : std::uint8_t {
    upright = 1,
    mirrored_left_right = 2,
    half_turn = 3,
    mirrored_top_bottom = 4,
    transposed = 5,         // mirrored along the main diagonal
    quarter_clockwise = 6,  // turned a quarter clockwise for display
    transversed = 7,        // mirrored along the other diagonal
    quarter_anticlockwise = 8,
};

// As the decoder reports them, each cut at its first NUL.
struct CameraNames {
    std::string make;
    std::string model;
    std::string normalized_make;
    std::string normalized_model;

    friend bool operator==(const CameraNames&, const CameraNames&) = default;
};

// The camera as one name: the maker and the model joined by a space, or the
// model alone when it already begins with the maker (bytes compared after
// lower-casing ASCII letters), as "Canon EOS 350D DIGITAL" does; either alone
// when the other is empty.
std::string camera_text(const std::string& maker, const std::string& model);

// Degrees north and east; south and west are negative.
struct CaptureLocation {
    double latitude = 0.0;
    double longitude = 0.0;

    friend bool operator==(const CaptureLocation&, const CaptureLocation&) = default;
};

// The facts of the exposure; each optional value is absent when the file does
// not give it.
struct CaptureDetails {
    std::optional<std::int64_t> capture_time;   // seconds since 1970 UTC
    std::optional<std::int64_t> capture_clock;  // the camera's wall time, coded as if UTC
    // The file states the zone of its wall time (an offset beside the date),
    // so capture_time is that instant; otherwise capture_time is the wall time
    // read in this machine's zone, good for ordering but no zone to write.
    bool zone_known = false;
    std::optional<double> exposure_time;  // seconds
    std::optional<double> aperture;       // f-number
    std::optional<double> focal_length;   // millimetres
    std::string lens;                     // empty when unknown
    std::optional<CaptureLocation> location;
    std::optional<double> subject_distance;  // metres
    std::optional<double> crop_factor;       // to the 35 mm equivalent focal length

    friend bool operator==(const CaptureDetails&, const CaptureDetails&) = default;
};

struct RawMetadata {
    RawDecoder decoder = RawDecoder::libraw;
    bool decodable = false;  // the named decoder can decode the pixels
    // Every pixel already holds all its colour components (linear data or the
    // system engine's picture) rather than one sensor value.
    bool developed = false;
    CameraNames camera;
    std::uint32_t width = 0;  // before orientation
    std::uint32_t height = 0;
    Orientation orientation = Orientation::upright;
    // R, G, B, G2, normalised so that G is 1.
    std::optional<std::array<float, 4>> as_shot_multipliers;
    // One row per camera colour; empty when unknown.
    std::vector<std::array<float, 3>> xyz_to_camera;
    std::optional<DngColorProfile> dng_profile;
    // The as-shot neutral, when the file or the system engine gives one.
    std::optional<color::Chromaticity> neutral_chromaticity;
    std::uint32_t iso = 0;  // rounded; 0 when unknown
    CaptureDetails capture;
    double baseline_exposure = 0.0;  // stops the rendering adds for this camera

    friend bool operator==(const RawMetadata&, const RawMetadata&) = default;
};

// {R / G, 1, B / G, G2 / G} when all four are finite and not negative and R, G
// and B are above 0 (G2 may be 0); otherwise nothing.
std::optional<std::array<float, 4>> normalized_multipliers(const std::array<float, 4>& rgbg);

}  // namespace palomir::io
