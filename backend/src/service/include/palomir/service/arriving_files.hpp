#pragma once

// The collector of files that arrive below the catalog's roots: it holds each
// reported file until two looks at least an interval apart find the same
// status, so that a file still being copied is not added half written, and
// hands the settled files on in batches.
//
// Threads: the constructor, add and the destructor run on the host thread;
// the collector runs on a thread of its own, which reads the statuses and
// calls the callback without the lock. The destructor stops and joins that
// thread; pending files are dropped (the next opening finds them again).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "palomir/io/file.hpp"

namespace palomir::service::detail {

class ArrivingFiles {
  public:
    // Receives each batch of settled files, in path order; called on the
    // collector's thread.
    using Ready = std::function<void(std::vector<std::filesystem::path>)>;

    // At most this many files are held at once.
    static constexpr std::size_t k_most_pending = 100'000;
    // The pause between two rounds of looks while files are pending.
    static constexpr std::chrono::milliseconds k_pause{500};

    // Starts the collector's thread. Contract: `ready` is set.
    ArrivingFiles(Ready ready, std::chrono::milliseconds interval);
    ~ArrivingFiles();
    ArrivingFiles(const ArrivingFiles&) = delete;
    ArrivingFiles& operator=(const ArrivingFiles&) = delete;

    // Holds the files; a file already held starts its wait again. Beyond
    // k_most_pending the rest of the call's files are dropped with one log
    // line.
    void add(std::span<const std::filesystem::path> paths);

  private:
    // The last look at a pending file.
    struct Observation {
        io::FileStat stat;
        std::chrono::steady_clock::time_point seen;
    };

    void run(const std::stop_token& stop);

    Ready ready_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::map<std::filesystem::path, std::optional<Observation>> pending_;
    std::jthread thread_;
};

}  // namespace palomir::service::detail
