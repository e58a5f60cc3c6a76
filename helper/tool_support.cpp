/*
 * Holds the steps that tools build on: calls to the host, reading of arguments, and following a
 * job by repeated reads. The calls pass on the context's cancel flag, so a cancellation interrupts
 * both a waiting call and the pause between two reads. Failures travel back as error results, and
 * a job that failed becomes one only through ended_without_failure.
 */
#include "tool_support.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "palomir/v1/edit_service.pb.h"

namespace palomir::helper::detail {
namespace {

// The pause between two reads of a job; the time a read takes comes on top.
constexpr std::chrono::milliseconds k_poll_interval(150);

std::string_view state_word(v1::JobState state) {
    switch (state) {
        case v1::JOB_STATE_QUEUED: return "is queued";
        case v1::JOB_STATE_RUNNING: return "is running";
        case v1::JOB_STATE_SUCCEEDED: return "succeeded";
        case v1::JOB_STATE_FAILED: return "failed";
        case v1::JOB_STATE_CANCELLED: return "was cancelled";
        default: return "is in an unknown state";
    }
}

}  // namespace

Result<JsonObject> call_object(ToolContext& context, std::string_view method,
                               std::string_view params_json) {
    Result<std::string> result = context.catalog.call_json(method, params_json, &context.cancel);
    if (!result.ok()) return std::move(result).error();
    return read_object(std::move(result).value(), "result");
}

// The loop body is what sets the versions field, so an empty list gives a selector with nothing
// chosen. Duplicates are kept.
v1::AssetSelector versions_selector(const std::vector<std::string>& version_ids) {
    v1::AssetSelector selector;
    for (const std::string& id : version_ids) selector.mutable_versions()->add_version_ids(id);
    return selector;
}

Result<std::uint32_t> expected_revision(ToolContext& context, const Struct& arguments,
                                        const std::string& version_id) {
    // A given number is used without asking the host, so it is not compared with the current
    // revision here.
    if (const std::optional<double> given = number_member(arguments, "expected_revision")) {
        return static_cast<std::uint32_t>(*given);
    }
    v1::GetDocumentRequest request;
    request.set_version_id(version_id);
    Result<v1::GetDocumentResponse> document =
        call<v1::GetDocumentResponse>(context, "palomir.v1.EditService/GetDocument", request);
    if (!document.ok()) return std::move(document).error();
    return document->revision();
}

// If the flag is already set, on_cancel runs the callback at once and the wait ends immediately.
// The result comes from the flag itself, so a cancellation that coincides with the timeout still
// gives false.
bool pause(ToolContext& context, std::chrono::milliseconds length) {
    std::mutex mutex;
    std::condition_variable woken;
    bool cancelled = false;
    context.cancel.on_cancel([&] {
        std::lock_guard lock(mutex);
        cancelled = true;
        woken.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        woken.wait_for(lock, length, [&] { return cancelled; });
    }
    context.cancel.on_cancel({});
    return !context.cancel.cancelled();
}

bool job_ended(const v1::Job& job) {
    return job.state() == v1::JOB_STATE_SUCCEEDED || job.state() == v1::JOB_STATE_FAILED ||
           job.state() == v1::JOB_STATE_CANCELLED;
}

// Parts with a zero count are left out. A failed export job 12 with total 3, done 2, failed 1 and
// the message "disk full" reads "export job 12 failed: 2 of 3 done, 1 failed (disk full)".
std::string job_sentence(const v1::Job& job) {
    std::string sentence =
        fmt::format("{} job {} {}", job.type(), job.job_id(), state_word(job.state()));
    if (job.total() > 0) sentence += fmt::format(": {} of {} done", job.done(), job.total());
    if (job.failed() > 0) sentence += fmt::format(", {} failed", job.failed());
    if (job.skipped() > 0) sentence += fmt::format(", {} skipped", job.skipped());
    if (job.state() == v1::JOB_STATE_FAILED && !job.failure().message().empty()) {
        sentence += " (" + job.failure().message() + ")";
    }
    return sentence;
}

// Reads the job at least once, even with a zero limit. Reaching the limit is no error: the job
// comes back still queued or running, so callers need job_ended to tell the cases apart.
Result<v1::Job> follow_job(ToolContext& context, const std::string& job_id,
                           std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    v1::GetJobRequest request;
    request.set_job_id(job_id);
    for (;;) {
        Result<v1::GetJobResponse> read =
            call<v1::GetJobResponse>(context, "palomir.v1.JobService/GetJob", request);
        if (!read.ok()) return std::move(read).error();
        const v1::Job& job = read->job();
        // Adds the current item's share to the finished ones: 2 done and an item progress of 0.5
        // report 2.5.
        const double done = static_cast<double>(job.done()) + job.item_progress();
        context.progress(done, static_cast<double>(job.total()), job_sentence(job));
        if (job_ended(job) || std::chrono::steady_clock::now() >= until) return job;
        if (!pause(context, k_poll_interval)) {
            return Error(ErrorCode::cancelled, "the call was cancelled");
        }
    }
}

// Only the failed state turns into an error. A cancelled or still running job passes through as a
// value, and an error from reading the job is returned unchanged.
Result<v1::Job> ended_without_failure(Result<v1::Job> job) {
    if (!job.ok()) return job;
    if (job->state() == v1::JOB_STATE_FAILED) {
        Error failure(ErrorCode::internal, job_sentence(*job));
        failure.with_detail("job_id", job->job_id());
        return failure;
    }
    return job;
}

}  // namespace palomir::helper::detail

namespace palomir::helper::detail {

Result<std::vector<v1::Operation>> operations_argument(const Struct& arguments) {
    std::vector<v1::Operation> operations;
    const Value* given = member(arguments, "operations");
    // A missing argument and one that is not a list both give an empty list, not an error.
    if (given == nullptr || given->kind_case() != Value::kListValue) return operations;
    for (int index = 0; index < given->list_value().values_size(); ++index) {
        v1::Operation operation;
        // Names the element for the conversion's messages, such as "operations[2]" for the third.
        // The first element that cannot be read ends the whole call.
        const std::string word = fmt::format("operations[{}]", index);
        if (Status read = wire::json_to_message(print_json(given->list_value().values(index)),
                                                operation, word);
            !read.ok()) {
            return std::move(read).error();
        }
        operations.push_back(std::move(operation));
    }
    return operations;
}

}  // namespace palomir::helper::detail
