/*
 * Lets the demosaicing code read a tile of an image by the coordinates of the whole picture.
 */
#pragma once

// A CPU image read at image coordinates by the demosaicing twins' windows.

#include <cstddef>
#include <cstdint>

#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/image.hpp"

namespace palomir::operators::detail {

// Borrows the image, which has to outlive the plane.
struct CpuPlane {
    const pipeline::CpuImage* image = nullptr;
    std::size_t channels = 1;

    // With a region at (10, 20), 100 wide, and four channels, channel 2 of pixel (12, 21) is value
    // (1 * 100 + 2) * 4 + 2 = 410. Signed 64-bit coordinates let a negative position fail the
    // check rather than wrap around.
    float value(std::int64_t x, std::int64_t y, std::int32_t channel) const {
        const pipeline::PixelRegion& r = image->region;
        PALOMIR_CHECK(x >= r.x && y >= r.y && x < std::int64_t{r.x} + r.width &&
                          y < std::int64_t{r.y} + r.height,
                      "a demosaicing stage reads only the region it asked of its input");
        const auto column = static_cast<std::size_t>(x - r.x);
        const auto row = static_cast<std::size_t>(y - r.y);
        return image
            ->values[(row * r.width + column) * channels + static_cast<std::size_t>(channel)];
    }
};

inline CpuPlane cpu_plane(const pipeline::CpuImage& image) {
    return {&image, pipeline::channel_count(image.descriptor.layout)};
}

}  // namespace palomir::operators::detail
