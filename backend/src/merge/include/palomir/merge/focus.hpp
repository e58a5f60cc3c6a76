#pragma once

// The focus merge (focus stacking): frames of one scene focused at different
// distances become one picture sharp throughout. Every frame is read once to
// measure how sharp each pixel is (the squared Laplacian of the log luminance,
// averaged over a small window); each pixel takes the frame that shows it
// sharpest, flat areas keep the reference frame, the choice is smoothed by a
// majority filter, and a second reading averages the frames with soft weights
// of that choice. Frames that win no pixel are not read again.
//
// Threads: merge_focus runs on the merging thread and blocks while the engine
// reads; the engine calls the band consumers on its render thread meanwhile,
// one band at a time. The tools below are pure functions.

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"

namespace palomir::merge::detail {

// The most frames a focus merge takes: a frame's index fits one byte.
inline constexpr std::size_t k_focus_frames_max = 255;

// Merges the focus of the frames into the target. Of the settings only the
// scale counts: the frames are always aligned. Errors: invalid_argument
// "frames" with "problem" = "too_many_frames" for more than 255 frames (nothing
// is read); screening's errors; cancelled "the merge was cancelled";
// invalid_argument with "problem" = "sizes_differ"; reading errors with the
// detail "frame"; out_of_memory "the merge does not fit in memory"; the
// combination's and the writer's errors.
Result<MergedPhoto> merge_focus(MergeEngine& engine, std::span<const Frame> frames,
                                const MergeSettings& settings, const MergeTarget& target,
                                const MergeProgress& progress, std::stop_token stop);

// How sharp each pixel of a frame is: the squared discrete Laplacian of
// log2(max(luminance, 0) + 2^-12) (neighbours outside the picture replaced by
// the pixel), 0 where the pixel or an axis neighbour is covered less than
// 0.999, averaged over a window of radius 3; then -1 where the pixel was not
// fully covered so. Contract: both planes hold width x height values.
std::vector<float> focus_sharpness(std::span<const float> luminance,
                                   std::span<const float> coverage, std::uint32_t width,
                                   std::uint32_t height);

// The frame chosen for each pixel and the sharpness it was chosen for.
struct FocusChoice {
    std::vector<float> best;
    std::vector<std::uint8_t> frame;
};

// Gives `frame` every pixel it shows strictly sharper than the best so far: a
// tie keeps the earlier frame. Contract: `sharpness` matches the choice.
void take_sharper(FocusChoice& choice, std::span<const float> sharpness, std::uint8_t frame);

// Hands the reference every pixel whose best sharpness is below three times
// the median of the reference's non-negative sharpness; nothing changes when
// the reference has none. Contract: `reference_sharpness` matches the choice.
void keep_reference_where_flat(FocusChoice& choice, std::span<const float> reference_sharpness,
                               std::uint8_t reference);

// One pass of the 3 x 3 majority filter: a pixel takes the value that appears
// in its window (clipped at the edges) strictly more often than its own; among
// values equally frequent the first in row-then-column order wins.
// Contract: `values` holds width x height bytes.
std::vector<std::uint8_t> majority_filter(std::span<const std::uint8_t> values, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace palomir::merge::detail
