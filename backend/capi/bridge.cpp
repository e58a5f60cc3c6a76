/*
 * Translates between the plain C records of the interface and the host's C++ types, in both
 * directions. On the way in, an options record becomes HostOptions with NULL slots turned into
 * empty values, and request bytes become a view. On the way out, errors are serialized into
 * malloc'ed memory, while responses, messages and frames are lent to C callbacks as pointers that
 * hold only during the callback. The functions share no state; each handler carries its own
 * callback and user_data.
 */
#include "bridge.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/wire/api_error.hpp"

namespace palomir::capi::detail {
namespace {

std::filesystem::path path_of(const char* text) {
    // Constructing a path from a null pointer is undefined, so a slot that was not given becomes
    // an empty path, which later code can test with empty().
    return text == nullptr ? std::filesystem::path() : std::filesystem::path(text);
}

// The caller promises 0 or 1; reading the byte itself keeps any other value
// from being undefined behaviour on this side (it counts as set).
bool flag_of(const bool& slot) {
    unsigned char byte = 0;
    // The slot comes in by reference and its byte is copied, so no bool is ever loaded: a stored 2
    // gives byte 2 and reads as true.
    std::memcpy(&byte, &slot, 1);
    return byte != 0;
}

const std::uint8_t* bytes_of(const std::string& text) {
    // Borrows the string's storage: the pointer is good only while the string lives unchanged.
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

palomir_surface* c_surface_of(Surface* surface) {
    return surface == nullptr ? nullptr : surface->c_surface();
}

}  // namespace

service::HostMode host_mode_from_c(const palomir_host_options* options) {
    // The null test must come first, since && then keeps flag_of from reading through a NULL
    // record.
    return options != nullptr && flag_of(options->headless) ? service::HostMode::headless
                                                            : service::HostMode::in_process;
}

service::HostOptions options_from_c(const palomir_host_options* options) {
    service::HostOptions result;
    if (options == nullptr) return result;
    result.kernel_library = path_of(options->kernel_library);
    result.thumbnail_cache = path_of(options->thumbnail_cache);
    result.socket_directory = path_of(options->socket_directory);
    result.baked_results_directory = path_of(options->baked_results_directory);
    result.models_directory = path_of(options->models_directory);
    result.model_source = options->model_source == nullptr ? "" : options->model_source;
    result.temporary_folders = path_of(options->temporary_folders);
    result.library_folder = path_of(options->library_folder);
    result.read_only = flag_of(options->read_only);
    result.memory = options->memory;
    result.models_read_only = flag_of(options->models_read_only);
    if (options->home != nullptr) {
        // Runs after every explicit slot is set, so a given folder wins over the one derived from
        // home.
        result = service::with_home_defaults(std::move(result), path_of(options->home));
    }
    return result;
}

Error host_start_error(const std::system_error& failure) {
    // filesystem_error derives from system_error, so the narrower type is tested first; otherwise
    // its path would be lost in the general message.
    if (const auto* folder = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        return file_write_error(folder->path1(), folder->code().message());
    }
    return Error(ErrorCode::internal, "the host thread could not be started")
        .with_detail("reason", failure.what());
}

void store_error(const Error& error, std::uint8_t** bytes, std::size_t* length) {
    const std::string serialized = wire::serialize_error(error);
    // malloc(0) may give NULL, which would read as a failure; an error is never
    // empty on the wire, but ask for at least one byte all the same.
    void* buffer = std::malloc(serialized.empty() ? 1 : serialized.size());
    PALOMIR_CHECK(buffer != nullptr, "memory for an error message is available");
    // Bytes with a length, not a C string: no terminator is owed.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(buffer, serialized.data(), serialized.size());
    *bytes = static_cast<std::uint8_t*>(buffer);
    *length = serialized.size();
}

std::string_view request_bytes(const std::uint8_t* data, std::size_t length) {
    // Returns before data is looked at, so a null pointer with length 0 is fine. The view copies
    // nothing.
    if (length == 0) return {};
    return {reinterpret_cast<const char*>(data), length};
}

service::CompletionHandler completion_handler(palomir_completion_fn callback, void* user_data) {
    // Captures both values by copy, because the handler outlives this function's parameters.
    return [callback, user_data](service::CallId call, const Result<std::string>& result) {
        if (result.ok()) {
            callback(user_data, call, 0, bytes_of(*result), result->size());
            return;
        }
        // A named local keeps the serialized bytes alive until the callback returns.
        const std::string error = wire::serialize_error(result.error());
        callback(user_data, call, 1, bytes_of(error), error.size());
    };
}

service::MessageHandler message_handler(palomir_message_fn callback, void* user_data) {
    return [callback, user_data](service::CallId call, const std::string& message) {
        callback(user_data, call, bytes_of(message), message.size());
    };
}

service::FrameHandler frame_handler(palomir_frame_fn callback, void* user_data) {
    // A lambda around a null callback would still count as a set handler and crash when called.
    if (callback == nullptr) return {};
    return [callback, user_data](const std::string& metadata, Surface* picture, Surface* clipping) {
        callback(user_data, bytes_of(metadata), metadata.size(), c_surface_of(picture),
                 c_surface_of(clipping));
    };
}

}  // namespace palomir::capi::detail
