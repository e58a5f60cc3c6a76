#pragma once

// Conversion of backend errors to and from the wire message palomir.v1.Error,
// which callers of the C interface and of the socket receive when a call fails.

#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir::v1 {
class Error;
}

namespace palomir::wire {

// The wire message for an error. Every code of ErrorCode is a wire value. Each
// byte of the message, the detail names and the text details that is not part
// of well-formed UTF-8 is replaced by U+FFFD.
v1::Error error_message(const Error& error);

// The protocol-buffer encoding of error_message(error).
std::string serialize_error(const Error& error);

// The error a peer's message describes. A message whose code is unspecified or
// unknown cannot be an Error of its own; it comes back as DECODE_FAILED with
// the code under "value" and the peer's message under "reason".
Error error_from_message(const v1::Error& message);

}  // namespace palomir::wire
