#include "palomir/ai/runtime_version.hpp"

namespace palomir::ai {

// The build names the version of the installed libtorch-dev package, or
// "none" without one; the runtime that links the library reports its own.
std::string_view libtorch_version() { return PALOMIR_LIBTORCH_VERSION; }

}  // namespace palomir::ai
