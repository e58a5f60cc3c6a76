#pragma once

// Reading a stream to its end in a task of the GUI thread: each value is
// handed to `each` in order until the stream ends or fails, or, for a reader
// that must not act once its task is asked to stop, until then. The stream
// stays the caller's; the task that awaits this one keeps it alive.

#include <optional>
#include <stop_token>

#include "palomir/client/result.hpp"
#include "palomir/client/stream.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {

enum class StreamReading {
    toItsEnd,
    // A value that arrives after the task was asked to stop is not handed on.
    untilStopped,
};

template <typename T, typename Each>
Task<> readEach(Stream<T>& stream, Each each, StreamReading reading = StreamReading::toItsEnd) {
    for (;;) {
        Result<std::optional<T>> next = co_await stream.next();
        if (!next.ok() || !next.value()) co_return;
        if (reading == StreamReading::untilStopped) {
            const std::stop_token stop = co_await currentStopToken();
            if (stop.stop_requested()) co_return;
        }
        each(*next.value());
    }
}

}  // namespace palomir::client
