// Additions of files to the catalog without an import request: new files
// found below the roots, files the watch or a file check offers, files an
// export wrote and the photo a merge wrote; the record of refused files that
// keeps additions from offering an unchanged refused file again; and the
// versions publication that tells the sidecar writer what is due.

#include <fmt/format.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "palomir/catalog/new_files.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
namespace {

using RefusedFiles = std::map<std::filesystem::path, RefusedStat>;

// What an additions job works with; shared by every copy of its work.
struct Addition {
    // The job's own handle, reopened from the service's catalog.
    catalog::Catalog catalog;
    // The files to add; none means that the job searches the roots itself.
    std::optional<std::vector<std::filesystem::path>> paths;
    // A copy made when the job is started, so the job doesn't read refused_files_ while the
    // service changes it.
    RefusedFiles refused;
    std::shared_ptr<OwnWrites> own_writes;
};

RefusedStat refused_stat(const io::FileStat& stat) {
    return RefusedStat{.size = static_cast<std::int64_t>(stat.size),
                       .modification_time = stat.modification_time};
}

// Whether the file was refused before and has not changed since.
bool refused_unchanged(const RefusedFiles& refused, const std::filesystem::path& path) {
    const auto found = refused.find(path);
    if (found == refused.end()) {
        return false;
    }
    Result<io::FileStat> now = io::stat_file(path);
    // A file whose status can't be read counts as not refused and goes on to the import, which
    // then reports on it.
    return now.ok() && refused_stat(now.value()) == found->second;
}

// Only the roots are normalized here, so folder has to be in normal form already, as it is when
// folder_for has found a root.
bool is_root_folder(const std::filesystem::path& folder, const std::vector<catalog::Root>& roots) {
    for (const catalog::Root& root : roots) {
        if (root.path.lexically_normal() == folder) {
            return true;
        }
    }
    return false;
}

catalog::ImportOptions addition_options(std::vector<std::filesystem::path> files, bool paired,
                                        bool matched) {
    catalog::ImportOptions options;
    // folder_for may choose a root several levels above a file, so the listed files can lie in its
    // subfolders.
    options.include_subfolders = true;
    options.pair_raw_and_jpeg = paired;
    options.match_content = matched;
    options.files = std::move(files);
    options.actor = document::Actor::user;
    return options;
}

}  // namespace

void log_failure(std::string_view what, const Error& error) {
    log::write(log::Category::host, log::Level::error,
               fmt::format("{} failed: {}", what, describe_error(error)),
               log::Privacy::private_data);
}

// Returns the deepest root that contains the file, in normal form, or the file's own parent folder
// when no root does. With the roots /photos and /photos/2024, a file in /photos/2024/may goes to
// /photos/2024, whose depth of 3 path elements beats 2.
std::filesystem::path folder_for(const std::filesystem::path& file,
                                 const std::vector<catalog::Root>& roots) {
    std::filesystem::path folder = file.parent_path();
    std::ptrdiff_t best_depth = 0;
    const std::filesystem::path normal_file = file.lexically_normal();
    for (const catalog::Root& root : roots) {
        std::filesystem::path normal_root = root.path.lexically_normal();
        const std::ptrdiff_t depth = std::distance(normal_root.begin(), normal_root.end());
        const std::filesystem::path relative = normal_file.lexically_relative(normal_root);
        // An empty relative path means the two can't be related, and one that starts with .. leads
        // out of the root. Among roots of equal depth the first stays.
        if (relative.empty() || *relative.begin() == ".." || depth <= best_depth) {
            continue;
        }
        folder = std::move(normal_root);
        best_depth = depth;
    }
    return folder;
}

// Collects the versions whose sidecars are due: those the report lists as added or changed. Texts
// that don't parse as a version id are skipped.
std::vector<catalog::VersionId> sidecar_versions_of(const v1::VersionsChanged& report) {
    std::vector<catalog::VersionId> versions;
    for (const auto* list : {&report.added(), &report.changed()}) {
        for (const std::string& text : *list) {
            if (const std::optional<std::int64_t> id = version_id_of(text); id.has_value()) {
                versions.emplace_back(*id);
            }
        }
    }
    return versions;
}

// The report goes out before the sidecar writes are requested, and a report with nothing added or
// changed requests none.
void CatalogService::publish_versions(const v1::VersionsChanged& report) {
    publish_versions_(report);
    std::vector<catalog::VersionId> due = sidecar_versions_of(report);
    if (!due.empty()) {
        write_sidecars_of(std::move(due));
    }
}

// Requests the sidecar of one version without publishing a report.
void CatalogService::queue_sidecar_write(catalog::VersionId version) {
    write_sidecars_of({version});
}

// Gathers refusals under a mutex and lets one posted task note them together, so a run of refusals
// doesn't post one task per file. The status is read here, close to the refusal, so that a later
// change to the file shows up as a difference.
void CatalogService::hand_refused_file(std::uint64_t generation,
                                       const std::filesystem::path& path) {
    Result<io::FileStat> stat = io::stat_file(path);
    if (!stat.ok()) {
        return;
    }
    bool first = false;
    {
        const std::lock_guard lock(handed_refusals_mutex_);
        // An empty list means no task is waiting to collect it, so this call has to post one. Test
        // and push share one lock; otherwise two callers could both find it empty.
        first = handed_refusals_.empty();
        handed_refusals_.push_back(HandedRefusal{generation, path, refused_stat(stat.value())});
    }
    if (!first) {
        return;
    }
    post_([this] {
        std::vector<HandedRefusal> handed;
        {
            const std::lock_guard lock(handed_refusals_mutex_);
            // Swapping empties the shared list, so the next refusal posts a new task, and the lock
            // isn't held while the refusals are noted.
            handed.swap(handed_refusals_);
        }
        for (const HandedRefusal& refusal : handed) {
            // Refusals handed over under an earlier generation don't belong in the current record.
            if (refusal.generation == generation_) {
                note_refused_file(refusal.path, refusal.known);
            }
        }
    });
}

// Updates the refusals in memory at once and leaves the catalog write to a posted task.
void CatalogService::note_refused_file(const std::filesystem::path& path,
                                       const RefusedStat& known) {
    const auto [entry, added] = refused_files_.insert_or_assign(path, known);
    // A path enters the order only once, so a file refused again gets its new status but keeps its
    // old place in line for removal.
    if (added) {
        refused_order_.push_back(path);
    }
    // Keeps the map within its limit by dropping the paths noted first.
    while (refused_files_.size() > k_most_refused_files && !refused_order_.empty()) {
        refused_files_.erase(refused_order_.front());
        refused_order_.pop_front();
    }
    // One write for the files an import refuses in a row.
    if (refused_unsaved_.empty()) {
        const std::uint64_t generation = generation_;
        post_([this, generation] {
            // The generation may have changed before the task runs, and the entries must not be
            // written into another catalog.
            if (generation == generation_) {
                save_refused_files();
            }
        });
    }
    refused_unsaved_.push_back(catalog::RefusedFile{
        .path = path, .size = known.size, .modification_time = known.modification_time});
}

void CatalogService::save_refused_files() {
    std::vector<catalog::RefusedFile> unsaved = std::move(refused_unsaved_);
    // A moved-from vector isn't guaranteed to be empty, and note_refused_file relies on emptiness
    // to decide whether to post a save.
    refused_unsaved_.clear();
    // The list has been taken by now, so with no open catalog its entries are dropped and not kept
    // for the next one.
    if (!catalog_.has_value() || unsaved.empty()) {
        return;
    }
    // The record keeps the newest files only: the older ones of a long run
    // would be written and trimmed again in the same transaction, which for
    // an import of a huge folder holds the host thread for long.
    if (unsaved.size() > k_most_refused_files) {
        // The newest entries are at the end: with a limit of 3 and 5 entries, the first 2 go.
        unsaved.erase(unsaved.begin(),
                      unsaved.end() - static_cast<std::ptrdiff_t>(k_most_refused_files));
    }
    if (Status saved = catalog::note_refused_files(*catalog_, unsaved, k_most_refused_files);
        !saved.ok()) {
        log_failure("keeping the refused files", saved.error());
    }
}

// Filters the given paths before any job exists, then starts one that imports them, or whatever it
// finds below the roots when paths is none. The result is an empty string, with no job started,
// when filtering leaves nothing.
Result<std::string> CatalogService::start_additions(
    std::optional<std::vector<std::filesystem::path>> paths, bool unfiltered) {
    PALOMIR_CHECK(catalog_.has_value(), "photos are added to the open catalog");
    // An empty record makes the refusal test in the job let every file through, while own_writes
    // is still asked there when the roots are searched.
    RefusedFiles refused = unfiltered ? RefusedFiles() : refused_files_;
    if (!unfiltered && paths.has_value()) {
        std::erase_if(*paths, [&](const std::filesystem::path& path) {
            return own_writes_->take(path) || refused_unchanged(refused, path);
        });
        if (paths->empty()) {
            return std::string();
        }
    }
    Result<catalog::Catalog> handle = catalog_->reopen();
    if (!handle.ok()) {
        return handle.error();
    }
    auto addition = std::make_shared<Addition>(
        Addition{std::move(handle).value(), std::move(paths), std::move(refused), own_writes_});
    const std::uint64_t generation = generation_;
    return start_job(
        "add_new_files", [this, addition, generation](jobs::JobContext& context) -> Status {
            Result<std::vector<catalog::Root>> roots = catalog::roots(addition->catalog);
            if (!roots.ok()) {
                return roots.error();
            }
            const CancellationToken& cancellation = context.cancellation();
            std::vector<std::filesystem::path> candidates;
            if (addition->paths.has_value()) {
                candidates = *addition->paths;
            } else {
                for (const catalog::Root& root : roots.value()) {
                    Result<std::vector<std::filesystem::path>> found =
                        catalog::files_to_add(addition->catalog, root.path, cancellation);
                    if (!found.ok()) {
                        return found.error();
                    }
                    for (std::filesystem::path& file : found.value()) {
                        // Files found by the search are filtered here, since they weren't known
                        // when the job was started.
                        if (refused_unchanged(addition->refused, file) ||
                            addition->own_writes->take(file)) {
                            continue;
                        }
                        candidates.push_back(std::move(file));
                    }
                }
            }
            context.set_total(candidates.size());
            // One import runs for each folder. With the root /photos, files in /photos/a and
            // /photos/b share a group, while a file in /mnt outside the roots gets a group for
            // /mnt.
            std::map<std::filesystem::path, std::vector<std::filesystem::path>> groups;
            for (std::filesystem::path& file : candidates) {
                groups[folder_for(file, roots.value())].push_back(std::move(file));
            }
            bool outside_roots = false;
            for (auto& [folder, files] : groups) {
                if (!outside_roots && !is_root_folder(folder, roots.value())) {
                    outside_roots = true;
                }
                Result<catalog::ImportSummary> summary = catalog::import_folder(
                    addition->catalog, folder, addition_options(std::move(files), true, true),
                    cancellation, {},
                    [this, &context, generation](const catalog::ImportItem& item) {
                        report_import_item(generation, context, item);
                    });
                if (!summary.ok()) {
                    return summary.error();
                }
                // A cancelled import still returns a summary, so the flag is turned into an error
                // for the job to end with.
                if (summary.value().cancelled) {
                    return Error(ErrorCode::cancelled, "the addition of new photos was cancelled");
                }
            }
            // Requested once after the last group, however many of the folders were no roots.
            if (outside_roots) {
                refresh_watch_later(generation);
            }
            return Status();
        });
}

// Posts the work, because the generation and the open catalog are to be judged when it runs and
// not when the files are handed over.
void CatalogService::add_files(std::uint64_t generation, std::vector<std::filesystem::path> paths) {
    post_([this, generation, paths = std::move(paths)]() mutable {
        if (generation != generation_ || !catalog_.has_value() || paths.empty()) {
            return;
        }
        // Unfiltered, because these are files the host wrote itself, which the own-writes filter
        // is there to hold back. The job id isn't needed; only a failed start is logged.
        if (Result<std::string> started = start_additions(std::move(paths), true); !started.ok()) {
            log_failure("adding the files an export wrote", started.error());
        }
    });
}

// Imports one file directly on the caller's catalog, without a job, and succeeds only if that very
// file was newly imported. Its version is then reported as added.
Result<catalog::ImportItem> CatalogService::add_written_photo(
    catalog::Catalog& catalog, std::uint64_t generation, const std::filesystem::path& path,
    const CancellationToken& cancellation) {
    Result<std::vector<catalog::Root>> roots = catalog::roots(catalog);
    if (!roots.ok()) {
        return roots.error();
    }
    const std::filesystem::path folder = folder_for(path, roots.value());
    std::optional<catalog::ImportItem> kept;
    // Pairing and content matching are off here, unlike in the additions job.
    catalog::ImportOptions options = addition_options({path}, false, false);
    Result<catalog::ImportSummary> summary =
        catalog::import_folder(catalog, folder, options, cancellation, {},
                               [&kept, &path](const catalog::ImportItem& item) {
                                   // The import reports through a callback, so the item for the
                                   // written path is copied out for use after the import returns.
                                   if (item.path == path) {
                                       kept = item;
                                   }
                               });
    if (!summary.ok()) {
        return summary.error();
    }
    const Error not_added = Error(ErrorCode::internal, "the photo the host wrote was not added")
                                .with_detail("path", path.string());
    if (!kept.has_value()) {
        return not_added;
    }
    // An import can succeed as a whole and still not bring in this file. The item's own error is
    // passed on when it has one, with the path added, and the general error otherwise.
    if (kept->outcome != catalog::ImportOutcome::imported) {
        if (kept->error.has_value()) {
            return Error(*kept->error).with_detail("path", path.string());
        }
        return not_added;
    }
    v1::VersionsChanged added;
    added.add_added(std::to_string(kept->version_id));
    report_versions(generation, added);
    // A folder that was not among the roots read at the start isn't known to the watch yet, so a
    // refresh is asked for.
    if (!is_root_folder(folder, roots.value())) {
        refresh_watch_later(generation);
    }
    return std::move(kept).value();
}

}  // namespace palomir::service::detail
