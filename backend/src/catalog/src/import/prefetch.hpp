#pragma once

// An import's files read ahead on a thread of their own: reading, hashing and
// reading the metadata of the next files, and for an import with copies their
// copies made and checked in unnamed files, overlap the recording of this one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/catalog/import_destination.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::catalog::detail {

// What was read ahead for one candidate.
struct ReadAhead {
    Result<PreparedPhoto> preparation;
    // Its copy, when one was asked for and could be made.
    std::optional<UnnamedCopy> copy;
};

class Prefetch {
  public:
    // Makes the checked copy of a prepared candidate, reading it back into the
    // buffer given; nothing when it cannot be made ahead. Called on the
    // thread of the object.
    using CopyAhead = std::function<std::optional<UnnamedCopy>(
        const ImportCandidate&, const PreparedPhoto&, PageAlignedBuffer&)>;

    // `candidates` outlive the object and do not change while it lives;
    // `copy_ahead` may be empty when nothing is copied.
    explicit Prefetch(const std::vector<ImportCandidate>& candidates, CopyAhead copy_ahead = {})
        : candidates_(candidates), copy_ahead_(std::move(copy_ahead)) {}
    // Waits for the file being read, if any; the rest is left unread.
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // Queues the candidate at `index` for reading, and for copying too when
    // `copy` is set; the thread starts with the first one.
    void ask(std::size_t index, bool copy);

    // The candidate's preparation and copy, once its reading has ended;
    // nothing when it was never asked for or not yet begun (it is then never
    // read here). What was read of a file that changed or went since its
    // listing is dropped: the caller reads the file as it is now.
    std::optional<ReadAhead> take(std::size_t index);

    // Drops what was read for candidates before `index`.
    void forget_below(std::size_t index);

  private:
    void work();

    const std::vector<ImportCandidate>& candidates_;
    const CopyAhead copy_ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Indices, each with whether its copy is wanted.
    std::deque<std::pair<std::size_t, bool>> asked_;
    std::optional<std::size_t> reading_;
    std::map<std::size_t, ReadAhead> ready_;
    bool stopping_ = false;
    std::thread worker_;
    // Used by the thread only.
    PageAlignedBuffer buffer_;
};

}  // namespace palomir::catalog::detail
