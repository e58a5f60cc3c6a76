#pragma once

// The plans of the first operators: the source node, the sensor-level RAW
// steps (levels, hot pixels, clipped highlights, demosaicing) that act only on
// a mosaic, the photo's recorded orientation, the camera's colour, the white
// balance, and the reduction to the render's scale. The demosaiced picture is
// a checkpoint: the demosaic's image where the render keeps its checkpoints
// for later renders, otherwise the image after the colour matrices that
// follow it (input colour, white balance) when only they come between.
//
// Pure functions over the graph they extend: the planning thread.

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_decode(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);
Result<pipeline::NodeId> plan_raw_prepare(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);
Result<pipeline::NodeId> plan_hot_pixels(pipeline::Graph& graph, pipeline::NodeId input,
                                         const PlanContext& context);
Result<pipeline::NodeId> plan_highlight_reconstruction(pipeline::Graph& graph,
                                                       pipeline::NodeId input,
                                                       const PlanContext& context);
Result<pipeline::NodeId> plan_demosaic(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);
Result<pipeline::NodeId> plan_orientation(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);
Result<pipeline::NodeId> plan_input_color(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);
Result<pipeline::NodeId> plan_chromatic_adaptation(pipeline::Graph& graph, pipeline::NodeId input,
                                                   const PlanContext& context);
Result<pipeline::NodeId> plan_resample(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);

// The light the photo is rendered neutral for, by the white balance's mode:
// "custom" from its temperature and tint, "as_shot" from the RAW data (D65
// for a picture), a preset from the temperature and tint its option implies.
// Errors: the colour code's and the camera description's, unchanged; the
// rejection of adjustment "white_balance", parameter "mode" for a mode
// without both presets.
Result<color::Chromaticity> white_balance_illuminant(const PlanContext& context);

// Camera colour to the white-balanced working colour, as the input colour and
// chromatic adaptation plans apply it; the identity for a picture.
Result<color::Matrix3> camera_to_working(const PlanContext& context);

}  // namespace palomir::engine::detail
