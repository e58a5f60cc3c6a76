#pragma once

// The host: the one object through which every call reaches the backend's
// services. Callers hand it calls by full method path ("palomir.v1.X/Y") with
// serialized request bytes; it runs each call on its serial queue "palomir.host"
// in arrival order and completes it exactly once through the caller's handler.
//
// Threads: call, call_stream, cancel and set_frame_handler may be called from any
// thread while the host lives. Every completion, stream message and frame
// callback runs on the host queue thread, never inside these functions. stop()
// and the destructor block until every call has completed and must not run on
// the host queue thread (so never from one of the host's own callbacks).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"

namespace palomir::service {

// Fills the folders left empty with their standard places below `home`: the
// caches folder (home/.cache/Palomir) holds "thumbnails" and "baked"; the data
// folder (home/.local/share/Palomir) holds "Models" and "Temporary Folders".
// When `home` is the user's own ($HOME), an absolute $XDG_CACHE_HOME or
// $XDG_DATA_HOME takes the place of home/.cache or home/.local/share, as the
// user asked; any other home gets every folder below itself.
HostOptions with_home_defaults(HostOptions options, const std::filesystem::path& home);

class Host {
  public:
    // Builds every service, starts the host queue and registers every method.
    // Throws std::system_error when a thread of the host cannot be started.
    Host(HostMode mode, HostOptions options);
    ~Host();

    using State = HostState;
    using Registrations = HostRegistrations;
    Host(HostMode mode, HostOptions options, const Registrations& register_first);

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Starts a unary call of the C interface's client; returns its id. The
    // completion may run before this returns.
    CallId call(std::string_view method, std::string_view request, CompletionHandler on_completion);

    // Starts a server-streaming call; messages arrive through on_message until
    // the completion.
    CallId call_stream(std::string_view method, std::string_view request, MessageHandler on_message,
                       CompletionHandler on_completion);

    // Ends a call with CANCELLED unless it has completed; unknown ids are ignored.
    void cancel(CallId call);

    // Replaces the frame handler (empty removes it) once the host queue reaches
    // the change; frames delivered before that go to the previous handler.
    void set_frame_handler(FrameHandler handler);

    // Shuts every service down and waits until every call has completed and the
    // host queue has ended. A second call returns at once.
    void stop();

    // The host's state, for the parts of the backend built around it (the
    // socket endpoint, tests of the host). Lives as long as the host.
    State& state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

}  // namespace palomir::service
