#pragma once

// The models the program carries with it (the two segmentations of the
// `vision` backend): model packages of the usual format, installed with the
// program in "share/palomir/models" beside the folder of the backend library,
// as <folder>/<id>/<compiled_folder>. They are never installed or removed.
//
// Both functions keep no state and may run on any thread.

#include <filesystem>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

// "../share/palomir/models" from the folder of the binary that holds this
// code (the backend library, or the executable it is linked into); empty when
// that place cannot be found.
std::filesystem::path carried_models_directory();

// The package folder of a carried model in `directory` when it holds every
// package file; else MODEL_NOT_INSTALLED "the model <id> is not installed"
// with details "model_id" and "reason". Whether the package loads is for the
// runtime to say. `model` is of the `vision` backend (a contract check).
Result<std::filesystem::path> carried_model(const ModelManifest& model,
                                            const std::filesystem::path& directory);

}  // namespace palomir::ai
