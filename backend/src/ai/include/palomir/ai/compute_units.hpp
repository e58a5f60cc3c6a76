#pragma once

// The processors a model is loaded for. Stored in one byte of a model's
// manifest; the runtime maps it to what the inference library offers.

#include <cstdint>

namespace palomir::ai {

enum class ComputeUnits : std::uint8_t {
    cpu_only = 0,
    cpu_and_gpu = 1,
    cpu_and_neural_engine = 2,
    all = 3,
};

}  // namespace palomir::ai
