#pragma once

// Separable filters on pictures of one float a pixel (row by row, width x
// height values). Pure functions without failure: any thread may call them.

#include <cstdint>
#include <span>
#include <vector>

namespace palomir::merge::detail {

// The picture blurred by a normalised Gaussian of standard deviation `sigma`
// pixels, with max(ceil(3 sigma), 1) taps on either side of the centre; columns
// and rows beyond the picture repeat its edge.
// Contract: values holds width x height floats; sigma is finite and above 0.
std::vector<float> gaussian_blur(std::span<const float> values, std::uint32_t width,
                                 std::uint32_t height, double sigma);

// Each pixel replaced by the mean of the square window of 2 radius + 1 pixels
// around it, clipped to the picture. A negative radius counts as 0, which
// returns the picture unchanged.
// Contract: values holds width x height floats.
std::vector<float> box_mean(std::span<const float> values, std::uint32_t width,
                            std::uint32_t height, int radius);

}  // namespace palomir::merge::detail
