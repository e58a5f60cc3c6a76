#pragma once

// Input colour (registry operator "input_color"): the demosaiced camera RGB of
// a RAW photo, in which the D65 white has equal channels, turned into the
// working space (linear Rec.2020, D65) by one 3 x 3 matrix, so that equal
// camera channels become the Rec.2020 neutral of the same level. White balance
// is not part of it; chromatic adaptation follows.
//
// The data are pure functions of the metadata (any thread); the node is
// immutable and shared between graphs.

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/operators/color_matrix_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct InputColorData {
    color::Matrix3 camera_to_rec2020;  // all nine elements finite
};

// xyz_to_rec2020 * camera_to_xyz(camera_calibration(the image's metadata)).
// The errors of the camera description come back unchanged.
Result<InputColorData> input_color_data(const io::RawImage& image);

// "input_color", version 1: four-channel camera RGB in, four-channel linear
// Rec.2020 out (size, layout, peak and the rest kept); alpha copied, nothing
// clamped.
class InputColorNode final
    : public detail::ColorMatrixNodeOf<InputColorData, &InputColorData::camera_to_rec2020> {
  public:
    // Contract: every element of the matrix is finite. `policy` is the
    // node's cache policy: none, or a checkpoint where the plan keeps the
    // picture after its colour matrices.
    explicit InputColorNode(InputColorData data,
                            pipeline::CachePolicy policy = pipeline::CachePolicy::none);
};

}  // namespace palomir::operators
