#pragma once

// The backend shared library of this build, loaded with dlopen as an
// application loads it, and its eight functions found with dlsym. The C
// interface's tests, the application's tests over the real library and the
// interface's benchmark call the library only through these pointers.
//
// Loaded once per process and never unloaded (the protocol-buffer runtime keeps
// pointers into it). Any thread may read the table.

#include "palomir/palomir_backend.h"

namespace palomir::testing {

struct BackendLibrary {
    decltype(&::palomir_host_create) host_create;
    decltype(&::palomir_delete_catalog) delete_catalog;
    decltype(&::palomir_host_destroy) host_destroy;
    decltype(&::palomir_call) call;
    decltype(&::palomir_call_stream) call_stream;
    decltype(&::palomir_set_frame_handler) set_frame_handler;
    decltype(&::palomir_cancel) cancel;
    decltype(&::palomir_free) free;
};

// Ends the process with a message when the library or one of the functions
// cannot be found: nothing else could be tested.
const BackendLibrary& backend();

// The path of the library file.
const char* backend_library_path();

}  // namespace palomir::testing
