#pragma once

// The plans of the geometric adjustments: the lens's light fall-off early in
// the pipeline, one warp for lens distortion, colour fringes, turns, mirroring,
// straightening and perspective, and the crop near the end; with the readers
// they share (the photo's lens correction, its geometry, its crop rectangle)
// and the two sizes derived from them.
//
// Pure functions over the graph they extend: the planning thread.

#include <cstdint>
#include <optional>

#include "palomir/engine/geometry.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/operators/warp.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// Fractions of the photo after the geometry (x to the right, y downwards);
// the full rectangle is exactly (0, 0, 1, 1).
using CropRect = operators::CropRect;

// None when the lens correction is off. Errors: the rejection of
// "lens_correction" naming the manual setting or the strength that is out of
// range; NOT_FOUND "the render does not hold the lens profile" (details
// "entity" "lens_profile", "id") for a profile the render was not given.
Result<std::optional<io::LensCorrection>> lens_correction_of(const PlanContext& context);

// The orientation, straightening and perspective values as the document holds them.
Geometry geometry_of(const PlanContext& context);

// Whether the geometry moves pixels: turns, mirroring or a non-zero value.
bool needs_warp(const Geometry& geometry);
// Whether only turns and mirroring are asked for (no resampling needed).
bool is_plain(const Geometry& geometry);
// The Exif orientation code of the turns and mirroring.
io::Orientation orientation_code(const Geometry& geometry);

// The warp of the photo rendered at `scale`; none when nothing is warped.
// Errors: those of lens_correction_of; the rejection naming the lens or
// perspective setting that cannot be rendered.
Result<std::optional<operators::WarpData>> warp_data_of(const PlanContext& context, double scale);

// How many lens geometries the warps planned so far have made rather than
// found among the last few made (the same correction at the same size),
// in the whole process.
std::uint64_t lens_geometries_made();

// The photo's size after the geometry at full resolution.
Result<pipeline::ImageSize> geometry_size_of(const PlanContext& context);

// The crop rectangle, within the RAW data's default crop when it has one,
// expressed on the warp's canvas and, when asked, fitted inside the corrected
// photo. Errors: the rejections of "perspective" and of "crop_rotate" "fit".
Result<CropRect> crop_of(const PlanContext& context);

Result<pipeline::NodeId> plan_lens_vignetting(pipeline::Graph& graph, pipeline::NodeId input,
                                              const PlanContext& context);
Result<pipeline::NodeId> plan_warp(pipeline::Graph& graph, pipeline::NodeId input,
                                   const PlanContext& context);
Result<pipeline::NodeId> plan_crop_window(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);

}  // namespace palomir::engine::detail
