#pragma once

// The thread counts as the opening plugin takes them (inference_threads.hpp).

#include "palomir/ai/inference_threads.hpp"

namespace palomir::ai::detail {

// The counts to give the library; later settings are refused from here on.
InferenceThreads give_inference_threads();

}  // namespace palomir::ai::detail
