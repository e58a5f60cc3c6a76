// The eight exported functions. Each converts its C arguments, checks the
// caller's contract, forwards to the host and keeps every exception on this
// side: an escaping exception is a programming error that ends the process
// with the function's name in the report.

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "bridge.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/palomir_backend.h"
#include "palomir/service/host.hpp"

// The handle the caller passes back: a heap box around the host.
struct palomir_host {
    // Builds the host in place as a member. If its constructor throws, the new expression frees
    // the box and no handle exists.
    palomir_host(palomir::service::HostMode mode, palomir::service::HostOptions options)
        : host(mode, std::move(options)) {}

    palomir::service::Host host;
};

namespace {

namespace detail = palomir::capi::detail;

// Every exported function but palomir_free runs its body through here. The body returns nothing,
// so results leave it through variables captured by reference, and a return inside the body ends
// only the body, not the exported function.
template <typename Body>
void without_exceptions(std::string_view rule, Body&& body) {
    palomir::run_without_throwing(std::forward<Body>(body), rule, "an exception of unknown type");
}

}  // namespace

extern "C" {

palomir_host* palomir_host_create(const palomir_host_options* options, uint8_t** error,
                                  size_t* error_length) {
    // Declared outside the body so that it survives it; it stays null unless construction
    // succeeds, and that null is how the caller learns of a failure.
    palomir_host* handle = nullptr;
    without_exceptions("palomir_host_create does not throw", [&] {
        // Must precede the two stores below, which write through these pointers. Clearing them
        // first leaves defined values on the success path, where nothing else sets them.
        PALOMIR_CHECK(error != nullptr && error_length != nullptr,
                      "palomir_host_create has an error destination");
        *error = nullptr;
        *error_length = 0;
        // The mode is read straight from the record, separately from the options, because
        // HostOptions is not where the headless flag goes.
        const palomir::service::HostMode mode = detail::host_mode_from_c(options);
        palomir::service::HostOptions host_options = detail::options_from_c(options);
        // Only construction sits inside the try. A std::system_error thrown there becomes error
        // bytes for the caller; an exception of another type leaves the body and reaches
        // without_exceptions.
        try {
            handle = new palomir_host(mode, std::move(host_options));
        } catch (const std::system_error& failure) {
            detail::store_error(detail::host_start_error(failure), error, error_length);
        }
    });
    return handle;
}

bool palomir_delete_catalog(const palomir_host_options* options, const char* package,
                            uint8_t** error, size_t* error_length) {
    bool deleted = false;
    without_exceptions("palomir_delete_catalog does not throw", [&] {
        PALOMIR_CHECK(package != nullptr, "palomir_delete_catalog names a package");
        PALOMIR_CHECK(error != nullptr && error_length != nullptr,
                      "palomir_delete_catalog has an error destination");
        *error = nullptr;
        *error_length = 0;
        // The whole record is converted though only the thumbnail cache is used, so that a record
        // giving just home still gets its cache folder through the home defaults.
        const palomir::service::HostOptions host_options = detail::options_from_c(options);
        const palomir::Status status =
            palomir::catalog::delete_catalog(package, host_options.thumbnail_cache);
        if (status.ok()) {
            deleted = true;
        } else {
            // deleted stays false here, so a false result comes together with error bytes that the
            // caller must free.
            detail::store_error(status.error(), error, error_length);
        }
    });
    return deleted;
}

void palomir_host_destroy(palomir_host* host) {
    without_exceptions("palomir_host_destroy does not throw", [&] {
        if (host == nullptr) return;
        // Stopping comes before the delete, so the box is still whole while the host winds down
        // and a callback that runs then can still use the handle.
        host->host.stop();
        delete host;
    });
}

uint64_t palomir_call(palomir_host* host, const char* method, const uint8_t* data, size_t length,
                      palomir_completion_fn on_completion, void* user_data) {
    // Ids count from 1, so this starting 0 never matches a call.
    palomir::service::CallId call = 0;
    without_exceptions("palomir_call does not throw", [&] {
        PALOMIR_CHECK(host != nullptr, "palomir_call has a host");
        PALOMIR_CHECK(method != nullptr, "palomir_call has a method name");
        PALOMIR_CHECK(on_completion != nullptr, "palomir_call has a completion callback");
        // Only a null pointer with a nonzero length is refused: NULL with 0 is an empty request,
        // NULL with 5 ends the process.
        PALOMIR_CHECK(data != nullptr || length == 0, "a request with a nonzero length has data");
        // The request is passed as a view of the caller's memory, which the caller may reuse once
        // this function returns, so the host has to take its copy within this call.
        call = host->host.call(method, detail::request_bytes(data, length),
                               detail::completion_handler(on_completion, user_data));
    });
    return call;
}

uint64_t palomir_call_stream(palomir_host* host, const char* method, const uint8_t* data,
                             size_t length, palomir_message_fn on_message,
                             palomir_completion_fn on_completion, void* user_data) {
    palomir::service::CallId call = 0;
    without_exceptions("palomir_call_stream does not throw", [&] {
        PALOMIR_CHECK(host != nullptr, "palomir_call_stream has a host");
        PALOMIR_CHECK(method != nullptr, "palomir_call_stream has a method name");
        PALOMIR_CHECK(on_message != nullptr, "palomir_call_stream has a message callback");
        PALOMIR_CHECK(on_completion != nullptr, "palomir_call_stream has a completion callback");
        PALOMIR_CHECK(data != nullptr || length == 0, "a request with a nonzero length has data");
        // Both handlers get the same user_data, so one caller object can collect the messages and
        // then see the end of the stream.
        call = host->host.call_stream(method, detail::request_bytes(data, length),
                                      detail::message_handler(on_message, user_data),
                                      detail::completion_handler(on_completion, user_data));
    });
    return call;
}

void palomir_set_frame_handler(palomir_host* host, palomir_frame_fn handler, void* user_data) {
    without_exceptions("palomir_set_frame_handler does not throw", [&] {
        PALOMIR_CHECK(host != nullptr, "palomir_set_frame_handler has a host");
        // Callback and user_data travel inside one handler and are replaced together, so a frame
        // never meets the new callback with the old user_data. A NULL handler becomes an empty
        // one, which removes the current handler.
        host->host.set_frame_handler(detail::frame_handler(handler, user_data));
    });
}

void palomir_cancel(palomir_host* host, uint64_t call_id) {
    without_exceptions("palomir_cancel does not throw", [&] {
        PALOMIR_CHECK(host != nullptr, "palomir_cancel has a host");
        // The id is passed on unchecked; the caller need not know whether the call has already
        // completed.
        host->host.cancel(call_id);
    });
}

// Pairs with the malloc in store_error, so both must change together. Freeing inside the library
// keeps allocation and release on the same C runtime.
void palomir_free(void* bytes) { std::free(bytes); }

}  // extern "C"
