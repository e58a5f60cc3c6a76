#pragma once

// The eight functions of the backend's C interface, reached through one table:
// the linked library's in the program (linked_backend.hpp), a scripted fake in
// tests.

#include "palomir/palomir_backend.h"

namespace palomir::client {

struct BackendFunctions {
    decltype(&::palomir_host_create) hostCreate = nullptr;
    decltype(&::palomir_delete_catalog) deleteCatalog = nullptr;
    decltype(&::palomir_host_destroy) hostDestroy = nullptr;
    decltype(&::palomir_call) call = nullptr;
    decltype(&::palomir_call_stream) callStream = nullptr;
    decltype(&::palomir_set_frame_handler) setFrameHandler = nullptr;
    decltype(&::palomir_cancel) cancel = nullptr;
    decltype(&::palomir_free) free = nullptr;
};

}  // namespace palomir::client
