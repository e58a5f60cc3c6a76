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
#include <filesystem>
#include <mutex>
#include <vector>

#include "palomir/foundation/hash.hpp"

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
    // One place in the noting order. A note is known by the 128-bit hash of
    // its path's normal form rather than by its text, and the notes lie in
    // two tables that grow by doubling: a job of ten thousand exports holds
    // ten thousand notes of a few bytes each and makes no small allocation a
    // note among its short-lived ones. Two paths of one hash would count as
    // one; at this width that is never met.
    struct Place {
        Hash128 key;
        // When it was last noted; k_taken once taken.
        Clock::time_point time;
    };
    static constexpr Clock::time_point k_taken = Clock::time_point::min();
    static constexpr std::uint32_t k_empty = UINT32_MAX;

    // Drops entries from the oldest on while they are too old or too many.
    // Stops at the first entry still alive: a refreshed oldest entry holds
    // back older ones behind it until it goes.
    void prune(Clock::time_point now);
    // Drops the places of taken notes once they outnumber the notes held, so
    // that notes taken behind a long-lived oldest one do not pile up.
    void compact();

    // The place of the held note `key` in `ring_`, or k_empty.
    std::uint32_t find(const Hash128& key) const;
    // The slot of `index_` that holds `key`, or the empty slot that ends its
    // run. Contract: `index_` has an empty slot.
    std::size_t slot_of(const Hash128& key) const;
    // Appends a held note at the end of the noting order.
    void append(const Hash128& key, Clock::time_point now);
    // Takes the held note `key` out of `index_`; its place stays.
    void unindex(const Hash128& key);
    // Lays the held notes out again, oldest first, in a ring of `capacity`
    // places (a power of two above the notes held), without the places of
    // taken ones, and indexes them afresh.
    void rebuild(std::size_t capacity);

    mutable std::mutex mutex_;
    // The noting order: `count_` places from `first_` on, wrapping around;
    // its size is a power of two (or 0).
    std::vector<Place> ring_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // Open addressing by the key's low word, linear probing: the places in
    // `ring_` of the held notes, k_empty elsewhere; at most half full.
    std::vector<std::uint32_t> index_;
    std::size_t held_ = 0;
};

}  // namespace palomir::service::detail
