#pragma once

// A decoded camera RAW photo: its samples and everything the rendering engine
// needs to develop them (levels, colour filter layout, colour description,
// gain maps, lens correction). RawMetadata is the same description without
// the samples.
//
// A RawImage owns its samples and is moved, never copied: a reader fills it on
// its own thread and hands it over; afterwards one owner at a time uses it, and
// shared read-only use (the samples included) is safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/io/black_levels.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/io/dng_profile.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// What a file's own metadata writes of its camera and its photo.
struct RecordedText {
    std::string make;
    std::string model;
    std::string description;

    friend bool operator==(const RecordedText&, const RecordedText&) = default;
};

// A rectangle of the visible area, in pixels from its top-left corner.
struct DefaultCrop {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const DefaultCrop&, const DefaultCrop&) = default;
};

struct RawImage {
    RawDecoder decoder = RawDecoder::libraw;
    CameraNames camera;
    std::uint32_t width = 0;  // of the samples, before orientation
    std::uint32_t height = 0;
    std::uint8_t components = 1;  // samples per pixel: 1 (mosaic), 3 or 4
    SampleType sample_type = SampleType::uint16;
    // width × height × components samples, row-major, components interleaved,
    // in native byte order.
    PageAlignedBuffer samples;
    // Where the visible area (the samples) lies in the sensor's full data.
    std::uint32_t visible_left = 0;
    std::uint32_t visible_top = 0;
    // The crop the camera records, relative to the visible area.
    std::optional<DefaultCrop> default_crop;
    Orientation orientation = Orientation::upright;
    // Present exactly for data behind a colour filter array; its origin is the
    // first sample.
    std::optional<CfaPattern> cfa;
    BlackLevels black_levels{1, 1, 1, {0.0f}};
    float white_level = 0.0f;  // the sample value of full saturation
    // R, G, B, G2, normalised so that G is 1.
    std::optional<std::array<float, 4>> as_shot_multipliers;
    // One row per camera colour; empty when unknown.
    std::vector<std::array<float, 3>> xyz_to_camera;
    std::optional<DngColorProfile> dng_profile;
    // The as-shot neutral, when the system RAW engine measured it.
    std::optional<color::Chromaticity> neutral_chromaticity;
    std::uint32_t iso = 0;  // rounded; 0 when unknown
    CaptureDetails capture;
    double baseline_exposure = 0.0;  // stops the rendering adds for this camera
    std::vector<GainMap> gain_maps;  // to apply to the mosaic
    std::optional<LensCorrection> lens_correction;
    std::vector<std::string> warnings;  // data the reader left unused, in the order found
    // The camera's names and the photo's description as the file's own Exif
    // writes them (LibRaw's `camera` names are its cleaned ones); each empty
    // when the file records none.
    RecordedText recorded;

    RawImage() = default;
    RawImage(RawImage&&) noexcept = default;
    RawImage& operator=(RawImage&&) noexcept = default;
    RawImage(const RawImage&) = delete;
    RawImage& operator=(const RawImage&) = delete;

    // One sensor value per pixel from LibRaw (a sensor without colour filters
    // counts too).
    bool is_mosaic() const { return decoder == RawDecoder::libraw && components == 1; }

    // width × height × components.
    std::uint64_t sample_count() const { return std::uint64_t{width} * height * components; }

    // The samples as 16-bit values. Contracts: the samples are uint16 and the
    // buffer holds exactly sample_count() of them.
    std::span<const std::uint16_t> uint16_samples() const;
    std::span<std::uint16_t> uint16_samples();

    // The samples as floats. Contracts: the samples are float32 and the buffer
    // holds exactly sample_count() of them.
    std::span<const float> float32_samples() const;
    std::span<float> float32_samples();

    // The description without the samples: decodable, and developed unless
    // the image is a mosaic.
    RawMetadata metadata() const;
};

}  // namespace palomir::io
