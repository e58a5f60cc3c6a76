#pragma once

// Per-pixel masks of detected instances: each box a detector gave becomes a mask that
// follows the photo inside the box. It is a refinement of a box, not a segmentation: each
// pixel's prior is how much nearer its colour lies to the colours of the box's middle than
// to those of its rim (a detector's box leaves a margin of background around its object;
// a side on the picture's border is no margin),
// faded out towards the box's corners; a guided filter (the local linear fit to lightness
// that refines every selection, with its epsilon, over box windows a 24th of the box's
// shorter side wide) then makes it follow the picture's edges. It keeps to a figure that
// stands apart from its surroundings in colour, and is wrong where the figure wears the
// background's colours; nothing outside the box is selected. An instance segmentation
// draws the figure itself.
//
// A pure function; runs on the caller's thread (the baker's inference thread).

#include <span>

#include "palomir/ai/instance_detection.hpp"
#include "palomir/ai/segmentation.hpp"

namespace palomir::engine {

// One mask per box, in the order given, at the picture's size.
ai::InstanceMasks box_masks(const ai::Rgba8Image& picture,
                            std::span<const ai::DetectedObject> boxes);

}  // namespace palomir::engine
