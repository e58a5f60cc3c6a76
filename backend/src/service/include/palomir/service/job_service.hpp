#pragma once

// The job methods: the catalog's recorded jobs, newest first, a job with the
// runner's live state while it still runs, a job's item results page by page,
// and cancelling a job through the runner; and the conversions between the
// runner's statuses, the catalog's rows and the wire messages.
//
// Threads: the service's operations run on the host thread; the conversions
// are pure and also run on the runner's notification thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/job_records.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/catalog_service.hpp"

namespace palomir::v1 {
class CancelJobRequest;
class CancelJobResponse;
class Error;
class GetJobItemsRequest;
class GetJobItemsResponse;
class GetJobRequest;
class GetJobResponse;
class ItemResult;
class Job;
class ListJobsRequest;
class ListJobsResponse;
}  // namespace palomir::v1

namespace palomir::service::detail {

class JobService {
  public:
    JobService(jobs::JobRunner& runner, CatalogService& catalogs);

    // Newest first, below `before_job_id`; empty without an open catalog.
    // Errors: INVALID_ARGUMENT "limit" for 0 or above 10000; no_such_job for a
    // malformed starting id; INTERNAL for a stored failure that does not read.
    Result<v1::ListJobsResponse> list_jobs(const v1::ListJobsRequest& request);
    Result<v1::GetJobResponse> get_job(const v1::GetJobRequest& request);
    // Errors: INVALID_ARGUMENT "limit" for 0 or above 100000; no_such_job.
    Result<v1::GetJobItemsResponse> get_job_items(const v1::GetJobItemsRequest& request);
    // Whether the runner was asked to stop the job (false once it has ended).
    Result<v1::CancelJobResponse> cancel_job(const v1::CancelJobRequest& request);

    // The row as the wire shows it, from the runner's live status while the
    // job is queued or running.
    Result<v1::Job> job_record_message(const catalog::JobRecord& record);

  private:
    // The row of a job id text. Errors: no_such_job for a malformed id, no
    // open catalog or no row; the catalog's.
    Result<catalog::JobRecord> recorded_job(const std::string& text);

    jobs::JobRunner& runner_;
    CatalogService& catalogs_;
};

v1::Job job_message(const jobs::JobStatus& status);
v1::ItemResult item_result_message(const jobs::ItemResult& result);
catalog::JobRecord job_record_from(catalog::JobRecordId id, const jobs::JobStatus& status);
std::vector<catalog::JobItemRecord> job_item_records_from(std::span<const jobs::ItemResult> items);

// NOT_FOUND "the catalog has no such job" (entity "job", id as given).
Error no_such_job(std::string_view id);
// A stored error text read back. Errors: INTERNAL "the catalog records an
// error it cannot read" (detail "reason").
Result<v1::Error> error_from_json(std::string_view text);

}  // namespace palomir::service::detail
