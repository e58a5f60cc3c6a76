#pragma once

// Per-pixel masks of detected instances: each box a detector gave becomes a mask that
// follows the photo inside the box. It is a refinement of a box, not a segmentation. On a
// grid over the box, each cell's prior is how much nearer its colour lies to the colours of
// the box's middle than to those of a band just outside the box (which the detector's box
// bounds) and of the box's corners (those off the picture's border), made twice, the second time
// with what the first found clearly inside or outside; it is faded out towards the box's corners. A
// guided filter (the local linear fit to lightness that refines every selection, with its epsilon,
// over windows a 48th of the box's shorter side wide) brings it to the picture's pixels and edges,
// and a smooth step decides it where the fit is clear. It keeps to a figure that stands apart from
// its surroundings in colour, takes in background of the figure's colours, and misses parts
// of the figure in the background's; nothing outside the box is selected. An instance
// segmentation draws the figure itself.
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
