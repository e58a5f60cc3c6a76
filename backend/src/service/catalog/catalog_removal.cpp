// Removing versions and folders, the folder list, virtual copies and renaming.
// Removals and batch copies run as per-version jobs; what they change in the
// host's state (render sessions, thumbnails, events) is posted to the host
// thread and dropped when another catalog has been opened meanwhile.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "palomir/catalog/folder_tree.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
namespace {

// The per-version task of the removal jobs. Copies share one set of the
// versions the job removed, so a copy its master took along is not removed
// again.
struct RemovalTask {
    // Held by reference, so the service must outlive every job that carries this task.
    CatalogService& service;
    std::shared_ptr<std::set<catalog::VersionId>> removed_versions;
    std::uint64_t generation = 0;
    // Empty when the files are to stay on disk; otherwise files are deleted only by way of
    // delete_files_below with this folder.
    std::filesystem::path folder;

    Result<VersionOutcome> operator()(catalog::Catalog& catalog, catalog::VersionId version,
                                      const VersionStep&) const {
        // Suppose versions 7 and 9 are selected and 9 is a copy of 7. Removing 7 returns both ids
        // and both enter the set, so the later call for 9 succeeds without asking the catalog to
        // remove it a second time.
        if (removed_versions->contains(version)) return VersionOutcome{};
        Result<catalog::Removal> removal = catalog::remove_version(catalog, version);
        if (!removal.ok()) return removal.error();
        removed_versions->insert(removal.value().versions.begin(), removal.value().versions.end());
        // A default Status means success, so with no folder the check further down passes.
        Status deleted;
        if (!folder.empty()) deleted = catalog::delete_files_below(removal.value(), folder);
        // Reported before the deletion's result is looked at: the versions have left the catalog
        // even if a file could not be deleted, and sessions and clients must learn of it. The
        // removal is moved away here, so delete_files_below has to read it first.
        service.report_removal(generation, std::move(removal).value());
        if (!deleted.ok()) return deleted.error();
        return VersionOutcome{};
    }
};

// The per-version task of the batch copies.
struct CopyTask {
    CatalogService& service;
    document::Attribution attribution;
    std::string copy_word;
    std::uint64_t generation = 0;

    // Each version yields one new copy, announced at once instead of at the end of the job. A
    // failure returns before the report, so no id is announced for a copy that was not made.
    Result<VersionOutcome> operator()(catalog::Catalog& catalog, catalog::VersionId version,
                                      const VersionStep&) const {
        Result<catalog::Version> copy =
            catalog::create_virtual_copy(catalog, version, attribution, copy_word);
        if (!copy.ok()) return copy.error();
        const std::string id = copy.value().id.text();
        v1::VersionsChanged report;
        report.add_added(id);
        service.report_versions(generation, report);
        // The id of the new copy becomes the output of this version's step, which ties each source
        // version to its copy.
        return VersionOutcome{.commit = std::nullopt, .output = id, .reason = ""};
    }
};

// One wording for create_virtual_copy and rename_version, used when the text of the id does not
// parse. An id that parses but names no version is left to the catalog call to refuse.
Error no_identifier_of_a_version() {
    return invalid_argument("version_id", "it is no identifier of a version",
                            "an argument is not valid");
}

// The folder is required here, so empty text is refused, unlike in deletion_folder. "/photos/2024"
// passes; "photos/2024" has no root directory and is refused, since it would depend on the working
// directory of the host.
Result<std::filesystem::path> named_folder(std::string_view text) {
    std::filesystem::path folder(text);
    if (text.empty() || !folder.has_root_directory()) {
        return invalid_argument("folder", "a folder is named by an absolute path",
                                "an argument is not valid");
    }
    return folder;
}

// Separates a lookup that failed, whose error is passed on, from one that found nothing, which
// becomes not_found. The error quotes the text as the client sent it, not the parsed path.
Result<catalog::Identifier<catalog::FolderTable>> folder_named(catalog::Catalog& catalog,
                                                               std::string_view text,
                                                               const std::filesystem::path& path) {
    Result<std::optional<catalog::Identifier<catalog::FolderTable>>> found =
        catalog::folder_at(catalog, path);
    if (!found.ok()) return found.error();
    if (!found.value().has_value()) {
        return Error(ErrorCode::not_found, "the catalog has no such folder")
            .with_detail("entity", std::string("folder"))
            .with_detail("path", std::string(text));
    }
    return *found.value();
}

// The versions a selection names, on the job's handle, from one shared copy.
std::function<Result<std::vector<catalog::VersionId>>(catalog::Catalog&)> versions_of(
    catalog::Selection selection) {
    // Copying a std::function copies what its lambda captured. With a shared pointer, such a copy
    // does not duplicate a selection that may list many versions.
    auto shared = std::make_shared<const catalog::Selection>(std::move(selection));
    return
        [shared](catalog::Catalog& catalog) { return catalog::select_versions(catalog, *shared); };
}

}  // namespace

// Empty text is a valid answer meaning "delete no files", and RemovalTask reads the empty path
// that way. Any other text must be absolute, so that a relative path cannot point the deletion at
// a place that depends on the working directory.
Result<std::filesystem::path> deletion_folder(std::string_view text) {
    if (text.empty()) return std::filesystem::path();
    std::filesystem::path folder(text);
    if (!folder.has_root_directory()) {
        return invalid_argument("delete_files_below", "a folder is named by an absolute path",
                                "an argument is not valid");
    }
    return folder;
}

// Empty text falls back to "Copy". The limit counts bytes, not characters: 64 bytes pass and 65
// are refused, so in UTF-8 a word of 33 two-byte letters, 66 bytes, is already too long.
Result<std::string> copy_word_of(std::string_view text) {
    if (text.empty()) return std::string("Copy");
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        // char may be signed. Without this cast the UTF-8 byte 0xC3 could compare as -61, fall
        // below 0x20 and make every accented letter a control character; as unsigned it is 195.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (text.size() > 64 || control) {
        return invalid_argument("copy_word",
                                "it is longer than 64 bytes or holds control characters",
                                "an argument is not valid");
    }
    return std::string(text);
}

// Reads the row back through the same query that get_version uses. The callers have just created
// or renamed this version, so an empty page is an internal error here, not a wrong argument.
Result<v1::VersionSummary> CatalogService::version_summary_of(catalog::VersionId version) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    catalog::Query query;
    query.version_id = version.value();
    Result<catalog::VersionPage> page = catalog::query_versions(*open.value(), query, 1, "");
    if (!page.ok()) return page.error();
    if (page.value().summaries.empty()) {
        return Error(ErrorCode::internal, "the catalog does not list a version it has")
            .with_detail("version_id", version.text());
    }
    return version_summary_message(page.value().summaries.front());
}

// Called from the removal task. It takes the removal by value and moves it into the posted
// closure, so the data survives the task's step.
void CatalogService::report_removal(std::uint64_t generation, catalog::Removal removal) {
    post_([this, generation, removal = std::move(removal)] {
        // Compared when the closure runs, not when it is posted. Both opening and releasing a
        // catalog raise generation_, so a removal posted under 4 is dropped once the number is 5,
        // and its version ids are not applied to another catalog.
        if (generation != generation_) return;
        end_removed(removal);
    });
}

// Brings the host's state in line with a removal that the catalog has already made: sessions of
// the removed versions end first, then the thumbnails go, and the event comes last.
void CatalogService::end_removed(const catalog::Removal& removal) {
    v1::VersionsChanged report;
    for (const catalog::VersionId version : removal.versions) {
        sessions_.remove_for_version(version);
        report.add_removed(version.text());
    }
    // There is no cache when the service was set up without a thumbnail folder. A failure here is
    // only logged, because the versions are gone in any case and the event below must still be
    // sent.
    if (thumbnails_.has_value()) {
        if (const Status removed = thumbnails_->remove_orphans(removal.thumbnails); !removed.ok()) {
            log::write(log::Category::api, log::Level::error,
                       fmt::format("the thumbnails of a removed photo were not removed: {}",
                                   describe_error(removed.error())),
                       log::Privacy::private_data);
        }
    }
    publish_versions(report);
}

// Selector and folder are both checked before the job starts, so a mistake in either removes
// nothing.
Result<v1::RemoveFromCatalogResponse> CatalogService::remove_from_catalog(
    const v1::RemoveFromCatalogRequest& request) {
    Result<catalog::Selection> selection = resolve_selector(request.selector());
    if (!selection.ok()) return selection.error();
    Result<std::filesystem::path> folder = deletion_folder(request.delete_files_below());
    if (!folder.ok()) return folder.error();
    // Every job gets its own empty set of removed versions. generation_ is read now, so the
    // reports stay bound to the catalog that is open at this moment.
    Result<std::string> job = start_version_job(VersionJob{
        .type = "remove_from_catalog",
        .versions = versions_of(std::move(selection).value()),
        .task = RemovalTask{*this, std::make_shared<std::set<catalog::VersionId>>(), generation_,
                            std::move(folder).value()},
        .history_kind = document::HistoryKind::change,
        .attribution = {},
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    v1::RemoveFromCatalogResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

Result<v1::ListFoldersResponse> CatalogService::list_folders(const v1::ListFoldersRequest&) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::FolderEntry>> tree = catalog::folder_tree(*open.value());
    if (!tree.ok()) return tree.error();
    // Holds the path of each folder already handled, so a child can name its parent by path. This
    // counts on parents coming before their children: "/photos" is stored first and "/photos/2024"
    // then finds it. A parent not seen yet leaves parent_path unset.
    std::map<catalog::Identifier<catalog::FolderTable>, std::string> paths;
    v1::ListFoldersResponse response;
    for (const catalog::FolderEntry& entry : tree.value()) {
        v1::Folder& folder = *response.add_folders();
        folder.set_path(entry.path.string());
        if (entry.parent.has_value()) {
            if (const auto parent = paths.find(*entry.parent); parent != paths.end()) {
                folder.set_parent_path(parent->second);
            }
        }
        folder.set_versions(entry.versions);
        folder.set_versions_with_subfolders(entry.versions_with_subfolders);
        folder.set_present(entry.present);
        // Wire values lie one above the catalog's, so catalog value 0 is sent as 1. A result that
        // the wire enum does not know, or that is 0, leaves the field unset.
        const int additions = static_cast<int>(entry.additions) + 1;
        if (v1::FolderAdditions_IsValid(additions) && additions != 0) {
            folder.set_additions(static_cast<v1::FolderAdditions>(additions));
        }
        paths.emplace(entry.id, folder.path());
    }
    return response;
}

// Stores whether new files of this folder are to be added, then starts a job only if it may have
// work.
Result<v1::SetFolderAdditionsResponse> CatalogService::set_folder_additions(
    const v1::SetFolderAdditionsRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::filesystem::path> path = named_folder(request.folder());
    if (!path.ok()) return path.error();
    Result<catalog::Identifier<catalog::FolderTable>> folder =
        folder_named(*open.value(), request.folder(), path.value());
    if (!folder.ok()) return folder.error();
    if (const Status switched =
            catalog::set_folder_additions(*open.value(), folder.value(), request.on());
        !switched.ok()) {
        return switched.error();
    }
    v1::SetFolderAdditionsResponse response;
    // A job needs both the folder switched on and the catalog-wide setting. In the other cases the
    // answer has no job id, which still means success.
    if (request.on() && settings_.add_new_files) {
        Result<std::string> job = start_additions(std::nullopt, false);
        if (!job.ok()) return job.error();
        response.set_job_id(std::move(job).value());
    }
    return response;
}

// Works in two stages: the job first removes the versions one by one, and its finish step then
// removes the folder itself. The folder is looked up before the job starts, so an unknown one is
// answered with not_found at once.
Result<v1::RemoveFolderResponse> CatalogService::remove_folder(
    const v1::RemoveFolderRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::filesystem::path> path = named_folder(request.folder());
    if (!path.ok()) return path.error();
    Result<std::filesystem::path> deletion = deletion_folder(request.delete_files_below());
    if (!deletion.ok()) return deletion.error();
    Result<catalog::Identifier<catalog::FolderTable>> folder =
        folder_named(*open.value(), request.folder(), path.value());
    if (!folder.ok()) return folder.error();
    // Subfolders are included so that the versions below the folder go as well, not only those
    // directly in it.
    catalog::Query query;
    query.folder_id = folder.value().value();
    query.include_subfolders = true;
    // Kept in a local because the task, the finish step and the closure posted from it must all
    // compare against the same number.
    const std::uint64_t generation = generation_;
    Result<std::string> job = start_version_job(VersionJob{
        .type = "remove_folder",
        .versions = versions_of(catalog::QuerySelection{.query = query, .excluded = {}}),
        .task = RemovalTask{*this, std::make_shared<std::set<catalog::VersionId>>(), generation,
                            std::move(deletion).value()},
        .history_kind = document::HistoryKind::change,
        .attribution = {},
        .finish = [this, generation, folder = folder.value()](catalog::Catalog& catalog) -> Status {
            if (Status removed = catalog::remove_folder(catalog, folder); !removed.ok()) {
                return removed;
            }
            // catalog_ and watch_ belong to the host thread, so the job does not touch them and
            // posts the refresh instead. It is posted after the folder has been removed, so the
            // watch reads the roots as they are then.
            post_([this, generation] {
                // By the time this runs the catalog may have been closed or replaced, so the
                // number is checked as well as both optionals before they are dereferenced.
                if (generation != generation_ || !catalog_.has_value() || !watch_.has_value()) {
                    return;
                }
                if (const Status refreshed = watch_->refresh(*catalog_); !refreshed.ok()) {
                    // Only logged: the folder is already out of the catalog, and this closure has
                    // no caller to return an error to.
                    log::write(log::Category::host, log::Level::error,
                               fmt::format("watching the roots of the catalog failed: {}",
                                           describe_error(refreshed.error())),
                               log::Privacy::private_data);
                }
            });
            return Status();
        },
    });
    if (!job.ok()) return job.error();
    v1::RemoveFolderResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

// Makes one copy during the call and answers with its summary, where create_virtual_copies starts
// a job. Id, actor and copy word are all checked before the catalog is changed.
Result<v1::CreateVirtualCopyResponse> CatalogService::create_virtual_copy(
    const v1::CreateVirtualCopyRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    const std::optional<std::int64_t> id = version_id_of(request.version_id());
    if (!id.has_value()) return no_identifier_of_a_version();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    Result<std::string> word = copy_word_of(request.copy_word());
    if (!word.ok()) return word.error();
    Result<catalog::Version> copy = catalog::create_virtual_copy(
        *open.value(), catalog::VersionId(*id), attribution.value(), word.value());
    if (!copy.ok()) return copy.error();
    // The copy stands whatever the answer: announce it before reading it back.
    v1::VersionsChanged report;
    report.add_added(copy.value().id.text());
    publish_versions(report);
    Result<v1::VersionSummary> summary = version_summary_of(copy.value().id);
    if (!summary.ok()) return summary.error();
    v1::CreateVirtualCopyResponse response;
    *response.mutable_version() = std::move(summary).value();
    return response;
}

// The actor and the copy word are checked once here, not for every version in the job. The answer
// holds the job's id; the ids of the copies come from CopyTask, as step outputs and in its events.
Result<v1::CreateVirtualCopiesResponse> CatalogService::create_virtual_copies(
    const v1::CreateVirtualCopiesRequest& request) {
    Result<catalog::Selection> selection = resolve_selector(request.selector());
    if (!selection.ok()) return selection.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    Result<std::string> word = copy_word_of(request.copy_word());
    if (!word.ok()) return word.error();
    // The attribution is needed twice, by the task for each copy and by the job itself, so it is
    // copied into both; moving it into the task would leave the job an emptied one.
    Result<std::string> job = start_version_job(VersionJob{
        .type = "create_virtual_copies",
        .versions = versions_of(std::move(selection).value()),
        .task = CopyTask{*this, attribution.value(), std::move(word).value(), generation_},
        .history_kind = document::HistoryKind::change,
        .attribution = attribution.value(),
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    v1::CreateVirtualCopiesResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

Result<v1::RenameVersionResponse> CatalogService::rename_version(
    const v1::RenameVersionRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    const std::optional<std::int64_t> id = version_id_of(request.version_id());
    if (!id.has_value()) return no_identifier_of_a_version();
    const catalog::VersionId version(*id);
    // The name is passed on as received, so any rule about names is applied by the catalog, whose
    // refusal is returned before an event is sent.
    if (const Status renamed = catalog::rename_version(*open.value(), version, request.name());
        !renamed.ok()) {
        return renamed.error();
    }
    // The new name stands whatever the answer: announce it before reading it back.
    v1::VersionsChanged report;
    report.add_changed(version.text());
    publish_versions(report);
    // Read back from the catalog, so the answer shows the row as stored, not the text of the
    // request.
    Result<v1::VersionSummary> summary = version_summary_of(version);
    if (!summary.ok()) return summary.error();
    v1::RenameVersionResponse response;
    *response.mutable_version() = std::move(summary).value();
    return response;
}

}  // namespace palomir::service::detail
