#pragma once

// The host's vocabulary: how calls are named and answered and how a host runs,
// for the parts that speak of calls without needing the host itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir {
class Surface;
}

namespace palomir::service {

// Unique within one host, issued from 1 upwards by one counter shared by every
// channel (the C interface and the socket).
using CallId = std::uint64_t;

enum class HostMode : std::uint8_t {
    in_process = 0,
    headless = 1,
};

// Everything a host is started with. An empty path or text means "not
// configured"; each service reports a missing setting when it first needs it.
struct HostOptions {
    std::filesystem::path kernel_library;
    std::filesystem::path thumbnail_cache;
    std::uint64_t thumbnail_cache_budget = 2147483648ull;  // 2 GiB
    std::filesystem::path socket_directory;
    std::filesystem::path baked_results_directory;
    std::filesystem::path models_directory;
    std::string model_source;
    std::filesystem::path temporary_folders;
    bool read_only = false;
    std::uint64_t memory = 0;
    bool models_read_only = false;
    std::filesystem::path library_folder;
};

// The host's state: its services, call table and queue (host_state.hpp).
class HostState;
// Registers methods of the caller's own before the host registers the rest:
// a stand-in that takes a method over from the host (tests of deferred
// calls use this); the host's own registration of it is passed over.
using HostRegistrations = std::function<void(HostState&)>;

// One stream message of a call, serialized. The bytes are valid during the call.
using MessageHandler = std::function<void(CallId, const std::string&)>;
// The end of a call: the serialized response, or the error.
using CompletionHandler = std::function<void(CallId, const Result<std::string>&)>;
// A rendered viewport frame of the application: the serialized palomir.v1.Frame,
// the picture surface and the clipping-map surface (null when the frame has
// none). The surfaces are valid during the call; a receiver that keeps one
// retains it.
using FrameHandler =
    std::function<void(const std::string& metadata, Surface* picture, Surface* clipping)>;

}  // namespace palomir::service
