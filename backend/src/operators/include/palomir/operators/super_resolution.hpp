#pragma once

// Super resolution doubles a picture's width and height with a model that
// runs outside the pipeline. super_resolution_encoding fits the picture into
// the model's range.
//
// Pure functions; any thread.

#include <cstddef>
#include <span>

#include "palomir/operators/model_io.hpp"

namespace palomir::operators {

// The model's encoding of a picture of `pixels` RGBA pixels: model_encoding's
// scale without skipping marked pixels, and white 1, so that the shoulder
// leaves every value as it is and the model sees the picture scaled, clipped
// at 1 and sRGB-encoded.
ModelEncoding super_resolution_encoding(std::span<const float> rgba, std::size_t pixels);

}  // namespace palomir::operators
