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
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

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

    // The places in the noting order held, those of notes taken since
    // included: at most twice the notes held, and a few more.
    std::size_t places() const;

  private:
    struct Note {
        Clock::time_point time;
        // Its place in `order_`, counted from the first place ever made.
        std::uint64_t place = 0;
    };
    using Notes = std::map<std::string, Note>;

    // Drops entries from the oldest on while they are too old or too many.
    // Stops at the first entry still alive: a refreshed oldest entry holds
    // back older ones behind it until it goes.
    void prune(Clock::time_point now);
    // Drops the places of taken notes once they outnumber the notes held, so
    // that notes taken behind a long-lived oldest one do not pile up.
    void compact();

    mutable std::mutex mutex_;
    // Keyed by the path's normal form as text: a filesystem::path would keep
    // a list of its components beside the text, several times its size.
    Notes noted_;
    // The notes in the order they were first noted; noted_.end() where a
    // note was taken since.
    std::deque<Notes::iterator> order_;
    // The place of order_.front().
    std::uint64_t first_place_ = 0;
};

}  // namespace palomir::service::detail
