#pragma once

// Finding and opening the inference plugin, the shared object that alone links
// LibTorch (plugin/inference_plugin_table.hpp). `CoreMLModel::load` opens it
// at the first load, so that programs that never run a model never load
// LibTorch.

#include <filesystem>
#include <vector>

#include "palomir/ai/inference_threads.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai::plugin {
struct Table;
}  // namespace palomir::ai::plugin

namespace palomir::ai::detail {

// Where the plugin is looked for, in order: beside the binary that holds the
// runtime (the program, or the shared library that links it), then where the
// build put it.
std::vector<std::filesystem::path> inference_plugin_candidates();

// Opens the first of `candidates` that exists, checks that its table is of
// this runtime's interface and LibTorch version, and prepares it with the
// thread counts of inference_threads.hpp (from then on fixed). A plugin
// that is missing, does not load or does not match fails MODEL_LOAD_FAILED
// with the detail "reason". A plugin once opened stays loaded: LibTorch does
// not support being unloaded. Any thread.
Result<const plugin::Table*> open_inference_plugin(
    const std::vector<std::filesystem::path>& candidates);

// The process's plugin, opened from `inference_plugin_candidates()` at the
// first call; later calls answer the same, whatever the outcome. Any thread.
Result<const plugin::Table*> inference_plugin();

// The thread counts LibTorch runs with in the process's plugin (opening it
// if need be): those of inference_threads.hpp, as the library took them.
Result<InferenceThreads> inference_library_threads();

}  // namespace palomir::ai::detail
