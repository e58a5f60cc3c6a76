#pragma once

#include "palomir/document/document.hpp"

namespace palomir::document::detail {

// Every operator of the registry at the version the engine implements.
OperatorVersions registry_versions();

}  // namespace palomir::document::detail
