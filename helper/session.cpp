/*
 * Feeds newline-separated input to the server, one line at a time, until the input ends, the
 * output fails or a stop is requested. run_session polls the input together with the stop's wake
 * descriptor, so a stop can end the wait before the timeout. The reason itself lives in an atomic;
 * the pipe only wakes the loop, which looks at the reason first in each round.
 */
#include "palomir/helper/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace palomir::helper {
namespace {

constexpr std::size_t k_read_chunk = 65536;
// How often the output's state is looked at while nothing arrives.
constexpr int k_poll_milliseconds = 250;

}  // namespace

SessionStop::SessionStop() {
    // Non-blocking, so that stop() cannot hang on a full pipe. Without a pipe both ends are -1,
    // and the loop notices a stop when its poll times out.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

SessionStop::~SessionStop() {
    for (const int end : pipe_) {
        if (end >= 0) ::close(end);
    }
}

void SessionStop::stop(ExitStatus status) {
    int none = -1;
    // The exchange succeeds only while the value is still -1, so the first reason wins. It is
    // stored before the byte is written, so a loop woken by the pipe finds it.
    reason_.compare_exchange_strong(none, code_of(status));
    if (pipe_[1] >= 0) {
        const char byte = 0;
        while (::write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

std::optional<ExitStatus> SessionStop::reason() const {
    const int reason = reason_.load();
    if (reason < 0) return std::nullopt;
    return static_cast<ExitStatus>(reason);
}

ExitStatus run_session(int input, McpServer& server, const LineOutput& output,
                       const SessionStop& stop) {
    std::string pending;
    bool dropping = false;  // inside a line longer than the limit
    std::string chunk(k_read_chunk, '\0');
    ExitStatus status = ExitStatus::input_ended;
    for (;;) {
        if (const std::optional<ExitStatus> reason = stop.reason()) {
            status = *reason;
            break;
        }
        if (output.failed()) {
            status = ExitStatus::output_failed;
            break;
        }
        pollfd watched[2] = {{input, POLLIN, 0}, {stop.wake_descriptor(), POLLIN, 0}};
        const int ready = ::poll(watched, stop.wake_descriptor() >= 0 ? 2 : 1, k_poll_milliseconds);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t count = ::read(input, chunk.data(), chunk.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count == 0) {
            // The agent closed its end; a last line needs no line feed.
            if (!dropping && !pending.empty()) server.handle_line(pending);
            break;
        }
        if (count < 0) break;
        std::size_t start = 0;
        const std::string_view received(chunk.data(), static_cast<std::size_t>(count));
        for (std::size_t end = received.find('\n'); ; end = received.find('\n', start)) {
            const std::string_view piece =
                received.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                     : end - start);
            if (!dropping) pending.append(piece);
            if (end == std::string_view::npos) break;
            if (!dropping) server.handle_line(pending);
            pending.clear();
            dropping = false;
            start = end + 1;
        }
        // What remains here is an unfinished line. Past the limit it is refused once, and its
        // later pieces are skipped up to the next line feed, which keeps pending from growing.
        if (!dropping && pending.size() > server.limits().longest_line) {
            server.refuse_long_line();
            pending.clear();
            dropping = true;
        }
    }
    server.finish(status == ExitStatus::catalog_closed);
    // Replaces only input_ended, so a reason given by stop() is kept.
    if (output.failed() && status == ExitStatus::input_ended) status = ExitStatus::output_failed;
    return status;
}

}  // namespace palomir::helper
