#pragma once

// Colour sampling: the mean colour of small square windows of a document's
// rendering at a list of points, read at one of three places of the pipeline.
// The colour pickers ask for it through Engine::sample_colors(_async); the
// measuring itself runs on the render thread.
//
// Plain values: any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {

// Where the colour is read.
enum class SampleStage : std::uint8_t {
    // Entering the chromatic adaptation: scene-referred linear Rec. 2020,
    // before the document's white balance.
    scene = 0,
    // Entering the local adjustments: after the global adjustments before them.
    working = 1,
    // The finished rendering, encoded for the sampling's colour target.
    output = 2,
};

// Normalized over the stage's image: (0, 0) the top-left corner of the
// top-left pixel, (1, 1) the bottom-right corner of the bottom-right pixel.
struct SamplePoint {
    double x = 0.0;
    double y = 0.0;
};

// The encoding asked of the output stage.
struct ColorTarget {
    pipeline::OutputColor color;
    // The peak brightness relative to reference white: 1 for standard range.
    double peak = 1.0;
};

// One element per point, in the order of the points: red, green and blue as
// the stage holds them (not clamped), or empty for a point outside the image.
using ColorSamples = std::vector<std::optional<std::array<double, 3>>>;

using SampleHandler = std::function<void(Result<ColorSamples>)>;

}  // namespace palomir::engine
