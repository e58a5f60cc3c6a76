/*
 * Collects the linked palomir C functions in one table, built on the first call and shared from
 * then on.
 */
#include "palomir/client/linked_backend.hpp"

namespace palomir::client {

const BackendFunctions& linkedBackend() {
    // Entries match by position, so the order matters.
    static const BackendFunctions functions{&::palomir_host_create,  &::palomir_delete_catalog,
                                            &::palomir_host_destroy, &::palomir_call,
                                            &::palomir_call_stream,  &::palomir_set_frame_handler,
                                            &::palomir_cancel,       &::palomir_free};
    return functions;
}

}  // namespace palomir::client
