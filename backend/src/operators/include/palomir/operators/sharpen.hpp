#pragma once

// Sharpening: an unsharp mask on lightness. The cube root of luminance is
// blurred with a Gaussian; the difference between lightness and blurred
// lightness, less a threshold, is added back scaled by the amount, and the
// colour is scaled so that its luminance follows the sharpened lightness,
// which leaves hue and saturation alone.
//
// sharpen_data is a pure function; add_sharpen runs on the thread that
// builds the graph; the nodes are immutable and shared between graphs.

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct SharpenSettings {
    double amount = 0.0;     // 0 to 3
    double radius = 1.0;     // 0.3 to 8 pixels at full resolution
    double threshold = 0.0;  // 0 to 0.1, in lightness units
};

struct SharpenData {
    double amount = 0.0;
    double radius = 1.0;
    double threshold = 0.0;
    // RGB to XYZ of the image's primaries; its Y row weighs luminance.
    color::Matrix3 to_xyz;
};

// INVALID_ARGUMENT "the sharpening cannot be applied" for the first setting
// out of range (amount, radius, threshold); otherwise the settings and the
// matrix.
Result<SharpenData> sharpen_data(const SharpenSettings& settings, const color::Matrix3& to_xyz);

// Whether the sharpening changes nothing (amount 0): nothing is added then.
bool sharpen_is_identity(const SharpenData& data);

// Adds "sharpen.lightness" on `input`, its Gaussian blur (sigma the render
// scale times the radius) and "sharpen" on (input, lightness, blurred), and
// returns the last. The render scale is in (0, 1] (contract); an error of
// Graph::add is returned unchanged. `derived` is the cache policy of the
// lightness and its blur, which depend on the input and the radius alone: a
// viewport dragging the amount over a kept input keeps them too.
Result<pipeline::NodeId> add_sharpen(pipeline::Graph& graph, pipeline::NodeId input,
                                     const SharpenData& data, double render_scale,
                                     pipeline::CachePolicy derived = pipeline::CachePolicy::none);

}  // namespace palomir::operators
