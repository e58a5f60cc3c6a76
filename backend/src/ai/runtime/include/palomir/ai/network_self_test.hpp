#pragma once

// The check of an installation: the model's network, built by the inference
// plugin on the weights just downloaded, must reproduce the output that the
// upstream implementation gives for the entry's self-test input. The
// tensors are files of little-endian float32 values in row-major order,
// "<folder>/<id>/<file>" for each of the entry's `self_test` (the input
// first, then the reference output); the program carries them in
// "share/palomir/self-test" beside its models.
//
// Runs on the installing thread; loads LibTorch's plugin if it is not loaded.

#include <filesystem>

#include "palomir/ai/model_store.hpp"

namespace palomir::ai {

// "../share/palomir/self-test" from the backend library's folder; empty when
// that place cannot be found.
std::filesystem::path carried_self_test_directory();

// The check for ModelStore::set_network_check, reading the tensors from
// `folder`. It fails with MODEL_INFERENCE_FAILED when a tensor is missing or
// misshapen, the network cannot be built on the weights or run, or its output
// differs from the reference by more than the entry's tolerances (the largest
// absolute difference, then the mean absolute difference).
NetworkCheck network_self_test(std::filesystem::path folder);

}  // namespace palomir::ai
