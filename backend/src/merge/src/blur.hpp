#pragma once

// The Gaussian blur's pieces, for callers that blur several pictures into
// buffers of their own. Internal to this module.

#include <cstddef>
#include <span>
#include <vector>

namespace palomir::merge::detail {

// max(ceil(3 sigma), 1) taps on either side of the centre, computed in double
// precision, normalised and stored as floats.
// Contract: sigma is finite and above 0.
std::vector<float> gaussian_taps(double sigma);

// Blurs the w x h picture `values` into `result`, with `across` (w x h floats)
// for the horizontal pass. None of the three may overlap.
void gaussian_blur_into(const float* values, std::size_t w, std::size_t h,
                        std::span<const float> taps, float* across, float* result);

}  // namespace palomir::merge::detail
