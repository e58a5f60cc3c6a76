/*
 * Answers the calls to list, read and cancel jobs by joining two sources: the rows kept in the
 * open catalog and the live status held by the job runner. A call turns the id text into a record
 * id, reads the row, and takes the live status instead while the job is queued or running. The
 * free functions convert in both directions, from a status or item result to a client message or
 * to a catalog row. Errors are stored in rows as JSON text and parsed again when a row is
 * answered.
 */
#include "palomir/service/job_service.hpp"

#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/json_util.h>

#include <charconv>
#include <chrono>
#include <optional>

#include "job_times.hpp"
#include "palomir/v1/job_service.pb.h"
#include "palomir/wire/api_error.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

// The Part sets no bound on a page; a page of a whole long history would be
// read at once and fail to serialize, so larger pages are refused (a clamp
// would hide the rest from a client that stops at a short page).
constexpr std::uint32_t k_most_jobs = 10'000;
// The refusal texts in list_jobs and get_job_items spell these two bounds out as digits, so a
// changed bound needs its text changed too.
constexpr std::uint32_t k_most_items = 100'000;

// Rounded down to whole seconds, also before the epoch.
google::protobuf::Timestamp timestamp_of(std::int64_t nanoseconds) {
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder,
    // while a Timestamp needs nanos from 0 to 999,999,999. For -1 the division gives 0 seconds and
    // -1 nanos, and the correction makes that -1 seconds and 999,999,999 nanos.
    std::int64_t seconds = nanoseconds / 1'000'000'000;
    std::int64_t nanos = nanoseconds % 1'000'000'000;
    if (nanos < 0) {
        seconds -= 1;
        nanos += 1'000'000'000;
    }
    google::protobuf::Timestamp timestamp;
    timestamp.set_seconds(seconds);
    timestamp.set_nanos(static_cast<std::int32_t>(nanos));
    return timestamp;
}

// No error becomes the empty string, which the readers of a row test for before they parse;
// error_from_json reads the other texts back.
std::string error_text(const std::optional<Error>& error) {
    return error.has_value() ? wire::error_json(*error) : std::string();
}

// A job id: wholly a signed 64-bit decimal number of at least 1.
std::optional<catalog::JobRecordId> job_id_of(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so the end must be compared as
    // well: "12a" parses as 12 but stops early and is refused. A leading space or plus sign, a
    // number past 64 bits, "0" and "-3" are refused too, while "007" is read as 7.
    if (text.empty() || error != std::errc() || stop != end || value < 1) {
        return std::nullopt;
    }
    return catalog::JobRecordId(value);
}

Error page_refused(std::string reason) {
    return invalid_argument("limit", std::move(reason), "the request cannot be carried out");
}

}  // namespace

// Malformed ids, ids without a row and lookups by id while no catalog is open all get this same
// answer, with the id repeated as the client sent it.
Error no_such_job(std::string_view id) {
    return Error(ErrorCode::not_found, "the catalog has no such job")
        .with_detail("entity", "job")
        .with_detail("id", std::string(id));
}

Result<v1::Error> error_from_json(std::string_view text) {
    v1::Error error;
    google::protobuf::util::JsonParseOptions options;
    // A field this build does not know is skipped, so it does not make a stored error unreadable.
    options.ignore_unknown_fields = true;
    options.case_insensitive_enum_parsing = false;
    const auto parsed = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(text.data(), text.size()), &error, options);
    if (!parsed.ok()) {
        // The text comes from the catalog and not from the client, so a failed parse is an
        // internal error, not an invalid argument.
        return Error(ErrorCode::internal, "the catalog records an error it cannot read")
            .with_detail("reason", std::string(parsed.message()));
    }
    return error;
}

v1::Job job_message(const jobs::JobStatus& status) {
    v1::Job job;
    job.set_job_id(status.job_id);
    job.set_type(status.type);
    // The wire enum runs one ahead of the runner's, so 0 becomes 1. The cast relies on both
    // listing their states in the same order; a state inserted in only one of them would shift the
    // answers without a compile error.
    job.set_state(static_cast<v1::JobState>(static_cast<int>(status.state) + 1));
    job.set_phase(status.phase);
    job.set_done(status.done);
    job.set_total(status.total);
    job.set_succeeded(status.succeeded);
    job.set_failed(status.failed);
    job.set_skipped(status.skipped);
    job.set_cancelled(status.cancelled);
    if (status.failure.has_value()) *job.mutable_failure() = wire::error_message(*status.failure);
    *job.mutable_submitted_at() = timestamp_of(nanoseconds_of(status.submitted_at));
    // A time not yet reached stays unset in the message, so a client can tell it from a time at
    // the epoch.
    if (status.started_at.has_value()) {
        *job.mutable_started_at() = timestamp_of(nanoseconds_of(*status.started_at));
    }
    if (status.finished_at.has_value()) {
        *job.mutable_finished_at() = timestamp_of(nanoseconds_of(*status.finished_at));
    }
    // These two fields exist only in a live status: job_record_from does not store them, so a
    // message built from a row leaves them at their defaults.
    job.set_item_progress(status.item_progress);
    job.set_current_item(status.current_item);
    return job;
}

v1::ItemResult item_result_message(const jobs::ItemResult& result) {
    v1::ItemResult message;
    message.set_item(result.item);
    // Shifted by one like the job state, with the same need for matching order.
    message.set_outcome(static_cast<v1::ItemOutcome>(static_cast<int>(result.outcome) + 1));
    if (result.error.has_value()) *message.mutable_error() = wire::error_message(*result.error);
    message.set_reason(result.reason);
    message.set_output(result.output);
    return message;
}

catalog::JobRecord job_record_from(catalog::JobRecordId id, const jobs::JobStatus& status) {
    catalog::JobRecord record;
    record.id = id;
    record.type = status.type;
    // Stored without the shift by one that the wire enum has; job_record_message adds it when the
    // row is read. These numbers persist in catalogs, so renumbering the runner's states would
    // change the meaning of existing rows.
    record.state = static_cast<catalog::JobRecordState>(status.state);
    record.phase = status.phase;
    record.done = status.done;
    record.total = status.total;
    record.succeeded = status.succeeded;
    record.failed = status.failed;
    record.skipped = status.skipped;
    record.cancelled = status.cancelled;
    record.failure = error_text(status.failure);
    record.submitted_at = nanoseconds_of(status.submitted_at);
    if (status.started_at.has_value()) record.started_at = nanoseconds_of(*status.started_at);
    if (status.finished_at.has_value()) record.finished_at = nanoseconds_of(*status.finished_at);
    return record;
}

std::vector<catalog::JobItemRecord> job_item_records_from(std::span<const jobs::ItemResult> items) {
    std::vector<catalog::JobItemRecord> rows;
    rows.reserve(items.size());
    for (const jobs::ItemResult& item : items) {
        // The fields are filled by position, so this order must follow the declaration of
        // JobItemRecord; two swapped fields of one type would still compile.
        rows.push_back(catalog::JobItemRecord{item.item,
                                              static_cast<catalog::JobItemOutcome>(item.outcome),
                                              error_text(item.error), item.reason, item.output});
    }
    return rows;
}

JobService::JobService(jobs::JobRunner& runner, CatalogService& catalogs)
    : runner_(runner), catalogs_(catalogs) {}

// Prefers the runner's status only while the job is queued or running. Once it has ended, or when
// the runner no longer knows it, the stored row answers.
Result<v1::Job> JobService::job_record_message(const catalog::JobRecord& record) {
    if (const std::optional<jobs::JobId> live = catalogs_.job_of(record.id); live.has_value()) {
        const std::optional<jobs::JobStatus> status = runner_.status(*live);
        if (status.has_value() &&
            (status->state == jobs::JobState::queued || status->state == jobs::JobState::running)) {
            return job_message(*status);
        }
    }
    v1::Job job;
    job.set_job_id(record.id.text());
    job.set_type(record.type);
    const int state = static_cast<int>(record.state);
    // Stored states 0 to 4 become 1 to 5; a larger number is answered as queued, so no value
    // outside the wire enum is sent.
    job.set_state(state <= 4 ? static_cast<v1::JobState>(state + 1) : v1::JOB_STATE_QUEUED);
    job.set_phase(record.phase);
    job.set_done(record.done);
    job.set_total(record.total);
    job.set_succeeded(record.succeeded);
    job.set_failed(record.failed);
    job.set_skipped(record.skipped);
    job.set_cancelled(record.cancelled);
    if (!record.failure.empty()) {
        // A failure text that cannot be parsed fails the whole message, and through list_jobs the
        // whole page.
        Result<v1::Error> failure = error_from_json(record.failure);
        if (!failure.ok()) return failure.error();
        *job.mutable_failure() = std::move(failure).value();
    }
    *job.mutable_submitted_at() = timestamp_of(record.submitted_at);
    if (record.started_at.has_value()) *job.mutable_started_at() = timestamp_of(*record.started_at);
    if (record.finished_at.has_value()) {
        *job.mutable_finished_at() = timestamp_of(*record.finished_at);
    }
    return job;
}

Result<v1::ListJobsResponse> JobService::list_jobs(const v1::ListJobsRequest& request) {
    // A limit left out of the request arrives as 0 and is refused; no default page size is put in
    // its place.
    if (request.limit() == 0) return page_refused("a page holds at least one job");
    if (request.limit() > k_most_jobs) return page_refused("a page holds at most 10000 jobs");
    std::optional<catalog::JobRecordId> before;
    if (!request.before_job_id().empty()) {
        // An empty id means no bound. Text that is no job id is refused here, before the catalog
        // is looked at.
        before = job_id_of(request.before_job_id());
        if (!before.has_value()) return no_such_job(request.before_job_id());
    }
    v1::ListJobsResponse response;
    catalog::Catalog* catalog = catalogs_.current_catalog();
    // With no catalog open the list is empty and the call succeeds, unlike the calls that name a
    // job, which answer not found.
    if (catalog == nullptr) return response;
    Result<std::vector<catalog::JobRecord>> rows =
        catalog::job_records(*catalog, before, request.limit());
    if (!rows.ok()) return rows.error();
    for (const catalog::JobRecord& row : rows.value()) {
        Result<v1::Job> job = job_record_message(row);
        if (!job.ok()) return job.error();
        *response.add_jobs() = std::move(job).value();
    }
    return response;
}

Result<catalog::JobRecord> JobService::recorded_job(const std::string& text) {
    const std::optional<catalog::JobRecordId> id = job_id_of(text);
    catalog::Catalog* catalog = catalogs_.current_catalog();
    if (!id.has_value() || catalog == nullptr) return no_such_job(text);
    Result<std::optional<catalog::JobRecord>> row = catalog::job_record(*catalog, *id);
    if (!row.ok()) return row.error();
    if (!row.value().has_value()) return no_such_job(text);
    return *std::move(row).value();
}

Result<v1::GetJobResponse> JobService::get_job(const v1::GetJobRequest& request) {
    Result<catalog::JobRecord> row = recorded_job(request.job_id());
    if (!row.ok()) return row.error();
    Result<v1::Job> job = job_record_message(row.value());
    if (!job.ok()) return job.error();
    v1::GetJobResponse response;
    *response.mutable_job() = std::move(job).value();
    return response;
}

Result<v1::GetJobItemsResponse> JobService::get_job_items(const v1::GetJobItemsRequest& request) {
    if (request.limit() == 0) return page_refused("a page holds at least one item");
    if (request.limit() > k_most_items) return page_refused("a page holds at most 100000 items");
    // The id is checked here without recorded_job, because the item query reports a missing job
    // itself and a separate read of the job's row is not needed.
    const std::optional<catalog::JobRecordId> id = job_id_of(request.job_id());
    catalog::Catalog* catalog = catalogs_.current_catalog();
    if (!id.has_value() || catalog == nullptr) return no_such_job(request.job_id());
    Result<std::vector<catalog::JobItemRecord>> rows =
        catalog::job_item_records(*catalog, *id, request.offset(), request.limit());
    if (!rows.ok()) {
        // The catalog's own not-found error is replaced, so that a missing job reads the same from
        // every call that names one.
        if (rows.error().code() == ErrorCode::not_found) return no_such_job(request.job_id());
        return rows.error();
    }
    v1::GetJobItemsResponse response;
    for (const catalog::JobItemRecord& row : rows.value()) {
        v1::ItemResult& item = *response.add_items();
        item.set_item(row.item);
        const int outcome = static_cast<int>(row.outcome);
        // Stored outcomes 0 to 3 become 1 to 4; a larger number is answered as succeeded.
        item.set_outcome(outcome <= 3 ? static_cast<v1::ItemOutcome>(outcome + 1)
                                      : v1::ITEM_OUTCOME_SUCCEEDED);
        if (!row.error.empty()) {
            Result<v1::Error> error = error_from_json(row.error);
            if (!error.ok()) return error.error();
            *item.mutable_error() = std::move(error).value();
        }
        item.set_reason(row.reason);
        item.set_output(row.output);
    }
    return response;
}

Result<v1::CancelJobResponse> JobService::cancel_job(const v1::CancelJobRequest& request) {
    // The row is read first, so an unknown job is an error, while a recorded job that is no longer
    // live is a successful answer with cancelled false.
    Result<catalog::JobRecord> row = recorded_job(request.job_id());
    if (!row.ok()) return row.error();
    v1::CancelJobResponse response;
    const std::optional<jobs::JobId> live = catalogs_.job_of(row.value().id);
    // The test for a live id must come first, since it guards the dereference; otherwise the
    // answer is what the runner's cancel returns.
    response.set_cancelled(live.has_value() && runner_.cancel(*live));
    return response;
}

}  // namespace palomir::service::detail
