#pragma once

// The functions of libpalomir_backend.so as the program links it (library
// palomir_client_backend, found through the program's run path).

#include "palomir/client/backend_functions.hpp"

namespace palomir::client {

const BackendFunctions& linkedBackend();

}  // namespace palomir::client
