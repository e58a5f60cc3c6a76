#pragma once

// The night-sky merge: exposures of a starry sky from a fixed camera. The sky
// turns between exposures while the ground stands still, so the merge finds
// each frame's stars, measures how its sky moved against the middle frame,
// learns from the frames where the sky ends, and folds the frames twice: warped
// so that their skies line up, for the rows that can hold sky, and as they
// are, for the rows that can hold ground. The two are blended along the
// horizon and written as linear light.
//
// Threads: merge_night_sky runs on the merging thread and blocks while the
// engine reads; the engine calls its band sinks, warps and progress on its
// render thread meanwhile, one band at a time.

#include <cstddef>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"

namespace palomir::merge::detail {

// Phases of the merge's progress: reading the stars up to 0.24, the motions
// and the sky mask up to 0.3, the bands after that.
inline constexpr double k_night_stars_share = 0.24;
inline constexpr double k_night_mask_done = 0.3;

// The positions, among the `usable` frames whose sky was placed (in frame
// order), of those that feed the sky mask, ascending: the reference's always,
// any other a where floor(a * 25 / usable) differs from floor((a + 1) * 25 /
// usable). So all of them up to 25, else 25 spread evenly plus the reference.
std::vector<std::size_t> sky_mask_inputs(std::size_t usable, std::size_t reference_position);

// Merges the frames' sky and ground into the target. The caller has checked
// that there are two frames or more and that the scale lies in (0, 1].
// Frames whose sky cannot be placed are listed as left out and still feed
// the ground. Errors: cancelled "the merge was cancelled"; reading and lens
// errors with the detail "frame"; invalid_argument with "problem" =
// "sizes_differ" or "stars_unmatched"; out_of_memory "the merge does not fit
// in memory"; the combinations' and the writer's errors.
Result<MergedPhoto> merge_night_sky(MergeEngine& engine, std::span<const Frame> frames,
                                    const MergeSettings& settings, const MergeTarget& target,
                                    const MergeProgress& progress, std::stop_token stop);

}  // namespace palomir::merge::detail
