#pragma once

// How many threads the inference library may run a model on. A model runs on
// the baker's inference thread while the render pool (one worker a processor)
// keeps drawing the screen, so the library is capped below the processors
// instead of taking them all: two pools of one thread a processor would each
// run at half speed and the screen would stutter behind a long denoise.
//
// The counts belong to the process and are given to the library once, when
// the inference plugin opens at the first model load; changing them while it
// works is unsafe, so a setting made after that is refused.
//
// Threads: any thread.

#include <cstdint>

namespace palomir::ai {

struct InferenceThreads {
    // Threads within one operation (a convolution, a matrix product).
    std::uint32_t intra_op = 0;
    // Threads running independent operations side by side; the networks run
    // their operations one after another, so one is enough.
    std::uint32_t inter_op = 0;

    friend bool operator==(const InferenceThreads&, const InferenceThreads&) = default;
};

// Half the processors the render pool runs on, rounded up, within an
// operation, and one between operations.
InferenceThreads default_inference_threads();

// The counts the library is given when the plugin opens; a count of 0 takes
// the default's. False, changing nothing, once the plugin has opened.
bool set_inference_threads(InferenceThreads threads);

// The counts the library has been given, or will be at the first load.
InferenceThreads inference_threads();

}  // namespace palomir::ai
