#pragma once

// The canvas stage of the panorama merge, run when every camera position holds
// one frame: the cameras solved, unplaced frames left out, the panorama
// levelled and turned so that its widest gap lies behind, the projection and
// canvas laid out, exposures matched, every placed frame rendered onto its
// region and blended, the result cropped and written. Internal to this module.

#include <span>
#include <stop_token>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"
#include "palomir/merge/panorama_frames.hpp"

namespace palomir::merge::detail {

// The largest canvas, in pixels, a panorama may have.
inline constexpr double k_largest_canvas_pixels = 400'000'000.0;

// `analysed` holds one analysed frame per frame; their rotations, geometries
// and gains are written here. Errors: those of merge_panorama's canvas stage.
Result<MergedPhoto> render_panorama_canvas(MergeEngine& engine, std::span<const Frame> frames,
                                           const MergeSettings& settings, const MergeTarget& target,
                                           const MergeProgress& progress, std::stop_token stop,
                                           std::span<PanoramaFrame> analysed,
                                           std::span<const FramePair> pairs);

}  // namespace palomir::merge::detail
