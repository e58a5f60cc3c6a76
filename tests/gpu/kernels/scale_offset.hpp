#pragma once

// A per-pixel kernel for tests and benchmarks: out = in * scale + offset per
// channel, over RGBA32F rows. Shared by the test kernel and its reference.

#include <cstddef>

namespace palomir::testing {

struct ScaleOffset {
    float scale[4];
    float offset[4];
};

inline void scale_offset_row(const float* in, float* out, std::size_t pixels,
                             const ScaleOffset& p) {
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 4; ++c)
            out[4 * i + c] = in[4 * i + c] * p.scale[c] + p.offset[c];
    }
}

}  // namespace palomir::testing
