#pragma once

// The coarse-to-fine pyramids on which frames are aligned. Pure functions: any
// thread may call them.

#include <vector>

#include "palomir/merge/alignment.hpp"

namespace palomir::merge::detail {

// The levels coarser than the pictures themselves (which are level 0 of each
// pyramid), finest first. Both lists have the same length: a level is added to
// each while the smaller side of both last levels is at least 96 pixels.
struct AlignmentPyramids {
    std::vector<FrameLuminance> reference;
    std::vector<FrameLuminance> frame;
};

// Half the size, odd last columns and rows dropped. A pixel is the mean of the
// usable values of its 2 x 2 block (of all four when none is usable) and is
// usable when at least two of the four are.
FrameLuminance halve_level(const FrameLuminance& level);

AlignmentPyramids build_pyramids(const FrameLuminance& reference, const FrameLuminance& frame);

}  // namespace palomir::merge::detail
