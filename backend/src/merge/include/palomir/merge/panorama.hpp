#pragma once

// The panorama merge: frames taken by turning the camera become one picture
// of linear light, written as a DNG file. Frames that show the same view (a
// bracket or a burst at each camera position) are merged per position first,
// into hidden position files that are removed before the merge returns; the
// positions, or the single frames, are then placed on the panorama's canvas
// by the camera solution, rendered onto it through the engine, blended,
// cropped and written.
//
// Threads: blocks its caller; the engine renders on its own thread meanwhile
// and calls the merge's band sinks, warps and progress there, one at a time.

#include <cstddef>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"
#include "palomir/merge/panorama_frames.hpp"

namespace palomir::merge::detail {

// The camera positions: groups of frames whose pair homography maps every
// corner of the first frame within 3 % of its diagonal of itself, ordered by
// their lowest frame index, indices ascending inside. Contract: the pairs
// name frames of `frames`.
std::vector<std::vector<std::size_t>> panorama_positions(std::span<const PanoramaFrame> frames,
                                                         std::span<const FramePair> pairs);

// Merges the frames of a panorama and writes the target. Errors: cancelled
// "the merge was cancelled"; a frame's reading error with the detail "frame";
// invalid_argument "frames" with "problem" = "sizes_differ", "no_overlap" or
// "too_large", or "settings.projection" with "too_wide_flat";
// file_write_failed "the merge's scratch folder cannot be made"; the errors of
// the position merges, out_of_memory "the merge does not fit in memory", and
// the writer's errors. Contract: at least one frame.
Result<MergedPhoto> merge_panorama(MergeEngine& engine, std::span<const Frame> frames,
                                   const MergeSettings& settings, const MergeTarget& target,
                                   const MergeProgress& progress, std::stop_token stop);

}  // namespace palomir::merge::detail
