/*
 * Checked lookups in a map of named tensors: a caller gets back a tensor that exists, fits and is
 * float32, or a NetworkError naming the one that failed.
 */
#include "network.hpp"

#include <sstream>

namespace palomir::ai::networks {
namespace {

std::string shape_text(c10::IntArrayRef shape) {
    std::ostringstream text;
    text << shape;
    return text.str();
}

}  // namespace

// The reference points into the map, so the map must outlive it. Existence, shape and element type
// are checked in that order.
const torch::Tensor& weight(const NamedTensors& weights, std::string_view name,
                            const std::vector<std::int64_t>& shape) {
    const auto found = weights.find(std::string(name));
    if (found == weights.end()) {
        throw NetworkError("the weights lack the tensor " + std::string(name));
    }
    const torch::Tensor& tensor = found->second;
    // The ranks are compared first, so no extent beyond the tensor's own is asked for. With {-1,
    // 3}, 8 x 3 passes and 8 x 3 x 1 does not.
    bool matches = tensor.dim() == static_cast<std::int64_t>(shape.size());
    for (std::size_t d = 0; matches && d < shape.size(); ++d) {
        matches = shape[d] < 0 || tensor.size(static_cast<std::int64_t>(d)) == shape[d];
    }
    if (!matches) {
        throw NetworkError("the tensor " + std::string(name) + " has the shape " +
                           shape_text(tensor.sizes()) + " where the network needs " +
                           shape_text(shape));
    }
    if (tensor.scalar_type() != torch::kFloat32) {
        throw NetworkError("the tensor " + std::string(name) + " is not float32");
    }
    return tensor;
}

bool has_weight(const NamedTensors& weights, std::string_view name) {
    return weights.find(std::string(name)) != weights.end();
}

}  // namespace palomir::ai::networks
