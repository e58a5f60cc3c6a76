#pragma once

// The helper's connection to the catalog's socket: JSON-RPC 2.0 lines to the
// host that serves the catalog, answered in any order. Calls wait on their
// caller's thread; one reader thread takes the answers and hands each to its
// call. The host's peer is checked: a socket that another user serves is
// refused.

#include <google/protobuf/message.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "palomir/foundation/error.hpp"

namespace palomir::helper {

// Set by another thread to stop a call's wait; the call then cancels its
// request at the host ("$/cancel") and ends with CANCELLED.
class CancelFlag {
  public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Runs `wake` once cancel() is called (at once when it was); `wake`
    // replaces any earlier one. Cleared with an empty function.
    void on_cancel(const std::function<void()>& wake);

  private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

class SocketClient {
  public:
    // Connects to the socket at `path`, checks that its peer runs as this
    // user, and starts the reader. `on_closed` runs once, on the reader
    // thread, when the host ends the connection (not when this object does).
    static Result<std::unique_ptr<SocketClient>> connect(const std::filesystem::path& path,
                                                         std::function<void()> on_closed);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // The result's JSON text of a call of `method` ("palomir.v1.X/Y") with
    // the params `params_json` (an object), or the error the host answered.
    Result<std::string> call_json(std::string_view method, std::string_view params_json,
                                  CancelFlag* cancel = nullptr);
    // The same with messages: `request` printed, the result read into
    // `response`.
    Status call(std::string_view method, const google::protobuf::Message& request,
                google::protobuf::Message& response, CancelFlag* cancel = nullptr);

    bool closed() const;

  private:
    struct Pending;
    explicit SocketClient(int socket, std::function<void()> on_closed);
    void read_answers();
    void answer(const std::string& line);
    Status send_line(std::string line);
    void fail_pending();

    const int socket_;
    std::function<void()> on_closed_;
    std::mutex send_mutex_;
    mutable std::mutex pending_mutex_;
    std::map<std::string, std::shared_ptr<Pending>, std::less<>> pending_;  // by id text
    bool closed_ = false;                                                  // pending_mutex_
    std::atomic<std::uint64_t> next_id_{1};
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace palomir::helper
