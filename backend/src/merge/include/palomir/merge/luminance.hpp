#pragma once

// A picture of one float a pixel, the input of the feature detector and of the
// filters' callers. A plain value: built on one thread, moved to another
// without locking.

#include <cstdint>
#include <vector>

namespace palomir::merge::detail {

struct Luminance {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width x height values, row by row, rows top to bottom.
    std::vector<float> values;
};

}  // namespace palomir::merge::detail
