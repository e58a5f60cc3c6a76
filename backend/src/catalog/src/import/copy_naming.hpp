#pragma once

// The naming of a photo's copies made ahead, on a thread of its own, while the
// import thread records the photo at the names predicted for them.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/catalog/import_destination.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/foundation/pending_durability.hpp"

namespace palomir::catalog::detail {

// A photo's copies made ahead (one for each file, in `folder`), and the plan
// predicted for them.
struct NamingJob {
    std::filesystem::path folder;
    std::vector<std::pair<std::filesystem::path, Hash128>> files;
    std::vector<CopyPlan> predicted;
    std::vector<UnnamedCopy> made_ahead;
};

// How a job's copies were named.
struct Naming {
    bool as_predicted = false;
    Status named;  // of naming them, when as predicted
    // When planned otherwise: the plan made, and the copies made ahead, left
    // unnamed.
    std::vector<CopyPlan> plan;
    std::vector<UnnamedCopy> unused;
};

// One job at a time: its owner hands over the next only after waiting for the
// last, and uses the durability given only while no job is under way.
class CopyNaming {
  public:
    // Named copies, with their folders up to `destination`, become pending in
    // `durability`. Both outlive the object.
    CopyNaming(PendingDurability& durability, const std::filesystem::path& destination)
        : durability_(durability), destination_(destination) {}
    // Waits for the job under way, if any.
    ~CopyNaming();
    CopyNaming(const CopyNaming&) = delete;
    CopyNaming& operator=(const CopyNaming&) = delete;

    // The next job, filled in place by the owner between jobs: what it holds
    // is made and freed on the owner's thread, since memory freed on another
    // thread than the one it came from waits for that thread's allocations.
    NamingJob& job() { return job_; }

    // Plans the job's copies, as they stand now, and names them when the plan
    // is the one predicted. The thread starts with the first job.
    void start();

    // The naming of the job started last, once it has ended.
    Naming wait();

  private:
    void work();
    Naming name();

    PendingDurability& durability_;
    const std::filesystem::path& destination_;
    NamingJob job_;
    PageAlignedBuffer buffer_;  // the thread's

    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable ended_;
    bool pending_ = false;
    std::optional<Naming> ended_naming_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace palomir::catalog::detail
