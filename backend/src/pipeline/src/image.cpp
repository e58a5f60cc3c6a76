/*
 * Maps pixel layouts to channel counts and texture formats, and gives access to images held in CPU
 * memory. A CpuImage stores just the values of its region, row by row with the channels of a pixel
 * side by side. Callers still address pixels in coordinates of the whole image, and value_index
 * turns these into a position for both accessors.
 */
#include "palomir/pipeline/image.hpp"

#include <fmt/format.h>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {
namespace {

// For a four-channel region 4 wide at (10, 20), pixel (11, 21) channel 2 has index 2 + 4 * (4 * 1
// + 1) = 22. The check comes first because the unsigned subtractions would wrap for a pixel left
// of or above the region.
std::size_t value_index(const CpuImage& image, std::uint32_t x, std::uint32_t y,
                        std::size_t channel) {
    const std::size_t channels = channel_count(image.descriptor.layout);
    PALOMIR_CHECK(
        image.region.contains({.x = x, .y = y, .width = 1, .height = 1}) && channel < channels,
        fmt::format("pixel ({}, {}) channel {} lies within the image region {}x{} at ({}, {}) "
                    "with {} channels",
                    x, y, channel, image.region.width, image.region.height, image.region.x,
                    image.region.y, channels));
    return channel + channels * (std::size_t{image.region.width} * (y - image.region.y) +
                                 (x - image.region.x));
}

}  // namespace

std::size_t channel_count(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::four_channel:
            return 4;
        case PixelLayout::single_channel:
            return 1;
    }
    // There is no default case, so this is reached just by a value outside the enumerators.
    PALOMIR_CHECK(false, "every PixelLayout value has a channel count");
    return 0;
}

gpu::PixelFormat texture_format(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::four_channel:
            return gpu::PixelFormat::rgba32_float;
        case PixelLayout::single_channel:
            return gpu::PixelFormat::r32_float;
    }
    PALOMIR_CHECK(false, "every PixelLayout value has a texture format");
    return gpu::PixelFormat::rgba32_float;
}

CpuImage CpuImage::zeros(const ImageDescriptor& descriptor, const PixelRegion& region) {
    PALOMIR_CHECK(bounds(descriptor.size).contains(region),
                  fmt::format("region {}x{} at ({}, {}) lies within the image ({}x{})",
                              region.width, region.height, region.x, region.y,
                              descriptor.size.width, descriptor.size.height));
    CpuImage image{.descriptor = descriptor, .region = region, .values = {}};
    // An empty region keeps an empty vector. Otherwise the product is taken in std::size_t, as
    // width times height may pass 32 bits.
    if (!region.empty()) {
        image.values.assign(
            std::size_t{region.width} * region.height * channel_count(descriptor.layout), 0.0f);
    }
    return image;
}

float CpuImage::value(std::uint32_t x, std::uint32_t y, std::size_t channel) const {
    return values[value_index(*this, x, y, channel)];
}

float& CpuImage::value_ref(std::uint32_t x, std::uint32_t y, std::size_t channel) {
    return values[value_index(*this, x, y, channel)];
}

}  // namespace palomir::pipeline
