#include "palomir/ai/runtime_version.hpp"

namespace palomir::ai {

// The version of the LibTorch package the runtime links, as the build found
// it; the runtime's one LibTorch source checks it against the library's own
// version header when it is compiled.
std::string_view libtorch_version() { return PALOMIR_LIBTORCH_VERSION; }

}  // namespace palomir::ai
