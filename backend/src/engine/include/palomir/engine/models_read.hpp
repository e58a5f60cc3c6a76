#pragma once

// The machine-learning models that rendering a document reads, so that a
// caller can learn before it renders that one is missing.
//
// A pure function: any thread.

#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/document/document.hpp"

namespace palomir::engine {

// Each model once, in the order of first need: the AI denoise, the super
// resolution's model, the removal's inpainting, then the models of the AI
// selections of the local adjustments that have an effect.
std::vector<const ai::ModelManifest*> models_read(const document::EditDocument& document);

}  // namespace palomir::engine
