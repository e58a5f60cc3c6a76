#pragma once

// The file-system event stream behind the folder watcher, built on inotify:
// a watch on each real path, and on every folder below it when its whole tree
// is watched (new folders included), watches on the path's parents so
// that moves and removals of a watched folder or its parents are seen, events
// gathered for the latency and delivered in batches, and a queue overflow
// reported as lost events. Internal to the io module.
//
// create() and start() run on the caller's thread; the callback runs on the
// stream's own reader thread, one batch at a time. stop() may be called from
// any thread but the reader's, and returns once no callback runs any more.
//
// create() arms the watches of the first roots; when there are many, the
// reader thread arms the others before it reads any event, and reports what
// changed in their folders since create() (found by the file times, which the
// watches it had not yet armed could not see) in its first batch. A change
// made after create() is thus reported whenever its folder was armed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "palomir/io/folder_event_batch.hpp"

namespace palomir::io::detail {

// A folder to watch, by its real path.
struct WatchedRoot {
    std::string path;
    bool whole_tree = true;  // else only its own entries
};

class InotifyEventStream {
  public:
    using Callback = std::function<void(std::vector<FileEvent>)>;

    // Sets up the watches of the first roots. Null when the system refuses
    // (`error_number` then says why): no inotify instance, or too many
    // folders for the system's watch limit among them; the limit reached
    // among the roots the reader thread arms is logged.
    static std::unique_ptr<InotifyEventStream> create(std::vector<WatchedRoot> roots,
                                                      std::int64_t latency_ms, Callback callback,
                                                      int& error_number);

    ~InotifyEventStream();
    InotifyEventStream(const InotifyEventStream&) = delete;
    InotifyEventStream& operator=(const InotifyEventStream&) = delete;

    // Starts the reader thread; false when no thread can be made.
    bool start(int& error_number);

    // Ends the reader thread; events not yet delivered are dropped. A second
    // call does nothing.
    void stop();

    // The identifier the next event will exceed. Identifiers are nanoseconds
    // of the real-time clock, kept increasing within the process, so that an
    // identifier stored by an earlier process is normally below later ones.
    static std::uint64_t current_event_id();

  private:
    struct Watches;

    InotifyEventStream() = default;
    void run();

    int inotify_fd_ = -1;
    int wake_fd_ = -1;
    std::int64_t latency_ms_ = 0;
    Callback callback_;
    std::unique_ptr<Watches> watches_;
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

}  // namespace palomir::io::detail
