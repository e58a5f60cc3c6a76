#pragma once

// The conversions between the C interface and the host: the options record to
// HostOptions, errors to malloc'ed bytes, and the C callbacks wrapped as the
// host's handlers. Internal to the backend library (tests of the library use
// it directly); no exported function lives here.
//
// Threads: everything here may run on any thread. The handlers built here run
// where the host calls them (its queue thread) and call the C callback there.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "palomir/foundation/error.hpp"
#include "palomir/palomir_backend.h"
#include "palomir/service/host.hpp"

namespace palomir::capi::detail {

// HostMode::headless when the record's headless flag is set; in-process for a
// NULL record.
service::HostMode host_mode_from_c(const palomir_host_options* options);

// The record as HostOptions: each text slot but `home` copied (NULL leaves the
// member empty), the flags and memory copied, then, when `home` is given, the
// folders still empty filled from it by with_home_defaults. A NULL record gives
// the default HostOptions. The texts are read now and not kept.
service::HostOptions options_from_c(const palomir_host_options* options);

// The error of a host that could not be started: a folder or file that could
// not be made (std::filesystem::filesystem_error) is FILE_WRITE_FAILED "cannot
// write file" with its path and the system's reason; any other system error is
// a thread that could not be started, INTERNAL "the host thread could not be
// started" with the reason.
Error host_start_error(const std::system_error& failure);

// Serializes `error` into a new malloc'ed buffer that the caller of the C
// interface frees with palomir_free, and stores it and its length through the
// out-parameters.
void store_error(const Error& error, std::uint8_t** bytes, std::size_t* length);

// `length` bytes at `data`; empty when length is 0, whatever data holds.
std::string_view request_bytes(const std::uint8_t* data, std::size_t length);

// Calls `callback` with user_data, the call id, failed = 0 and the response, or
// failed = 1 and the serialized palomir.v1.Error. `callback` must not be null.
service::CompletionHandler completion_handler(palomir_completion_fn callback, void* user_data);

// Calls `callback` with user_data, the call id and each stream message.
// `callback` must not be null.
service::MessageHandler message_handler(palomir_message_fn callback, void* user_data);

// Calls `callback` with user_data, the frame metadata and the two surfaces as
// C records; an empty handler when `callback` is null.
service::FrameHandler frame_handler(palomir_frame_fn callback, void* user_data);

}  // namespace palomir::capi::detail
