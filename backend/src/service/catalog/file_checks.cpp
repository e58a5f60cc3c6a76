/*
 * Runs the background jobs that check the catalog's files and read photos' files again, and clears
 * stored thumbnails. Each job works on a reopened catalog handle of its own and hands work on the
 * service's state back through post_. A check can lead to the adding of new files and to a
 * re-reading, and a re-reading starts its successor while more is left. Posted work carries the
 * generation seen when its job was started and does nothing once generation_ has moved on.
 */
#include "palomir/catalog/file_checks.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "palomir/catalog/left_out.hpp"
#include "palomir/catalog/metadata_rereading.hpp"
#include "palomir/catalog/new_files.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
namespace {

// A re-reading handles at most this many photos; the next job goes on after it.
constexpr std::uint64_t k_reading_limit = 1000;

// The wire enumeration has to run one above the catalog's in the same order, so 0 goes out as 1
// and 2 as 3. The cast checks nothing: a status added or moved in one enumeration must be matched
// in the other.
v1::FileStatus wire_status(catalog::FileStatus status) {
    return static_cast<v1::FileStatus>(static_cast<int>(status) + 1);
}

}  // namespace

// The message is filled before posting, so the posted work owns its text and does not depend on
// check, which is only lent for the call.
void CatalogService::report_file_status(std::uint64_t generation, const catalog::FileCheck& check) {
    v1::FileStatusChanged message;
    message.set_asset_id(std::to_string(check.asset_id));
    message.set_path(check.path.string());
    message.set_primary(!check.companion);
    message.set_status(wire_status(check.status));
    post_([this, generation, message = std::move(message)] {
        // Compared when the posted work runs, so a report still waiting when generation_ changes
        // is dropped.
        if (generation == generation_) {
            publish_file_status_(message);
        }
    });
}

// An error returned here means that the job did not start. What goes wrong during the check itself
// ends up in the Status of the job instead.
Result<std::string> CatalogService::start_file_check(catalog::Catalog& catalog) {
    // The job can still run after this call has returned, so it must not hold on to the caller's
    // reference.
    Result<catalog::Catalog> handle = catalog.reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    // What the job owns: its handle, and the setting as it stood at the start, so that settings_
    // is not read from inside the job.
    struct Check {
        catalog::Catalog catalog;
        bool add_new_files = false;
    };
    // Sharing lets the lambda be copied without a second handle.
    auto check = std::make_shared<Check>(Check{std::move(handle).value(), settings_.add_new_files});
    const std::uint64_t generation = generation_;
    return start_job("check_files", [this, check, generation](jobs::JobContext& context) -> Status {
        Result<std::int64_t> files = catalog::file_count(check->catalog);
        if (!files.ok()) {
            return files.error();
        }
        context.set_total(static_cast<std::uint64_t>(files.value()));
        const CancellationToken& cancellation = context.cancellation();
        Result<catalog::FileCheckSummary> checked = catalog::check_all_files(
            check->catalog, cancellation,
            [this, &context, generation](const catalog::FileCheck& file) {
                // An unchanged file without an error only raises the count; any other gets an
                // entry with its path. A file that went from online to missing without an error is
                // still entered as succeeded, because the outcome tells whether the check worked
                // and not what it found.
                if (!file.error.has_value() && file.status == file.previous_status) {
                    context.count_item(jobs::ItemOutcome::succeeded);
                } else {
                    context.finish_item(jobs::ItemResult{file.path.string(),
                                                         file.error.has_value()
                                                             ? jobs::ItemOutcome::failed
                                                             : jobs::ItemOutcome::succeeded,
                                                         file.error, "", ""});
                }
                // Tested apart from the outcome, so a file with both an error and a new status is
                // entered as failed and reported as well.
                if (file.status != file.previous_status) {
                    report_file_status(generation, file);
                }
            });
        if (!checked.ok()) {
            return checked.error();
        }
        const Error cancelled(ErrorCode::cancelled,
                              "the check of the catalog's files was cancelled");
        // A stopped check comes back as a value, not as an error. It is turned into one here, so
        // that nothing below runs on a partial check.
        if (checked.value().cancelled) {
            return cancelled;
        }
        // Done whether or not new files are wanted, and before the search for them reads the same
        // catalog.
        if (Status pruned = catalog::prune_left_out(check->catalog); !pruned.ok()) {
            return pruned.error();
        }
        if (check->add_new_files) {
            Result<std::vector<catalog::Root>> roots = catalog::roots(check->catalog);
            if (!roots.ok()) {
                return roots.error();
            }
            std::vector<std::filesystem::path> found;
            // One root that cannot be walked fails the job, and what the roots before it gave is
            // not handed on.
            for (const catalog::Root& root : roots.value()) {
                Result<std::vector<std::filesystem::path>> below =
                    catalog::files_to_add(check->catalog, root.path, cancellation);
                if (!below.ok()) {
                    return below.error();
                }
                found.insert(found.end(), below.value().begin(), below.value().end());
            }
            // A stop that came during the walk ends the check here: what was
            // found is not handed on and nothing more starts.
            if (cancellation.is_cancelled()) {
                return cancelled;
            }
            if (!found.empty()) {
                post_([this, generation, found = std::move(found)]() mutable {
                    // All three are tested again because time has passed: the generation may have
                    // changed, the catalog may be closed, or the setting may be off by now.
                    if (generation != generation_ || !catalog_.has_value() ||
                        !settings_.add_new_files) {
                        return;
                    }
                    if (Result<std::string> added = start_additions(std::move(found), false);
                        !added.ok()) {
                        // The check does not wait for this work, so a failure to start the
                        // additions can only be logged.
                        log_failure("adding the photos that arrived", added.error());
                    }
                });
            }
        }
        // The additions above are posted and not awaited, so this count need not include the
        // photos just found.
        Result<std::int64_t> backlog = catalog::metadata_backlog(check->catalog);
        if (!backlog.ok()) {
            return backlog.error();
        }
        if (backlog.value() >= 1) {
            post_([this, generation] {
                if (generation != generation_ || !catalog_.has_value()) {
                    return;
                }
                // The chain of re-readings begins after 0; each later job begins after the place
                // its predecessor reports.
                if (Result<std::string> started = start_metadata_reading(0); !started.ok()) {
                    log_failure("reading photos' files again", started.error());
                }
            });
        }
        return Status();
    });
}

// Starts one link of the chain. It reopens the open catalog each time, so no handle passes from
// one job to the next, and it fails without starting anything when require_catalog does.
Result<std::string> CatalogService::start_metadata_reading(long long after) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    Result<catalog::Catalog> handle = open.value()->reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    auto reading = std::make_shared<catalog::Catalog>(std::move(handle).value());
    const std::uint64_t generation = generation_;
    return start_job(
        "read_metadata", [this, reading, generation, after](jobs::JobContext& context) -> Status {
            Result<std::int64_t> backlog = catalog::metadata_backlog(*reading);
            if (!backlog.ok()) {
                return backlog.error();
            }
            // The total is what this job can reach, not the whole backlog: 2500 waiting photos
            // give 1000, and 300 give 300.
            context.set_total(std::min<std::uint64_t>(static_cast<std::uint64_t>(backlog.value()),
                                                      k_reading_limit));
            Result<catalog::MetadataReread> reread = catalog::reread_metadata(
                *reading, context.cancellation(),
                [&context](const catalog::MetadataReading& file) {
                    // An unreachable file is entered as skipped and without an error; the callback
                    // has no way to stop the reading.
                    if (file.reached) {
                        context.count_item(jobs::ItemOutcome::succeeded);
                    } else {
                        context.finish_item(jobs::ItemResult{file.path.string(),
                                                             jobs::ItemOutcome::skipped,
                                                             std::nullopt, "unreachable", ""});
                    }
                },
                k_reading_limit, after);
            if (!reread.ok()) {
                return reread.error();
            }
            // Tested before the successor is posted, so cancelling one job also ends the chain.
            if (reread.value().cancelled) {
                return Error(ErrorCode::cancelled, "reading the photos' files again was cancelled");
            }
            if (reread.value().more) {
                // The next place is copied into the lambda, since the result it comes from is gone
                // once the job returns.
                post_([this, generation, next = reread.value().next] {
                    if (generation != generation_ || !catalog_.has_value()) {
                        return;
                    }
                    if (Result<std::string> started = start_metadata_reading(next); !started.ok()) {
                        log_failure("reading photos' files again", started.error());
                    }
                });
            }
            return Status();
        });
}

// Returns the bytes freed. Only a failure of the open cache is an error; entries that cannot be
// listed or removed just add nothing to the sum.
Result<std::uint64_t> CatalogService::clear_thumbnails() {
    std::uint64_t freed = 0;
    if (thumbnails_.has_value()) {
        Result<catalog::ThumbnailCacheUsage> before = thumbnails_->usage();
        if (!before.ok()) {
            return before.error();
        }
        // The difference in usage is counted, so what the trim leaves behind is not: 500 bytes
        // before and 20 after add 480.
        Result<catalog::ThumbnailCacheUsage> after = thumbnails_->trim(0);
        if (!after.ok()) {
            return after.error();
        }
        freed += before.value().bytes - after.value().bytes;
    }
    std::error_code listing;
    // With an error code the iterator does not throw. A root that cannot be opened gives no
    // entries, and a failed step ends the loop.
    for (std::filesystem::directory_iterator entry(thumbnail_root_, listing), end;
         !listing && entry != end; entry.increment(listing)) {
        const std::filesystem::path path = entry->path();
        // This folder belongs to the cache that is still open and was trimmed above, so it must
        // stay in place.
        if (thumbnails_.has_value() && path == thumbnails_->folder()) {
            continue;
        }
        // The merge service's running work keeps its scratch and previews here.
        const std::string name = path.filename().string();
        if (name == "merge-scratch" || name == "merge-previews") {
            continue;
        }
        // Measured first, as nothing is left to measure afterwards. The size counts only if the
        // whole removal succeeds.
        const std::uint64_t size = bytes_on_disk(path);
        std::error_code removal;
        std::filesystem::remove_all(path, removal);
        if (!removal) {
            freed += size;
        }
    }
    return freed;
}

}  // namespace palomir::service::detail
