#pragma once

// Screening: before the frames of a merge are read at the merge's scale, each
// is read at a quarter of its size, the reference frame is chosen, every other
// frame is aligned onto it and compared with it, and frames that do not show
// the same scene are left out with a reason. The result tells the merge how to
// put the remaining frames together.
//
// Threads: screen_frames runs on the merging thread and blocks while the
// engine reads; the engine calls the band sink on its render thread meanwhile.
// The result is the caller's.

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/merge/change_map.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge::detail {

struct Screening {
    // Index of the reference ("middle") frame.
    std::size_t reference = 0;
    // The reference frame's full size; 0 x 0 when alignment was not asked for.
    pipeline::ImageSize size;
    // One a frame: maps the frame's centred full-resolution coordinates
    // (origin at the picture's centre) onto the reference frame's. Empty for
    // the reference, frames left out, frames that did not move, and every
    // frame when the settings do not align.
    std::vector<std::optional<color::Matrix3>> alignments;
    // One a frame: multiplies the frame's light to match the reference's.
    std::vector<double> gains;
    // One a frame: for the kept frames of a noise merge other than the
    // reference.
    std::vector<std::optional<ChangeMap>> change_maps;
    // Share of the reference rendition's pixels where some frame's change-map
    // weight is below 0.5.
    double moved = 0.0;
    // In frame order.
    std::vector<LeftOutFrame> left_out;
};

// Reads every frame at scale 0.25 (unless `align` is false: then nothing is
// read and every frame is kept as it is), chooses the reference (the middle
// frame; for exposure merges the middle one by exposure value when every frame
// has one) and aligns the others onto it. Progress runs to 0.5 while reading
// and on towards 1 while aligning. A frame that does not align, or (noise
// merges) changed over more than half of what it covers, is left out.
// Errors: cancelled "the merge was cancelled" on a stop request (or the
// alignment's own cancellation); the engine's error with the detail "frame";
// invalid_argument "frames" with the detail "problem" = "changed" or
// "unaligned" when fewer than two frames remain.
Result<Screening> screen_frames(MergeEngine& engine, std::span<const Frame> frames,
                                const MergeSettings& settings, bool align,
                                const MergeProgress& progress, std::stop_token stop);

}  // namespace palomir::merge::detail
