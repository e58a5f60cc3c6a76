/*
 * Opens the library at PALOMIR_BACKEND_LIBRARY and looks up each function by name, on the first
 * call of backend(). A failure at either step prints the reason and aborts, so no caller gets a
 * partly filled table.
 */
#include "backend_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace palomir::testing {
namespace {

void* open_library() {
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* library = ::dlopen(PALOMIR_BACKEND_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", PALOMIR_BACKEND_LIBRARY, ::dlerror());
        std::abort();
    }
    return library;
}

// `Function` is deduced from the table's field, so the untyped symbol takes the type the header
// declares.
template <typename Function>
void find(void* library, const char* name, Function& function) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s does not export %s\n", PALOMIR_BACKEND_LIBRARY, name);
        std::abort();
    }
    function = reinterpret_cast<Function>(symbol);
}

BackendLibrary load() {
    void* library = open_library();
    BackendLibrary table{};
    find(library, "palomir_host_create", table.host_create);
    find(library, "palomir_delete_catalog", table.delete_catalog);
    find(library, "palomir_host_destroy", table.host_destroy);
    find(library, "palomir_call", table.call);
    find(library, "palomir_call_stream", table.call_stream);
    find(library, "palomir_set_frame_handler", table.set_frame_handler);
    find(library, "palomir_cancel", table.cancel);
    find(library, "palomir_free", table.free);
    return table;
}

}  // namespace

const BackendLibrary& backend() {
    // Initialisation of a local static is thread-safe, so concurrent first callers share one load.
    static const BackendLibrary table = load();
    return table;
}

const char* backend_library_path() { return PALOMIR_BACKEND_LIBRARY; }

}  // namespace palomir::testing
