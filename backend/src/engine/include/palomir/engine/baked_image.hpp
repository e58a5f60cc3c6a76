#pragma once

// A baked result as the store keeps it: `channels` planes of width x height
// samples, plane after plane, rows from the top.
//
// Immutable once made and shared through std::shared_ptr<const BakedImage>:
// any thread.

#include <cstdint>

#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::engine {

enum class BakedFormat : std::uint8_t {
    unorm8 = 0,   // one byte a sample (segmentation masks)
    float16 = 2,  // one half float a sample (model changes and fills)
};

struct BakedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    BakedFormat format = BakedFormat::unorm8;
    // At least byte_count() bytes.
    PageAlignedBuffer samples;

    // width x height x channels x the bytes of a sample, in 64 bits.
    std::uint64_t byte_count() const {
        return std::uint64_t{width} * height * channels * (format == BakedFormat::unorm8 ? 1 : 2);
    }
};

}  // namespace palomir::engine
