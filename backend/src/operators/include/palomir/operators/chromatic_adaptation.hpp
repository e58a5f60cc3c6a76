#pragma once

// Chromatic adaptation (registry operator "chromatic_adaptation", the white
// balance): the scene-referred Rec.2020 image adapted from the scene's
// illuminant to the D65 white of the working space with the CAT16 cone
// responses, as one 3 x 3 matrix on every pixel. D65 itself gives exactly the
// identity.
//
// The data are pure functions (any thread); the node is immutable and shared
// between graphs.

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/color_matrix_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct ChromaticAdaptationData {
    color::Matrix3 rec2020_adaptation;  // all nine elements finite
};

// The adaptation from `illuminant` to D65, in linear Rec.2020. Errors:
// INVALID_ARGUMENT "the illuminant cannot be adapted" (argument "illuminant")
// with the reason "a chromaticity has x > 0, y > 0, and x + y < 1" or "its
// CAT16 cone responses are not positive".
Result<ChromaticAdaptationData> chromatic_adaptation_data(const color::Chromaticity& illuminant);

// "chromatic_adaptation", version 1: four-channel linear Rec.2020 in, the same
// descriptor out; alpha copied.
class ChromaticAdaptationNode final
    : public detail::ColorMatrixNodeOf<ChromaticAdaptationData,
                                       &ChromaticAdaptationData::rec2020_adaptation> {
  public:
    // Contract: every element of the matrix is finite. `policy` is the
    // node's cache policy: none, or a checkpoint where the plan keeps the
    // picture after its colour matrices.
    explicit ChromaticAdaptationNode(ChromaticAdaptationData data,
                                     pipeline::CachePolicy policy = pipeline::CachePolicy::none);
};

}  // namespace palomir::operators
