#pragma once

// The catalog's record of the jobs a host runs on it: one row per job with its
// type, state, phase, counts, failure and times (nanoseconds since the epoch),
// and the result of each item under a sequence number counted from 0 without
// gaps. What an import or a batch did stays known after its host stopped.
//
// Free functions on the caller's catalog handle and thread. An update writes
// the row and appends its items in one write transaction, reading the next
// sequence number inside it, so two updates of one job never number two items
// alike, whichever handles they come from. Item rows change only when their
// job is deleted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// Stored as "queued", "running", "succeeded", "failed" and "cancelled".
enum class JobRecordState : std::uint8_t {
    queued = 0,
    running = 1,
    succeeded = 2,
    failed = 3,
    cancelled = 4,
};

// Stored as "succeeded", "failed", "skipped" and "cancelled".
enum class JobItemOutcome : std::uint8_t {
    succeeded = 0,
    failed = 1,
    skipped = 2,
    cancelled = 3,
};

struct JobRecord {
    JobRecordId id{};
    std::string type{};  // such as "import"; never empty; written once
    JobRecordState state = JobRecordState::queued;
    std::string phase{};  // empty when the job says nothing
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 while the job does not know
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    std::uint64_t cancelled = 0;
    std::string failure{};  // proto3 JSON of the error; empty (stored NULL) for none
    std::int64_t submitted_at = 0;
    std::optional<std::int64_t> started_at{};
    std::optional<std::int64_t> finished_at{};

    friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

struct JobItemRecord {
    std::string item{};  // what the item is, as the job names it
    JobItemOutcome outcome = JobItemOutcome::succeeded;
    std::string error{};   // proto3 JSON of the error; empty (stored NULL) for none
    std::string reason{};  // a stable key of why it was skipped; else empty
    std::string output{};  // what the item produced; empty for nothing

    friend bool operator==(const JobItemRecord&, const JobItemRecord&) = default;
};

// A queued job without phase, counts or times but its submission time.
// INVALID_ARGUMENT (argument "type") for an empty type.
Result<JobRecord> create_job_record(Catalog& catalog, std::string_view type,
                                    std::int64_t submitted_at);

// Stores everything of `record` but its type and submission time, and appends
// `items` under the next sequence numbers; all or nothing. NOT_FOUND (entity
// "job") when no job has the record's id.
Status update_job_record(Catalog& catalog, const JobRecord& record,
                         std::span<const JobItemRecord> items);

// At most `limit` jobs older than `before` (every job without it), newest
// first; the id of a page's last job as `before` gives the next older page.
Result<std::vector<JobRecord>> job_records(Catalog& catalog, std::optional<JobRecordId> before,
                                           std::uint32_t limit);

// Nothing when no job has the id.
Result<std::optional<JobRecord>> job_record(Catalog& catalog, JobRecordId id);

// At most `limit` items of the job from sequence number `first` on, in order.
// NOT_FOUND (entity "job") for an unknown job.
Result<std::vector<JobItemRecord>> job_item_records(Catalog& catalog, JobRecordId id,
                                                    std::uint64_t first, std::uint32_t limit);

// Marks every queued or running job failed with `failure` and `finished_at`:
// what an earlier host left unfinished when it stopped. Returns how many.
Result<std::int64_t> fail_unfinished_jobs(Catalog& catalog, std::string_view failure,
                                          std::int64_t finished_at);

// Deletes the jobs that finished before `cut_off`, with their items, after
// clearing the history's links to them. Returns how many jobs went.
Result<std::int64_t> forget_old_jobs(Catalog& catalog, std::int64_t cut_off);

namespace detail {

// The job of the row the statement is on (the job columns, in order). A state
// text the catalog does not know fails with unknown_value_error.
Result<JobRecord> read_job_record(const Statement& statement);

}  // namespace detail

}  // namespace palomir::catalog
