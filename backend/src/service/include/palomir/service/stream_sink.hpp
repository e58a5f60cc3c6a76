#pragma once

// How services that keep calls open (the event stream) talk back to the host.
// Used only on the host queue thread.

#include <cstdint>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"

namespace google::protobuf {
class Message;
}

namespace palomir::service::detail {

// Who started a call: 0 is the C interface (the application); socket
// connections get 1, 2, 3 ...
using ClientId = std::uint64_t;

class StreamSink {
  public:
    // Serializes `message` and hands it to the call's message handler at once.
    // The call must be an open stream.
    virtual void send(CallId call, const google::protobuf::Message& message) = 0;
    // Ends the call with the response bytes or the error; exactly once per call.
    virtual void complete(CallId call, Result<std::string> result) = 0;

  protected:
    ~StreamSink() = default;
};

}  // namespace palomir::service::detail
