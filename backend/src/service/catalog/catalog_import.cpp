// The catalog service's imports: the "import" job that StartImport starts, and
// the turning of each imported file's outcome into a job item and events,
// shared with the additions of new files.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/left_out.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/export_root.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
namespace {

// What an import job works with; shared by every copy of its work.
struct Import {
    // A handle of the job's own, reopened from the service's catalog, so the job does not work
    // through the service's handle.
    catalog::Catalog catalog;
    // Has a root directory; start_import refuses the request otherwise.
    std::filesystem::path folder;
    catalog::ImportOptions options;
};

// Turns the request into the options of the import. The actor is passed in already checked, so
// nothing here can be refused.
catalog::ImportOptions import_options(const v1::StartImportRequest& request,
                                      document::Actor actor) {
    catalog::ImportOptions options;
    options.include_subfolders = request.include_subfolders();
    options.pair_raw_and_jpeg = request.pair_raw_and_jpeg();
    // Looking every file up by content finds duplicates and lost files.
    options.match_content = true;
    options.files.reserve(static_cast<std::size_t>(request.files_size()));
    // An empty list stays empty. The job then takes the folder itself as the place where marks of
    // left-out files are cleared.
    for (const std::string& file : request.files()) {
        options.files.emplace_back(file);
    }
    // Whether copy is set decides more than where files go: the job checks the destination only
    // when it is set, and clears the marks of left-out files only when it is not.
    if (request.has_copy()) {
        options.copy =
            catalog::ImportCopy{request.copy().destination(), request.copy().folder_template()};
    }
    options.actor = actor;
    return options;
}

// How an import outcome is shown as a job item. The reason is a fixed word for clients, empty
// where there is nothing to add; it points to a string literal, so nobody has to free it.
struct ItemReport {
    jobs::ItemOutcome outcome;
    const char* reason;
};

// Several import outcomes share one item outcome, and the reason tells them apart: a duplicate and
// a file that is no photo are both skipped, and a relinked file succeeds like an imported one but
// says so.
ItemReport item_report(catalog::ImportOutcome outcome) {
    switch (outcome) {
        case catalog::ImportOutcome::imported:
        case catalog::ImportOutcome::companion:
            return {jobs::ItemOutcome::succeeded, ""};
        case catalog::ImportOutcome::skipped:
            return {jobs::ItemOutcome::skipped, "not_a_photo"};
        case catalog::ImportOutcome::duplicate:
            return {jobs::ItemOutcome::skipped, "duplicate"};
        case catalog::ImportOutcome::relinked:
            return {jobs::ItemOutcome::succeeded, "relinked"};
        case catalog::ImportOutcome::failed:
            return {jobs::ItemOutcome::failed, ""};
        case catalog::ImportOutcome::cancelled:
            return {jobs::ItemOutcome::cancelled, ""};
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new outcome is not handled.
    return {jobs::ItemOutcome::failed, ""};
}

}  // namespace

// Checks the request first, so a bad folder, actor or destination is answered directly and leaves
// no job behind. The response carries just the job's id; what becomes of each file is told through
// the job's items.
Result<v1::StartImportResponse> CatalogService::start_import(
    const v1::StartImportRequest& request, const std::optional<std::filesystem::path>& write_root) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    // A path such as "photos" has no root directory and would depend on the working directory of
    // the process, so it is refused.
    if (request.folder().empty() || !std::filesystem::path(request.folder()).has_root_directory()) {
        return invalid_argument("folder", "an imported folder is named by an absolute path",
                                "an argument is not valid");
    }
    Result<document::Actor> actor = document::actor_of(request.actor());
    if (!actor.ok()) {
        return actor.error();
    }
    // The limit applies to the destination of copies alone; the folder being imported is not
    // compared with write_root.
    if (write_root && request.has_copy()) {
        if (Status inside = check_export_root(request.copy().destination(), *write_root);
            !inside.ok()) {
            return inside.error();
        }
    }
    // Reopened here, before the job exists, so a failure to open is an error of the request and
    // not of a job.
    Result<catalog::Catalog> handle = open.value()->reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    auto import = std::make_shared<Import>(Import{std::move(handle).value(), request.folder(),
                                                  import_options(request, actor.value())});
    // Taken now and carried by the job. The callbacks it posts compare this number with
    // generation_ when they run, so news of a catalog that is no longer the current one is
    // dropped.
    const std::uint64_t generation = generation_;
    Result<std::string> job = start_job(
        "import", [this, import, generation, write_root](jobs::JobContext& context) -> Status {
            // Looked at again as the copies are about to be made.
            if (write_root && import->options.copy.has_value()) {
                if (Status inside =
                        check_export_root(import->options.copy->destination, *write_root);
                    !inside.ok()) {
                    return inside.error();
                }
            }
            // Only an import that leaves the files where they are clears marks. A copying import
            // goes straight to import_folder.
            if (!import->options.copy.has_value()) {
                // A request the import refuses leaves the marks as they are.
                if (Status checked = catalog::check_import(import->folder, import->options);
                    !checked.ok()) {
                    return checked.error();
                }
                // Files the user once left out come back when imported again.
                std::vector<std::filesystem::path> forget = import->options.files;
                // With no files named, the whole folder is meant, and the marks below it are
                // cleared. With files named, only their own paths are.
                if (forget.empty()) {
                    forget.push_back(import->folder);
                }
                for (const std::filesystem::path& path : forget) {
                    if (Status cleared = catalog::clear_left_out_below(import->catalog, path);
                        !cleared.ok()) {
                        // The job ends here before a single file is imported, though marks cleared
                        // for earlier paths stay cleared.
                        return cleared.error();
                    }
                }
            }
            bool total_set = false;
            Result<catalog::ImportSummary> summary = catalog::import_folder(
                import->catalog, import->folder, import->options, context.cancellation(),
                [&context, &total_set](const catalog::ImportProgress& progress) {
                    // Progress can be reported many times, but the job's total is taken from the
                    // first report alone.
                    if (!total_set) {
                        context.set_total(progress.total);
                        total_set = true;
                    }
                },
                [this, &context, generation](const catalog::ImportItem& item) {
                    report_import_item(generation, context, item);
                });
            // The import may have added roots, whether or not it finished.
            refresh_watch_later(generation);
            if (!summary.ok()) {
                return summary.error();
            }
            // A cancelled import comes back as a valid summary with this flag set. It has to be
            // turned into an error, or the job would end as a success.
            if (summary.value().cancelled) {
                return Error(ErrorCode::cancelled, "the import was cancelled");
            }
            return Status();
        });
    if (!job.ok()) {
        return job.error();
    }
    v1::StartImportResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

// Called from within import_folder for each item. It first settles the file as an item of the job,
// then tells the service what changed in the catalog, passing the generation along so that late
// news can be recognised.
void CatalogService::report_import_item(std::uint64_t generation, jobs::JobContext& context,
                                        const catalog::ImportItem& item) {
    const ItemReport report = item_report(item.outcome);
    context.finish_item(jobs::ItemResult{item.path.string(), report.outcome, item.error,
                                         report.reason, item.copy_path.string()});
    // A sidecar that could not be taken over is only logged. The photo keeps the outcome reported
    // above, so an imported one still counts as a success.
    if (item.sidecar_error.has_value()) {
        log::write(log::Category::catalog, log::Level::error,
                   fmt::format("the sidecar of an imported photo was not taken over: {}",
                               describe_error(*item.sidecar_error)),
                   log::Privacy::private_data);
    }
    switch (item.outcome) {
        case catalog::ImportOutcome::imported: {
            v1::VersionsChanged added;
            // The item's main version and its further ones go out in one event: version 12 with
            // further versions 13 and 14 gives three added ids. Repeated ids are not filtered.
            added.add_added(std::to_string(item.version_id));
            for (const std::int64_t version : item.version_ids) {
                added.add_added(std::to_string(version));
            }
            report_versions(generation, added);
            break;
        }
        // A relinked file adds no version, so it is reported as a file that was missing and is
        // online now. The file id of 0 and the earlier status are fixed here and not read from the
        // item. When the import made a copy, the copy's path is the one reported.
        case catalog::ImportOutcome::relinked:
            report_file_status(generation,
                               catalog::FileCheck{
                                   .file_id = 0,
                                   .asset_id = item.asset_id,
                                   .companion = item.companion,
                                   .path = item.copy_path.empty() ? item.path : item.copy_path,
                                   .previous_status = catalog::FileStatus::missing,
                                   .status = catalog::FileStatus::online,
                                   .error = std::nullopt,
                               });
            break;
        // A file that was not taken in is handed on by its path. Companions and cancelled files
        // need nothing beyond their job item.
        case catalog::ImportOutcome::skipped:
        case catalog::ImportOutcome::duplicate:
        case catalog::ImportOutcome::failed:
            hand_refused_file(generation, item.path);
            break;
        case catalog::ImportOutcome::companion:
        case catalog::ImportOutcome::cancelled:
            break;
    }
}

// The import job calls this from its own work, so the refresh is posted and not done in place. A
// failure is logged and does not change how the import ends.
void CatalogService::refresh_watch_later(std::uint64_t generation) {
    post_([this, generation] {
        // Looked at when the posted call runs, since the catalog may have been closed or replaced
        // by then. The two optionals are checked as well because both are dereferenced below.
        if (generation != generation_ || !watch_.has_value() || !catalog_.has_value()) {
            return;
        }
        if (Status refreshed = watch_->refresh(*catalog_); !refreshed.ok()) {
            log_failure("watching the roots of the catalog", refreshed.error());
        }
    });
}

}  // namespace palomir::service::detail
