/*
 * Runs the catalog's long work as recorded jobs, and reads the identifiers and selectors that say
 * which versions are meant. start_version_job wraps a task per version into one piece of work;
 * start_job writes a row for it and submits it to the runner with the observer from row_writer,
 * which keeps the row up to date. Jobs use catalog handles of their own and hand commits, events
 * and the removal from running_jobs_ to the service through post_. Each of those callbacks
 * compares the generation taken at the start with generation_ and does nothing if they differ.
 */
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <utility>

#include "jobs/job_times.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/job_records.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/job_service.hpp"
#include "palomir/service/query_message.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "version_items.hpp"

namespace palomir::service::detail {
namespace {

// Only changes the type of the ids. Their values have already been checked by parse_version_ids.
std::vector<catalog::VersionId> versions_of(const std::vector<std::int64_t>& ids) {
    std::vector<catalog::VersionId> versions;
    versions.reserve(ids.size());
    for (const std::int64_t id : ids) versions.emplace_back(id);
    return versions;
}

}  // namespace

// The minus sign makes SQLite read the number as KiB, so the cache holds about 256 KiB; a plain
// 256 would mean that many pages.
Status use_small_page_cache(catalog::Catalog& catalog) {
    // In KiB. A setting of this connection alone, which needs no write lock.
    return catalog.connection().execute_unlocked("PRAGMA cache_size = -256");
}

// Accepts only a whole text that is a positive decimal number fitting 64 bits. "42" gives 42,
// while an empty text, "0", "-5", "+42", " 42" and a number too large all give nothing.
std::optional<std::int64_t> version_id_of(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars is content with a leading number: for "42a" it reports no error and stops at the
    // "a". Comparing stop with end is what refuses such a text.
    if (text.empty() || error != std::errc() || stop != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// One bad identifier refuses the whole list, and the error names the request's field through
// argument. Order and repeated ids are kept, and an empty list is valid.
Result<std::vector<std::int64_t>> parse_version_ids(
    const google::protobuf::RepeatedPtrField<std::string>& texts, std::string_view argument) {
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(texts.size()));
    for (const std::string& text : texts) {
        const std::optional<std::int64_t> id = version_id_of(text);
        if (!id.has_value()) {
            return invalid_argument(std::string(argument),
                                    "it holds an identifier that is no version's",
                                    "an argument is not valid");
        }
        ids.push_back(*id);
    }
    return ids;
}

// Checks a selector and gives it the catalog's form without looking up which versions it covers;
// that happens when the selection is used, for example in selected_version_ids.
Result<catalog::Selection> selection_of(catalog::Catalog& catalog,
                                        const v1::AssetSelector& selector) {
    switch (selector.selection_case()) {
        // An explicit list with no ids passes as an empty selection. It is not the same as a
        // selector with nothing set, which is refused at the end.
        case v1::AssetSelector::kVersions: {
            Result<std::vector<std::int64_t>> ids =
                parse_version_ids(selector.versions().version_ids(), "versions");
            if (!ids.ok()) return ids.error();
            return catalog::Selection(catalog::ExplicitSelection{versions_of(ids.value())});
        }
        // The exclusions travel with the query, so a client can mean everything a query matches
        // but a few versions without listing the rest.
        case v1::AssetSelector::kQuery: {
            Result<catalog::Query> query = query_from_message(catalog, selector.query().query());
            if (!query.ok()) return query.error();
            Result<std::vector<std::int64_t>> excluded =
                parse_version_ids(selector.query().excluded_version_ids(), "excluded_version_ids");
            if (!excluded.ok()) return excluded.error();
            return catalog::Selection(
                catalog::QuerySelection{std::move(query).value(), versions_of(excluded.value())});
        }
        case v1::AssetSelector::kRange: {
            const v1::RangeSelection& range = selector.range();
            Result<catalog::Query> query = query_from_message(catalog, range.query());
            if (!query.ok()) return query.error();
            const std::optional<std::int64_t> first = version_id_of(range.first_version_id());
            const std::optional<std::int64_t> last = version_id_of(range.last_version_id());
            // Both ends must be well-formed identifiers. Whether they belong to the query's
            // result, and which comes first, is not checked here.
            if (!first.has_value() || !last.has_value()) {
                return invalid_argument("range", "its ends are no identifiers of versions",
                                        "an argument is not valid");
            }
            Result<std::vector<std::int64_t>> excluded =
                parse_version_ids(range.excluded_version_ids(), "excluded_version_ids");
            if (!excluded.ok()) return excluded.error();
            return catalog::Selection(
                catalog::RangeSelection{std::move(query).value(), catalog::VersionId(*first),
                                        catalog::VersionId(*last), versions_of(excluded.value())});
        }
        // Leaves the switch for the shared refusal below, so a selector with nothing set is never
        // taken to mean all versions.
        case v1::AssetSelector::SELECTION_NOT_SET:
            break;
    }
    return invalid_argument("selector", "it names no versions", "an argument is not valid");
}

// The same as selection_of, but for the catalog that is open now; without one the error of
// require_catalog is returned.
Result<catalog::Selection> CatalogService::resolve_selector(const v1::AssetSelector& selector) {
    Result<catalog::Catalog*> catalog = require_catalog();
    if (!catalog.ok()) {
        return catalog.error();
    }
    return selection_of(*catalog.value(), selector);
}

// Makes the observer that copies a job's progress into its row. It dereferences catalog_
// unchecked, so a catalog must be open, which start_job makes sure of before calling.
Result<jobs::JobObserver> CatalogService::row_writer(catalog::JobRecordId job) {
    Result<catalog::Catalog> handle = catalog_->reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    // The rows of a job's items are written once and not read back here: the
    // usual page cache would keep every page of them, growing with the job.
    if (Status small = use_small_page_cache(handle.value()); !small.ok()) {
        return small.error();
    }
    // Shared so that the handle lives as long as the observer that writes through it, even after
    // this method has returned.
    auto rows = std::make_shared<catalog::Catalog>(std::move(handle).value());
    const std::uint64_t generation = generation_;
    return jobs::JobObserver(
        [this, rows, job, generation](const jobs::JobStatus& status,
                                      std::span<const jobs::ItemResult> items) {
            // The job's status and the items passed with it are written in one call. If that
            // fails, the failure is logged and the job itself goes on.
            const std::vector<catalog::JobItemRecord> item_rows = job_item_records_from(items);
            if (Status written =
                    catalog::update_job_record(*rows, job_record_from(job, status), item_rows);
                !written.ok()) {
                log::write(log::Category::host, log::Level::error,
                           fmt::format("recording job {} failed: {}", job.value(),
                                       describe_error(written.error())),
                           log::Privacy::private_data);
            }
            // After a final state the runner's job need not be found any more. The removal is
            // posted to the service, and the generation check keeps a job of an earlier catalog
            // from touching the entries of the current one.
            if (jobs::is_final(status.state)) {
                post_([this, job, generation] {
                    if (generation == generation_) {
                        running_jobs_.erase(job);
                    }
                });
            }
        });
}

// The order matters: the row comes first because its id goes to the observer and to make_work, and
// is returned as the job's public id. The observer comes next, so that it is in place when the
// runner gets the work.
Result<std::string> CatalogService::start_job(
    std::string type, const std::function<jobs::JobWork(catalog::JobRecordId)>& make_work) {
    PALOMIR_CHECK(catalog_.has_value(), "a job of a catalog starts while the catalog is open");
    const std::int64_t now = nanoseconds_of(jobs::WallClock::now());
    Result<catalog::JobRecord> row = catalog::create_job_record(*catalog_, type, now);
    if (!row.ok()) {
        return row.error();
    }
    const catalog::JobRecordId id = row.value().id;
    Result<jobs::JobObserver> observer = row_writer(id);
    if (!observer.ok()) {
        // The row stays queued; the next opening marks it failed.
        return observer.error();
    }
    std::string job_id = id.text();
    // The type is moved away only here, after the row has been created with it. make_work runs
    // before submit does, so the work already knows its row.
    const jobs::JobId runner_job = runner_.submit(
        jobs::JobSubmission{std::move(type), job_id, std::move(observer).value()}, make_work(id));
    // Links the row's id to the runner's own id, which is how job_of finds the job until the
    // observer has the entry removed.
    running_jobs_.emplace(id, runner_job);
    return job_id;
}

// For work that does not need its row's id. The lambda gives the work away through a reference, so
// it may be called only once and only during this call; the other overload keeps to both.
Result<std::string> CatalogService::start_job(std::string type, jobs::JobWork work) {
    return start_job(std::move(type), [&work](catalog::JobRecordId) { return std::move(work); });
}

// Runs a task over a list of versions as one job, with one item per version. Errors of a single
// version end up in its item and the loop goes on; only cancellation, a failed listing or a failed
// finishing step make the job itself return an error.
Result<std::string> CatalogService::start_version_job(VersionJob job) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    Result<catalog::Catalog> handle = open.value()->reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    // What the job keeps for its whole run. The work holds it by shared pointer, so handle and
    // callbacks outlive this method.
    struct Shared {
        catalog::Catalog catalog;
        VersionJob job;
    };
    auto shared = std::make_shared<Shared>(Shared{std::move(handle).value(), std::move(job)});
    const std::uint64_t generation = generation_;
    // Copied and not moved out of the job, which stays in use by the work.
    std::string type = shared->job.type;
    // The outer lambda is called once with the id of the new row and returns the real work, which
    // passes that id to the task in every step.
    return start_job(std::move(type), [this, shared, generation](catalog::JobRecordId row) {
        return jobs::JobWork([this, shared, generation, row](jobs::JobContext& context) -> Status {
            // Constructed first, so it runs after the items have settled.
            struct Ending {
                const std::function<void()>& ended;
                explicit Ending(const std::function<void()>& then) : ended(then) {}
                Ending(const Ending&) = delete;
                Ending& operator=(const Ending&) = delete;
                // Being a destructor, this runs on every way out of the work: a failed listing, a
                // cancellation, an error of the finishing step and success.
                ~Ending() {
                    if (ended) ended();
                }
            } const ending(shared->job.ended);
            // The versions are listed when the job runs, not when it is requested, and through the
            // job's own handle.
            Result<std::vector<catalog::VersionId>> versions =
                shared->job.versions(shared->catalog);
            if (!versions.ok()) {
                return versions.error();
            }
            const std::vector<catalog::VersionId>& list = versions.value();
            context.set_total(list.size());
            const CancellationToken& cancellation = context.cancellation();
            // Called on the worker, or on the items' own thread for the rest
            // of a version's work.
            const auto item_of = [this, shared, generation, &cancellation](
                                     catalog::VersionId version,
                                     Result<VersionOutcome> outcome) -> jobs::ItemResult {
                if (!outcome.ok()) {
                    const Error& error = outcome.error();
                    // The item counts as cancelled only if the job was really asked to stop. The
                    // same error code without such a request is treated as a failure further down.
                    if (error.code() == ErrorCode::cancelled && cancellation.is_cancelled()) {
                        return jobs::ItemResult{version.text(), jobs::ItemOutcome::cancelled,
                                                std::nullopt, "", ""};
                    }
                    // A version whose revision has moved on is skipped and not failed, but its
                    // item still carries the error along with the reason.
                    const bool conflict = error.code() == ErrorCode::revision_conflict;
                    return jobs::ItemResult{
                        version.text(),
                        conflict ? jobs::ItemOutcome::skipped : jobs::ItemOutcome::failed, error,
                        conflict ? "revision_conflict" : "", ""};
                }
                // The commit is copied into the callback, since the outcome belongs to the job and
                // may be gone when the service gets to it.
                if (outcome.value().commit.has_value()) {
                    post_([this, generation, version, commit = *outcome.value().commit,
                           kind = shared->job.history_kind, attribution = shared->job.attribution] {
                        if (generation == generation_) {
                            report_commit_(version, commit, kind, attribution);
                        }
                    });
                }
                // A reason that is not empty is what marks a version as skipped, so a task must
                // leave it empty on success. It is read here because the return below moves it
                // away.
                const bool skipped = !outcome.value().reason.empty();
                return jobs::ItemResult{
                    version.text(),
                    skipped ? jobs::ItemOutcome::skipped : jobs::ItemOutcome::succeeded,
                    std::nullopt, std::move(outcome.value().reason),
                    std::move(outcome.value().output)};
            };
            VersionItems items(context);
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Looked at before each version is begun. With five versions and a stop noticed at
                // index 3, the last two get cancelled items, so the items still add up to the
                // total set above.
                if (cancellation.is_cancelled()) {
                    items.settle();
                    // Versions the loop did not reach end cancelled, unbegun.
                    for (std::size_t rest = i; rest < list.size(); ++rest) {
                        items.finish(jobs::ItemResult{
                            list[rest].text(), jobs::ItemOutcome::cancelled, std::nullopt, "", ""});
                    }
                    return Error(ErrorCode::cancelled, "the job was cancelled");
                }
                const catalog::VersionId version = list[i];
                items.begin(version.text());
                // The step refers to items and to the cancellation token, both of which end with
                // this run, so a task must not keep it any longer.
                const VersionStep step{row, i, cancellation,
                                       [&items](double progress) { items.progress(progress); }};
                // The task runs before the previous version has been settled, so it can overlap
                // the later part of that version's work.
                Result<VersionOutcome> outcome = shared->job.task(shared->catalog, version, step);
                // One version is finished at a time, in order.
                items.settle();
                // The task has left part of its work for later, and that part's result decides the
                // item. Its commit, reason and output are the ones reported; those in the first
                // outcome are not looked at.
                if (outcome.ok() && outcome.value().later) {
                    items.finish_later(
                        [item_of, version, later = std::move(outcome.value().later)] {
                            return item_of(version, later());
                        });
                    continue;
                }
                items.finish(item_of(version, std::move(outcome)));
            }
            // The last version may still have a later part running. Its result must be in before
            // the check for cancelled items means anything.
            items.settle();
            // A stop that ended the last item ends the job cancelled as well,
            // without its finishing step.
            if (items.any_cancelled()) return Error(ErrorCode::cancelled, "the job was cancelled");
            // Reached even when some items failed or were skipped, and its status becomes that of
            // the whole job.
            if (shared->job.finish) {
                return shared->job.finish(shared->catalog);
            }
            return Status();
        });
    });
}

// Used by report_import_item, whose message is a local variable, so the callback takes a copy of
// the report. It is published only if the same catalog generation is still current.
void CatalogService::report_versions(std::uint64_t generation, const v1::VersionsChanged& report) {
    post_([this, generation, report] {
        if (generation == generation_) {
            publish_versions(report);
        }
    });
}

// Gives nothing for an unknown job, and nothing for one that has ended once the observer's posted
// removal has run.
std::optional<jobs::JobId> CatalogService::job_of(catalog::JobRecordId job) const {
    const auto found = running_jobs_.find(job);
    if (found == running_jobs_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace palomir::service::detail
