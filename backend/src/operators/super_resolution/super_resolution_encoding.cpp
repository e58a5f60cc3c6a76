/*
 * Measures the model's encoding from the pixels, then fixes its white at 1 for super-resolution.
 */
#include "palomir/operators/super_resolution.hpp"

namespace palomir::operators {

ModelEncoding super_resolution_encoding(std::span<const float> rgba, std::size_t pixels) {
    ModelEncoding encoding = model_encoding(rgba, pixels, false);
    encoding.white = 1.0f;
    return encoding;
}

}  // namespace palomir::operators
