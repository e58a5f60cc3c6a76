#pragma once

// An import's files read ahead on a thread of their own: reading, hashing and
// reading the metadata of the next files overlap the recording of this one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "palomir/catalog/import_reading.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::catalog::detail {

class Prefetch {
  public:
    // `candidates` outlive the object and do not change while it lives.
    explicit Prefetch(const std::vector<ImportCandidate>& candidates) : candidates_(candidates) {}
    // Waits for the file being read, if any; the rest is left unread.
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // Queues the candidate at `index` for reading; the thread starts with the
    // first one.
    void ask(std::size_t index);

    // The candidate's preparation, once its reading has ended; nothing when it
    // was never asked for or not yet begun (it is then never read here). A
    // preparation whose file changed or went since its listing is dropped:
    // the caller reads the file as it is now.
    std::optional<Result<PreparedPhoto>> take(std::size_t index);

    // Drops what was read for candidates before `index`.
    void forget_below(std::size_t index);

  private:
    void work();

    const std::vector<ImportCandidate>& candidates_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> asked_;
    std::optional<std::size_t> reading_;
    std::map<std::size_t, Result<PreparedPhoto>> ready_;
    bool stopping_ = false;
    std::thread worker_;
    // Used by the thread only.
    PageAlignedBuffer buffer_;
};

}  // namespace palomir::catalog::detail
