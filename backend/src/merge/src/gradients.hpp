#pragma once

// Central differences of a picture of one float a pixel, shared by the feature
// detector and the alignment pyramid. Internal to this module.

#include <cstddef>
#include <span>

namespace palomir::merge::detail {

// dx = (v[x + 1] - v[x - 1]) / 2 inside a row and the one-sided difference at
// its first and last column; dy likewise down the columns. A picture one pixel
// wide (high) has dx (dy) 0.
// Contract: values, dx and dy each hold width x height floats.
void central_gradients(std::span<const float> values, std::size_t width, std::size_t height,
                       std::span<float> dx, std::span<float> dy);

}  // namespace palomir::merge::detail
