#include "palomir/ai/runtime_version.hpp"

namespace palomir::ai {

// The version of the LibTorch package the runtime's plugin links, as the
// build found it; the plugin's one source checks it against the library's own
// version header when it is compiled, and the runtime refuses a plugin built
// for another version.
std::string_view libtorch_version() { return PALOMIR_LIBTORCH_VERSION; }

}  // namespace palomir::ai
