#pragma once

// How the pipeline describes a node's image without holding it
// (ImageDescriptor), and CpuImage, the processor-side values of one region of
// such an image. Every pipeline image holds 32-bit floats; on the GPU a node's
// image is a texture of the format its layout names.
//
// Plain values, copied freely; no synchronisation. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/gpu/memory.hpp"
#include "palomir/io/cfa.hpp"
#include "palomir/pipeline/output_color.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

enum class PixelLayout : std::uint8_t {
    four_channel = 0,    // rgba32_float textures, 16 bytes per pixel
    single_channel = 1,  // r32_float textures, 4 bytes per pixel
};

// What an image's values mean. Operators check it when they describe their
// output and name the encoding they expected in their errors.
enum class PixelEncoding : std::uint8_t {
    raw_sensor = 0,      // single-channel sensor data as decoded, behind a colour filter array
    linear_raw = 1,      // single-channel linear raw data, behind a colour filter array
    camera_rgb = 2,      // four-channel camera RGB, after demosaicing
    scene_linear = 3,    // four-channel linear Rec.2020, scene-referred
    display_linear = 4,  // four-channel linear Rec.2020, display-referred, after tone mapping
    output = 5,          // four channels of the output encoding
    data = 6,            // reductions, statistics, weights, selections
};

// 4 or 1; ends the process for a value outside the enumeration.
std::size_t channel_count(PixelLayout layout);

// rgba32_float or r32_float; ends the process for a value outside the enumeration.
gpu::PixelFormat texture_format(PixelLayout layout);

// A node's image. A default descriptor is an empty four-channel scene-linear
// image.
struct ImageDescriptor {
    ImageSize size;
    PixelLayout layout = PixelLayout::four_channel;
    PixelEncoding encoding = PixelEncoding::scene_linear;
    // Present for raw mosaics; demosaicing removes it.
    std::optional<io::CfaPattern> cfa;
    // The sample value at which the data clip. Operators that rescale the data
    // set it; the others pass it on.
    float white = 1.0f;
    // Set by the output transform to the colour it encodes.
    std::optional<OutputColor> output_color;
};

// The values of one region of a node's image, in the image's own coordinates:
// rows from top to bottom, pixels from left to right, the channels of a pixel
// next to each other. `region` lies within bounds(descriptor.size), and `values`
// holds region.width x region.height x channel_count(descriptor.layout) floats.
struct CpuImage {
    ImageDescriptor descriptor;
    PixelRegion region;
    std::vector<float> values;

    // `region` filled with 0; an empty region has no values. The region must lie
    // within the image.
    static CpuImage zeros(const ImageDescriptor& descriptor, const PixelRegion& region);

    // One channel of the pixel at (x, y) in image coordinates. The pixel must lie
    // within `region` and the channel below the layout's channel count.
    float value(std::uint32_t x, std::uint32_t y, std::size_t channel) const;
    float& value_ref(std::uint32_t x, std::uint32_t y, std::size_t channel);
};

}  // namespace palomir::pipeline
