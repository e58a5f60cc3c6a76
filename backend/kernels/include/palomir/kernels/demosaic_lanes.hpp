#pragma once

// Arithmetic that the demosaicing stages write once for one pixel (float) and
// for four neighbouring pixels of a row at once (Float4, the compiler's
// four-lane vectors), so that the kernels compute runs of a row four pixels at
// a time and the CPU twins one at a time with the same operations, lane by
// lane, and so the same bits: IEEE addition, multiplication and division,
// minimum and maximum as std::min and std::max choose, the absolute value by
// clearing the sign, and selection.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace palomir::kernels {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

template <typename V>
inline V splat(float v) {
    if constexpr (sizeof(V) == sizeof(float)) {
        return v;
    } else {
        return V{v, v, v, v};
    }
}

inline float lane_max(float a, float b) { return std::max(a, b); }
inline Float4 lane_max(Float4 a, Float4 b) { return a < b ? b : a; }
inline float lane_min(float a, float b) { return std::min(a, b); }
inline Float4 lane_min(Float4 a, Float4 b) { return b < a ? b : a; }
inline float lane_abs(float a) { return std::fabs(a); }
inline Float4 lane_abs(Float4 a) {
    Int4 bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&a, &bits, sizeof a);
    return a;
}

// `a` where `mask` holds (true, or all bits set in a lane), else `b`.
inline float lane_select(bool mask, float a, float b) { return mask ? a : b; }
inline Float4 lane_select(Int4 mask, Float4 a, Float4 b) { return mask ? a : b; }

// The windows of four neighbouring pixels of a row: lane k reads the sample
// of pixel k at the offset, from memory that holds the whole neighbourhood.
struct DirectWindow4 {
    const float* centre;
    std::ptrdiff_t row;
    std::ptrdiff_t pixel;

    Float4 operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        const float* at = centre + dy * row + dx * pixel + channel;
        Float4 v;
        if (pixel == 1) {
            std::memcpy(&v, at, sizeof v);
        } else {
            v = Float4{at[0], at[pixel], at[2 * pixel], at[3 * pixel]};
        }
        return v;
    }
};

}  // namespace palomir::kernels
