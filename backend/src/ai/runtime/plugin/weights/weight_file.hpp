#pragma once

// Reading a network's published weights into tensors by name, and giving
// them to a module. Two formats: safetensors (read by our own reader of its
// header, every range checked against the file) and PyTorch's own checkpoint
// format, the zip archive `torch.save` writes (its records read with
// LibTorch's archive reader, its pickle by a reader of our own that builds
// nothing but tensors, dictionaries, lists and plain values).
//
// Errors are values: nothing here throws. Any thread; one module is given
// its weights by one thread at a time.

#include <torch/torch.h>

#include <map>
#include <string>
#include <string_view>

namespace palomir::ai::plugin {

using WeightMap = std::map<std::string, torch::Tensor>;

struct WeightsRead {
    WeightMap weights;
    // Empty when the file was read; else why not.
    std::string problem;
};

// Every tensor of the safetensors file at `path`, on the CPU in its own
// element type.
WeightsRead read_safetensors(const std::string& path);

// The tensors of the checkpoint at `path`: a dictionary of tensors, or a
// dictionary holding one under `entry` (such as "params_ema") when `entry`
// is not empty. Nested names are joined with ".".
WeightsRead read_torch_checkpoint(const std::string& path, std::string_view entry = {});

// Either format, told apart by the file's first bytes (a checkpoint is a zip
// archive); `entry` is used only for a checkpoint. With a `member`, the file
// is a zip archive holding the checkpoint under that name.
WeightsRead read_weights(const std::string& path, std::string_view entry = {},
                         std::string_view member = {});

// Copies `weights` into the parameters and buffers of `module` (by their
// dotted names, as `named_parameters` and `named_buffers` give them),
// converting the element type. Strict: a name of the module missing from the
// weights, a weight the module does not have, or a shape that differs is a
// problem naming the key, and nothing is copied. Empty on success.
std::string assign_weights(torch::nn::Module& module, const WeightMap& weights);

}  // namespace palomir::ai::plugin
