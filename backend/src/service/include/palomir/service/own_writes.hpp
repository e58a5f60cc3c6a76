#pragma once

// The short memory of the files the host is about to write itself (exports,
// merges), so that the catalog service, meeting such a file below its roots,
// leaves it alone instead of taking it for a new photo. A job notes a path
// just before it writes the file and takes it out again when it then does not
// write it.
//
// Threads: every operation locks the object's own mutex for its whole length
// and may be called from any thread. The object is shared (by shared pointer)
// between the catalog service and the jobs it starts.

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

namespace palomir::service::detail {

class OwnWrites {
  public:
    using Clock = std::chrono::steady_clock;

    // An entry is forgotten this long after it was last noted.
    static constexpr std::chrono::seconds k_lifetime{600};
    // At most this many entries are held; more drop the oldest.
    static constexpr std::size_t k_most_entries = 10'000;

    // Records that the host is about to write the file. Paths are compared in
    // their lexically normal form; nothing on disk is consulted. A path noted
    // again gets the new time and keeps its place among the oldest.
    void note(const std::filesystem::path& path);
    void note(const std::filesystem::path& path, Clock::time_point now);

    // Whether the host noted the file and the note is still held; a true
    // answer consumes the note, so each noting answers true at most once.
    bool take(const std::filesystem::path& path);
    bool take(const std::filesystem::path& path, Clock::time_point now);

  private:
    // Drops entries from the oldest on while they are too old or too many.
    // Stops at the first entry still alive: a refreshed oldest entry holds
    // back older ones behind it until it goes.
    void prune(Clock::time_point now);

    std::mutex mutex_;
    std::map<std::filesystem::path, Clock::time_point> noted_;
    std::deque<std::filesystem::path> order_;
};

}  // namespace palomir::service::detail
