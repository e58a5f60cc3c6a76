#pragma once

// The version of the inference library models run on, as the model cache key
// records it. Constant for the life of the process; any thread.

#include <string_view>

namespace palomir::ai {

// The inference library's version text ("1.13.0").
std::string_view libtorch_version();

}  // namespace palomir::ai
