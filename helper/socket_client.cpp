/*
 * Carries JSON calls over a Unix stream socket, one message per line, and lets several threads
 * wait for their answers at once. A call registers a Pending under its id, sends its line and
 * sleeps; the reader thread matches each answer by id, fills the Pending and wakes the caller.
 * pending_mutex_ guards the table and the closed flag, send_mutex_ keeps lines whole, and each
 * Pending has its own mutex. The table's mutex and a Pending's are not held together, so they need
 * no lock order.
 */
#include "palomir/helper/socket_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "palomir/helper/json_reader.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::helper {
namespace {

// The longest answer line taken: the host's own bound for a line.
constexpr std::size_t k_longest_line = 67108864;  // 64 MiB
constexpr std::size_t k_receive_chunk = 65536;

Error unreachable(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "the catalog's socket cannot be reached")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

// Shares its error code with a cancelled call, so only the message tells the two apart.
Error connection_closed() {
    return Error(ErrorCode::cancelled, "the catalog's host closed the connection");
}

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace

void CancelFlag::cancel() {
    // The flag is set before the callback is read, while on_cancel stores the callback before it
    // reads the flag. Whichever runs first, at least one of them sees the other, so no
    // cancellation is lost.
    cancelled_.store(true);
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    // Called on a copy with the mutex released, so the callback may take other locks. Both this
    // and on_cancel may call it for one cancellation, so it has to tolerate running twice.
    if (wake) wake();
}

void CancelFlag::on_cancel(const std::function<void()>& wake) {
    {
        std::lock_guard lock(mutex_);
        wake_ = wake;
    }
    if (wake && cancelled_.load()) wake();
}

// Shared by the waiting caller, the reader thread and the cancel callback. `answered` means that
// no answer will follow any more, `woken` only that the wait was cancelled.
struct SocketClient::Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool woken = false;
    // The answer: the result's JSON text, or the error object's; neither when
    // the connection ended first.
    std::optional<std::string> result;
    std::optional<std::string> error;
};

Result<std::unique_ptr<SocketClient>> SocketClient::connect(const std::filesystem::path& path,
                                                            std::function<void()> on_closed) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path as long as sun_path is refused too, because the zeroed address must keep at least one
    // zero byte as the terminator.
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        return unreachable(path, "the path does not fit a socket address");
    }
    std::memcpy(address.sun_path, text.data(), text.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return unreachable(path, system_text(errno));
    int connected = 0;
    do {
        connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        // Saved first, because close may overwrite errno.
        const int failure = errno;
        ::close(socket);
        return unreachable(path, system_text(failure));
    }
    // Only a host of this user's serves this user's agent.
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The kernel supplies these credentials, not the peer. A failed lookup is refused like a
    // foreign user.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::geteuid()) {
        ::close(socket);
        return unreachable(path, "the socket is served by another user");
    }
    return std::unique_ptr<SocketClient>(new SocketClient(socket, std::move(on_closed)));
}

SocketClient::SocketClient(int socket, std::function<void()> on_closed)
    : socket_(socket), on_closed_(std::move(on_closed)) {
    // Started in the body, after the members are initialised, because the thread uses them at
    // once.
    reader_ = std::thread([this] { read_answers(); });
}

SocketClient::~SocketClient() {
    // Set before the shutdown, so the reader sees a deliberate end and does not call on_closed_.
    // The shutdown wakes a blocked recv, and the descriptor is closed only after the join, so its
    // number cannot be reused under the reader. As on_closed_ runs on the reader thread, it must
    // not destroy the client.
    stopping_.store(true);
    ::shutdown(socket_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(socket_);
}

bool SocketClient::closed() const {
    std::lock_guard lock(pending_mutex_);
    return closed_;
}

void SocketClient::read_answers() {
    std::string pending_text;
    std::string chunk(k_receive_chunk, '\0');
    for (;;) {
        const ssize_t received = ::recv(socket_, chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        pending_text.append(chunk.data(), static_cast<std::size_t>(received));
        std::size_t start = 0;
        for (std::size_t end = pending_text.find('\n', start); end != std::string::npos;
             end = pending_text.find('\n', start)) {
            answer(pending_text.substr(start, end - start));
            start = end + 1;
        }
        pending_text.erase(0, start);
        // Complete lines are already removed, so this bounds only the unfinished one. Passing the
        // limit ends the connection for every waiting call.
        if (pending_text.size() > k_longest_line) break;
    }
    // Comes before the callback, so closed() is already true and the waiting calls are released
    // when on_closed_ runs.
    fail_pending();
    if (!stopping_.load() && on_closed_) on_closed_();
}

void SocketClient::answer(const std::string& line) {
    Result<Envelope> message = read_envelope(line);
    // Notifications (stream items) and lines that are not answers concern no
    // call of the helper's.
    if (!message.ok() || message->method.has_value() || !message->id.has_value()) return;
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(pending_mutex_);
        const auto found = pending_.find(*message->id);
        // An id that is not in the table belongs to a call that gave up, so its late answer is
        // dropped.
        if (found == pending_.end()) return;
        pending = found->second;
        pending_.erase(found);
    }
    std::lock_guard lock(pending->mutex);
    // The mutex is held until the result or error is filled in, so a woken caller cannot see
    // `answered` without them.
    pending->answered = true;
    if (message->error != nullptr) {
        pending->error = value_json(*message->error);
    } else if (message->result != nullptr) {
        pending->result = std::string(message->result_text);
    }
    pending->done.notify_all();
}

void SocketClient::fail_pending() {
    std::map<std::string, std::shared_ptr<Pending>, std::less<>> left;
    {
        std::lock_guard lock(pending_mutex_);
        // Set in the same locked step that empties the table. A call either is in the swapped map
        // and gets woken, or finds closed_ and never waits.
        closed_ = true;
        left.swap(pending_);
    }
    for (auto& [id, pending] : left) {
        std::lock_guard lock(pending->mutex);
        pending->answered = true;
        pending->done.notify_all();
    }
}

Status SocketClient::send_line(std::string line) {
    line.push_back('\n');
    // Held for the whole line: send may take only part of it, and another thread's line must not
    // land in between.
    std::lock_guard lock(send_mutex_);
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t written =
            ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return connection_closed();
        sent += static_cast<std::size_t>(written);
    }
    return {};
}

Result<std::string> SocketClient::call_json(std::string_view method, std::string_view params_json,
                                            CancelFlag* cancel) {
    const std::string id = fmt::format("{}", next_id_.fetch_add(1));
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(pending_mutex_);
        if (closed_) return connection_closed();
        // Registered before sending, since the answer can arrive before send_line returns.
        pending_.emplace(id, pending);
    }
    if (Status sent = send_line(wire::request_json(id, method, params_json)); !sent.ok()) {
        std::lock_guard lock(pending_mutex_);
        pending_.erase(id);
        return std::move(sent).error();
    }
    if (cancel != nullptr) {
        // The callback holds the Pending by shared pointer, so a cancel() that copied it earlier
        // can still run it after this call has returned.
        cancel->on_cancel([pending] {
            std::lock_guard lock(pending->mutex);
            pending->woken = true;
            pending->done.notify_all();
        });
    }
    bool answered = false;
    {
        std::unique_lock lock(pending->mutex);
        pending->done.wait(lock, [&] { return pending->answered || pending->woken; });
        // An answer that arrived together with the cancellation wins, because only `answered` is
        // kept.
        answered = pending->answered;
    }
    if (cancel != nullptr) cancel->on_cancel({});
    if (!answered) {
        // Cancelled before the answer: the host stops the call, and its late
        // answer finds no call waiting.
        {
            std::lock_guard lock(pending_mutex_);
            pending_.erase(id);
        }
        (void)send_line(wire::notification_json("$/cancel", "{\"id\":" + id + "}"));
        return Error(ErrorCode::cancelled, "the call was cancelled");
    }
    // Read without the lock: the reader took the entry out of the table before filling it, so
    // nothing writes the result or error again.
    if (pending->error) {
        Result<wire::PeerError> peer = wire::error_from_json(*pending->error);
        if (!peer.ok()) return std::move(peer).error();
        return std::move(peer).value().error;
    }
    if (!pending->result) return connection_closed();
    return std::move(*pending->result);
}

Status SocketClient::call(std::string_view method, const google::protobuf::Message& request,
                          google::protobuf::Message& response, CancelFlag* cancel) {
    Result<std::string> result = call_json(method, wire::to_json(request), cancel);
    if (!result.ok()) return std::move(result).error();
    return wire::json_to_message(*result, response, "result");
}

}  // namespace palomir::helper
