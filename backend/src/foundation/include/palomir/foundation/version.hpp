#pragma once

// The backend's version, from the one place it is set: the build's project
// version. Constant text; any thread.

#include <string>
#include <string_view>

namespace palomir {

// The version text ("0.0.0"), as GetInfo reports it and preset files record it.
std::string_view backend_version();

// The software that files written by the backend name: "Palomir " and the
// version text.
std::string backend_software();

}  // namespace palomir
