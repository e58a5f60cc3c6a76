#pragma once

// The one entry of photo merging: a series of frames (photos with their edit
// documents) becomes one merged picture of linear light, written as a DNG
// file. Noise, exposure and light-trail merges are screened, read through the
// engine band by band into a combination and written here; focus merges have
// a merge of their own, which this hands them to after the common checks.
//
// Threads: blocks its caller until the file is written or the merge fails;
// the engine renders on its own thread meanwhile and calls the merge's band
// sink and progress there, one band at a time, so no merge state is used by
// two threads at once. The frames, settings, target and progress stay the
// caller's and must outlive the call.

#include <span>
#include <stop_token>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"

namespace palomir::merge {

// Merges the frames and writes the target's path. Errors: invalid_argument
// "frames" with "problem" = "too_few_frames" for fewer than two frames;
// invalid_argument "scale" for a scale outside (0, 1]; screening's errors;
// cancelled "the merge was cancelled" on a stop request; invalid_argument
// "frames that differ in size must be aligned to be merged" ("problem" =
// "sizes_differ"); a frame's reading error with the detail "frame"; internal
// "the frames were read without their light"; the combination's and the
// writer's errors. No partial file is left at the target's path.
Result<MergedPhoto> merge_photos(MergeEngine& engine, std::span<const Frame> frames,
                                 const MergeSettings& settings, const MergeTarget& target,
                                 const MergeProgress& progress, std::stop_token stop);

}  // namespace palomir::merge
