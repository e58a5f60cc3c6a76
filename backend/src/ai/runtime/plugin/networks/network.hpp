#pragma once

// The networks the runtime builds itself on LibTorch from their published
// descriptions, with the weights their authors publish loaded as they are:
// no model is converted on our side. Only the inference plugin and the tests
// link this library, so LibTorch stays out of every program that loads no
// model.
//
// Inside the plugin, failures are exceptions (`NetworkError`); the plugin's
// table turns them into a status and a reason, so none crosses it.

#include <torch/torch.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::ai::networks {

// The weights of a network under their upstream names.
using NamedTensors = std::map<std::string, torch::Tensor>;

class NetworkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A network ready to run: weights loaded, evaluation mode, no gradients.
class Network {
  public:
    virtual ~Network() = default;
    // One batch of pictures, 1 x channels x height x width, to the model's
    // output for it; runs in the caller's inference mode.
    virtual torch::Tensor forward(const torch::Tensor& input) const = 0;
};

// The tensor `name`, which must exist and have `shape` (a -1 accepts any
// extent); a missing or misshapen tensor is a NetworkError naming it.
const torch::Tensor& weight(const NamedTensors& weights, std::string_view name,
                            const std::vector<std::int64_t>& shape);

// Whether `name` exists.
bool has_weight(const NamedTensors& weights, std::string_view name);

}  // namespace palomir::ai::networks
