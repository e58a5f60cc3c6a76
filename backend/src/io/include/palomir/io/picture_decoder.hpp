#pragma once

// Ordinary pictures (JPEG, PNG, TIFF and HEIF) read into the system: what a
// picture says about itself (size, orientation, camera, exposure, capture
// times, lens, position), its pixels as linear working colour, an upright mask
// made from it, and its RGB values in its own colour space.
//
// Free functions without state: any thread, any number of calls at once. Every
// operation but read_file_properties reads a picture file's bytes, which must
// stay valid and unchanged until it returns; nothing returned refers to them.
//
// Failures to read a picture are Errors with the message "the picture cannot be
// decoded" and the details "decoder" ("image_io", the picture layer) and
// "reason"; a file of a kind no decoder takes is decode_unsupported.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// What a picture file reports about itself.
struct PictureProperties {
    std::uint32_t width = 0;  // pixel size; 0 when not reported
    std::uint32_t height = 0;
    std::uint8_t orientation = 1;  // EXIF orientation 1 to 8
    // make and model; the normalised names stay empty.
    CameraNames camera;
    std::string description;  // the Exif ImageDescription, as written; empty when none
    std::uint32_t iso = 0;    // 0 when the picture gives none
    CaptureDetails capture;

    friend bool operator==(const PictureProperties&, const PictureProperties&) = default;
};

// A decoded picture: four channels a pixel (red, green, blue, alpha),
// interleaved, alpha premultiplied, rows from the top without padding, in
// extended linear Rec. 2020 (values may lie below 0 and above 1). The pixels
// are as stored, not turned: properties.orientation says how to show them.
// An Image owns its buffer and is moved, not copied.
struct Image {
    PictureProperties properties;  // width and height are those of the pixels
    // width × height × 16 bytes (float32) or × 8 bytes (float16, IEEE half
    // floats), little-endian.
    PageAlignedBuffer samples;
    SampleType sample_type = SampleType::float32;

    Image() = default;
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The samples as width × height × 4 floats. Contract: float32 samples.
    std::span<const float> float_samples() const;
    std::span<float> float_samples();
};

// A picture made into a mask, upright: one weight a pixel, rows from the top.
struct DecodedMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> weights;
    // The weights are the picture's transparency rather than its brightness.
    bool from_transparency = false;
};

// A picture's RGB values in its own colour space as stored, not turned: three
// floats a pixel, rows from the top.
struct RgbSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
};

// The longest edge decode_mask_image accepts.
inline constexpr std::uint32_t k_mask_max_long_edge = 8192;

// The properties of the picture in `bytes`; a picture without pixels is
// decode_unsupported.
Result<PictureProperties> read_picture_properties(std::span<const std::byte> bytes);

// The properties of the picture at `path`, read without decoding its pixels;
// the pixel size is reported as found.
Result<PictureProperties> read_file_properties(const std::filesystem::path& path);

// The cleaned lens name the picture gives; empty when it names none or cannot
// be read. Never fails.
std::string lens_model_of_picture(std::span<const std::byte> bytes);

// The picture's pixels in linear Rec. 2020. Contract: `sample_type` is float32
// or float16.
Result<Image> decode_with_image_io(std::span<const std::byte> bytes, SampleType sample_type);

// The picture as an upright mask of at most k_mask_max_long_edge pixels a
// side: its transparency when some pixel is not opaque, else its brightness.
Result<DecodedMask> decode_mask_image(std::span<const std::byte> bytes);

// The RGB values of an RGB picture in its own colour space.
Result<RgbSamples> read_rgb_samples(std::span<const std::byte> bytes);

}  // namespace palomir::io
