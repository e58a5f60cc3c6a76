/*
 * Gives checked, typed views of an image's raw sample bytes and gathers the image's facts into a
 * RawMetadata. Both views depend on sample_type and on a buffer that holds exactly sample_count()
 * samples of that type, so whoever fills the image must set its size, component count and type to
 * match the buffer.
 */
#include "palomir/io/raw_image.hpp"

#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::io {

std::span<const std::uint16_t> RawImage::uint16_samples() const {
    PALOMIR_CHECK(sample_type == SampleType::uint16, "RawImage samples are not uint16");
    // An exact match is required, not just enough room: 100 uint16 samples need a buffer of 200
    // bytes.
    PALOMIR_CHECK(samples.size() == sample_count() * sizeof(std::uint16_t),
                  "RawImage sample buffer size mismatch");
    return {reinterpret_cast<const std::uint16_t*>(samples.data()),
            static_cast<std::size_t>(sample_count())};
}

std::span<std::uint16_t> RawImage::uint16_samples() {
    // Going through the const overload runs the same two checks; the const_cast then takes back
    // the const that std::as_const added.
    const std::span<const std::uint16_t> view = std::as_const(*this).uint16_samples();
    return {const_cast<std::uint16_t*>(view.data()), view.size()};
}

std::span<const float> RawImage::float32_samples() const {
    PALOMIR_CHECK(sample_type == SampleType::float32, "RawImage samples are not float32");
    PALOMIR_CHECK(samples.size() == sample_count() * sizeof(float),
                  "RawImage sample buffer size mismatch");
    return {reinterpret_cast<const float*>(samples.data()),
            static_cast<std::size_t>(sample_count())};
}

std::span<float> RawImage::float32_samples() {
    const std::span<const float> view = std::as_const(*this).float32_samples();
    return {const_cast<float*>(view.data()), view.size()};
}

RawMetadata RawImage::metadata() const {
    RawMetadata metadata;
    metadata.decoder = decoder;
    // An image at hand has been decoded already, so this holds whatever a probe of the file said.
    metadata.decodable = true;
    // Samples that are no longer a mosaic count as developed.
    metadata.developed = !is_mosaic();
    metadata.camera = camera;
    metadata.width = width;
    metadata.height = height;
    metadata.orientation = orientation;
    metadata.as_shot_multipliers = as_shot_multipliers;
    metadata.xyz_to_camera = xyz_to_camera;
    metadata.dng_profile = dng_profile;
    metadata.neutral_chromaticity = neutral_chromaticity;
    metadata.iso = iso;
    metadata.capture = capture;
    metadata.baseline_exposure = baseline_exposure;
    return metadata;
}

}  // namespace palomir::io
