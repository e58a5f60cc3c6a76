#pragma once

// 8-bit mask planes in memory the GPU reads in place: a library mask image
// (one plane) or the baked planes of a selection model. Immutable once made
// and shared through std::shared_ptr<const MaskRaster>; any thread may read it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

struct MaskRaster {
    pipeline::ImageSize size;
    std::uint32_t channels = 1;
    // The planes one after another, one byte a pixel, rows from the top.
    gpu::Buffer buffer;
    // Identifies the weights in caches of GPU work.
    Hash128 key;

    std::uint32_t width() const { return size.width; }
    std::uint32_t height() const { return size.height; }

    // The bytes of one plane. Contract: `channel` is below `channels` and the
    // buffer holds every plane.
    std::span<const std::byte> plane(std::uint32_t channel) const {
        const std::size_t plane_bytes = std::size_t{size.width} * size.height;
        PALOMIR_CHECK(channel < channels, "the raster has the plane");
        PALOMIR_CHECK(buffer.size() >= plane_bytes * channels, "the buffer holds every plane");
        return buffer.bytes().subspan(plane_bytes * channel, plane_bytes);
    }
};

}  // namespace palomir::operators
