/*
 * Watches folders and hands their changes to one handler. The stream's reader thread posts each
 * batch to a serial queue, where handle_batch maps it to the caller's paths, runs the handler and
 * then advances the last event identifier. Callback and queued tasks hold a plain pointer to the
 * shared state, so stop() ends the reader thread and then the queue before that state may go.
 */
#include "palomir/io/folder_watcher.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/file_errors.hpp"
#include "inotify_event_stream.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/io/folder_event_batch.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace detail {

// Lives on the heap behind a unique_ptr, so its address stays the same when the FolderWatcher
// moves; the plain pointers held by the stream's callback and the queued tasks rely on that.
struct FolderWatcherState {
    std::vector<fs::path> folders;
    std::vector<WatchedFolder> watch_list;
    FolderEventHandler handler;
    std::unique_ptr<InotifyEventStream> stream;
    std::unique_ptr<SerialQueue> queue;
    // Set before the queue drains at stop, so that batches still queued then
    // are dropped.
    std::atomic<bool> stopped{false};
    // Written on the queue and read by whichever thread calls last_event_id(), hence atomic.
    std::atomic<std::uint64_t> last_event_id{0};
};

}  // namespace detail

namespace {

constexpr const char* k_queue_name = "com.palomirapp.folder-watcher";

// Set while a handler runs on this thread; per thread, so the handlers of
// watchers on other queues do not see it.
thread_local bool handler_running = false;

// The path the system reports for the open folder, links resolved; the
// normalised path when the folder cannot be opened or named.
std::string real_path_of(const fs::path& normalised) {
    // Normalising keeps a trailing slash ("/a/b/"), which would break the prefix match against
    // event paths, so it is cut here; "/" stays.
    std::string fallback = normalised.native();
    while (fallback.size() > 1 && fallback.back() == '/') fallback.pop_back();
    const int fd = ::open(normalised.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return fallback;
    char buffer[1024];
    const std::string link = fmt::format("/proc/self/fd/{}", fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    ::close(fd);
    // readlink cuts a long path without an error, so a full buffer counts as cut: at most 1023
    // bytes are accepted.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return fallback;
    return std::string(buffer, static_cast<std::size_t>(length));
}

void handle_batch(detail::FolderWatcherState& state, const std::vector<detail::FileEvent>& events) {
    if (state.stopped.load(std::memory_order_acquire)) return;
    detail::MappedBatch batch = detail::map_batch(
        state.watch_list, state.last_event_id.load(std::memory_order_relaxed), events);
    if (!batch.events.empty()) {
        // Lets stop() notice that it is called from a handler, where waiting for the queue would
        // mean waiting for itself.
        handler_running = true;
        run_without_throwing([&] { state.handler(std::span<const FolderEvent>(batch.events)); },
                             "folder event handlers do not throw",
                             "an exception of unknown type escaped a handler");
        handler_running = false;
    }
    // Stored after the handler returns: last_event_id() does not count a batch that is still being
    // handled, and inside the handler it gives the value from before the batch. A batch that maps
    // to no events still advances it.
    state.last_event_id.store(batch.last_event_id, std::memory_order_relaxed);
}

// The system's error text goes to the log only; the returned error names just the failed step.
Error not_watched(std::string_view step, int error_number) {
    log::write(log::Category::io, log::Level::error,
               fmt::format("the folder watcher could not start: {}: {}", step,
                           detail::system_error_text(error_number)),
               log::Privacy::public_data);
    return Error(ErrorCode::internal, "the file system does not watch these folders")
        .with_detail("reason", fmt::format("{} failed", step));
}

}  // namespace

Result<FolderWatcher> FolderWatcher::start(std::span<const fs::path> folders,
                                           FolderEventHandler handler,
                                           FolderWatcherOptions options) {
    PALOMIR_CHECK(!folders.empty(), "a folder watcher watches at least one folder");
    PALOMIR_CHECK(static_cast<bool>(handler), "a folder watcher has a handler");
    PALOMIR_CHECK(options.depths.empty() || options.depths.size() == folders.size(),
                  "a folder watcher is given a depth for every folder or for none");

    auto state = std::make_unique<detail::FolderWatcherState>();
    state->handler = std::move(handler);
    std::vector<detail::WatchedRoot> real_paths;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const fs::path& folder = folders[i];
        PALOMIR_CHECK(folder.is_absolute(), "a watched folder is named by an absolute path");
        fs::path normalised = folder.lexically_normal();
        state->folders.push_back(normalised);
        // System calls read the path up to the first NUL, so they would open a different, shorter
        // path.
        if (normalised.native().find('\0') != std::string::npos) {
            return invalid_argument("folders", "the path is not a file system path",
                                    "a folder's path cannot be watched")
                .with_detail("path", folder.string());
        }
        std::string real = real_path_of(normalised);
        state->watch_list.push_back({std::move(normalised), real});
        const bool whole_tree =
            options.depths.empty() || options.depths[i] == FolderDepth::whole_tree;
        real_paths.push_back({std::move(real), whole_tree});
    }

    const std::uint64_t current = detail::InotifyEventStream::current_event_id();
    // With a stored identifier of 500 and a current one of 900, last_event_id() gives 500 until
    // the batch of lost events below is handled, then 900.
    state->last_event_id.store(options.since.value_or(current), std::memory_order_relaxed);

    detail::FolderWatcherState* raw_state = state.get();
    int error_number = 0;
    state->stream = detail::InotifyEventStream::create(
        std::move(real_paths), options.latency,
        [raw_state](std::vector<detail::FileEvent> events) {
            // Handlers run on the queue, so a slow one does not keep the reader thread from
            // reading events. The queue does not exist yet when create() gets this callback; it
            // must be made before the stream's start(), which launches the thread that calls it.
            raw_state->queue->post(
                [raw_state, events = std::move(events)] { handle_batch(*raw_state, events); });
        },
        error_number);
    if (!state->stream) return not_watched("creating the event stream", error_number);

    try {
        state->queue = std::make_unique<SerialQueue>(k_queue_name);
    } catch (const std::system_error& error) {
        return not_watched("starting the event stream", error.code().value());
    }
    if (options.since) {
        // This system keeps no history of events, so the changes since the
        // stored identifier are lost: every folder is scanned again. The
        // watches already stand, so nothing after this batch is missed.
        std::vector<detail::FileEvent> lost = {
            {"/", detail::user_dropped | detail::must_scan_sub_dirs, current},
            {"", detail::history_done, current},
        };
        // Posted before the stream starts, so it is queued ahead of every batch from the reader
        // thread. The handler may therefore run before this function returns.
        state->queue->post([raw_state, lost = std::move(lost)] { handle_batch(*raw_state, lost); });
    }
    if (!state->stream->start(error_number)) {
        state->stream.reset();
        // The batch of lost events may be queued or running and points to the state, which is
        // destroyed on return.
        state->queue->stop();
        return not_watched("starting the event stream", error_number);
    }
    return FolderWatcher(std::move(state));
}

FolderWatcher::FolderWatcher(std::unique_ptr<detail::FolderWatcherState> state)
    : state_(std::move(state)) {}

FolderWatcher::FolderWatcher(FolderWatcher&& other) noexcept = default;

FolderWatcher& FolderWatcher::operator=(FolderWatcher&& other) noexcept {
    if (this == &other) return *this;
    // The state about to be replaced is still used by its own reader thread and queue, so both end
    // first.
    if (state_) stop();
    state_ = std::move(other.state_);
    return *this;
}

FolderWatcher::~FolderWatcher() {
    if (state_) stop();
}

// Folders and last identifier stay readable afterwards, because only the stream and the queue are
// released.
void FolderWatcher::stop() {
    PALOMIR_CHECK(state_ != nullptr, "a watcher that was moved from is not used");
    // The flag belongs to the thread, so a handler cannot stop another watcher either.
    PALOMIR_CHECK(!handler_running, "a folder watcher is not destroyed by its handler");
    // A null stream means already stopped, so the destructor may follow an explicit stop().
    if (!state_->stream) return;
    // Joins the reader thread first; after that nothing posts to the queue being stopped.
    state_->stream->stop();
    state_->stopped.store(true, std::memory_order_release);
    // Waits for a batch being handled; batches still queued see `stopped`.
    state_->queue->stop();
    state_->stream.reset();
    state_->queue.reset();
}

// The normalised paths, in the order given to start(). The span points into the state: it survives
// a move of the watcher, but not its destruction.
std::span<const fs::path> FolderWatcher::folders() const {
    PALOMIR_CHECK(state_ != nullptr, "a watcher that was moved from is not used");
    return state_->folders;
}

std::uint64_t FolderWatcher::last_event_id() const {
    PALOMIR_CHECK(state_ != nullptr, "a watcher that was moved from is not used");
    return state_->last_event_id.load(std::memory_order_relaxed);
}

}  // namespace palomir::io
