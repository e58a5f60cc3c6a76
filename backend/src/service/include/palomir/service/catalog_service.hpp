#pragma once

// The service behind the catalog methods: it opens, closes and describes the
// host's one catalog, runs the catalog's long work as recorded jobs, keeps the
// catalog in step with the files on disk, and is how every other service
// reaches the open catalog.
//
// Threads: every member runs on the host thread, where the open catalog, the
// cached settings, the running jobs and the generation are touched; jobs run
// on the job runner's worker thread with catalog handles of their own and
// hand their results back through `post`. The generation counts up when a
// catalog is stored and when it is released: work that captured an older
// value does nothing when it comes back, so nothing of a closed catalog
// reaches the next one. report_versions and report_file_status may be called
// from any thread.

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/catalog_settings.hpp"
#include "palomir/catalog/catalog_watch.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/file_checks.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/refused_files.hpp"
#include "palomir/catalog/removal.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/thumbnail.hpp"
#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/arriving_files.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/own_writes.hpp"
#include "palomir/service/session_registry.hpp"
#include "palomir/service/sidecar_writer.hpp"

namespace palomir::catalog {
struct VersionSummary;
}  // namespace palomir::catalog

namespace palomir::v1 {
class AddTagsRequest;
class SidecarsNotWritten;
class AddTagsResponse;
class AssetSelector;
class CountVersionsRequest;
class CreateVirtualCopiesRequest;
class CreateVirtualCopiesResponse;
class CreateVirtualCopyRequest;
class CreateVirtualCopyResponse;
class CountVersionsResponse;
class DeleteTagRequest;
class DeleteTagResponse;
class GetVersionRequest;
class GetVersionResponse;
class ListEquipmentRequest;
class ListFoldersRequest;
class ListFoldersResponse;
class ListEquipmentResponse;
class ListTagsRequest;
class ListTagsResponse;
class LocateVersionRequest;
class LocateVersionResponse;
class QueryVersionsRequest;
class QueryVersionsResponse;
class QueryWhereAndWhenRequest;
class QueryWhereAndWhenResponse;
class RemoveFolderRequest;
class RemoveFolderResponse;
class RemoveFromCatalogRequest;
class RemoveFromCatalogResponse;
class RemoveTagsRequest;
class RemoveTagsResponse;
class RenameTagRequest;
class RenameVersionRequest;
class RenameVersionResponse;
class ResolveSidecarConflictsRequest;
class ResolveSidecarConflictsResponse;
class RenameTagResponse;
class SetFlagRequest;
class SetFlagResponse;
class SetRatingRequest;
class SetRatingResponse;
class VersionSummary;
class CatalogInfo;
class ClearHistoriesResponse;
class CloseCatalogResponse;
class FileStatusChanged;
class GetCatalogInfoResponse;
class GetThumbnailRequest;
class GetThumbnailResponse;
class GetCatalogSettingsResponse;
class OpenCatalogRequest;
class OpenCatalogResponse;
class SetFolderAdditionsRequest;
class SetFolderAdditionsResponse;
class SetCatalogSettingsRequest;
class SetCatalogSettingsResponse;
class StartImportRequest;
class StartImportResponse;
class ThumbnailReady;
class VersionsChanged;
enum ThumbnailOrigin : int;
}  // namespace palomir::v1

namespace palomir::service::detail {

// What a refused file is known by: while its size and modification time stay
// these, it has not changed.
struct RefusedStat {
    std::int64_t size = 0;
    std::int64_t modification_time = 0;

    friend bool operator==(const RefusedStat&, const RefusedStat&) = default;
};

// What a per-version job hands each version's task.
struct VersionStep {
    catalog::JobRecordId job;
    std::size_t index = 0;
    CancellationToken cancellation;
    std::function<void(double)> progress;
};

// What a task did with a version it handled.
struct VersionOutcome {
    std::optional<catalog::Commit> commit;
    std::string output;
    // Not empty: the version was skipped for this reason.
    std::string reason;
    // Not empty: the rest of the version's work, whose outcome is the
    // version's. It runs on a thread of the job's own while the next
    // version's task runs, one version's rest at a time and in order; the
    // version's item ends when it has run. It must not use the job's catalog
    // handle, which the next task is using.
    std::function<Result<VersionOutcome>()> later = {};
};

// A job that runs one task per version, one job item per version.
struct VersionJob {
    std::string type;
    // The versions to work on, in order; called once, on the job's thread.
    std::function<Result<std::vector<catalog::VersionId>>(catalog::Catalog&)> versions;
    std::function<Result<VersionOutcome>(catalog::Catalog&, catalog::VersionId, const VersionStep&)>
        task;
    // Reported with every commit of the job.
    document::HistoryKind history_kind = document::HistoryKind::change;
    document::Attribution attribution;
    // Run once after the last version; may be empty.
    std::function<Status(catalog::Catalog&)> finish;
    // Run once on the job's thread when the job is done with its versions,
    // however it ends (succeeded, failed or cancelled), after the rest of
    // every version's work and after `finish`; may be empty. For letting go
    // of what the tasks hold from one version to the next.
    std::function<void()> ended = {};
};

class CatalogService {
  public:
    using Post = std::function<void(std::function<void()>)>;
    using ThumbnailPublisher = std::function<void(const v1::ThumbnailReady&)>;
    using FileStatusPublisher = std::function<void(const v1::FileStatusChanged&)>;
    using VersionsPublisher = std::function<void(const v1::VersionsChanged&)>;
    using SidecarRefusalPublisher = std::function<void(const v1::SidecarsNotWritten&)>;
    using CommitReporter = std::function<void(catalog::VersionId, const catalog::Commit&,
                                              document::HistoryKind, const document::Attribution&)>;

    // An empty thumbnail root opens no thumbnail cache; an empty library
    // folder records none. Contract: the five callbacks are set.
    CatalogService(std::filesystem::path thumbnail_root, std::uint64_t thumbnail_budget,
                   std::filesystem::path library_folder, EngineHolder& engine_holder,
                   SessionRegistry& sessions, jobs::JobRunner& runner, Post post,
                   ThumbnailPublisher publish_thumbnail, FileStatusPublisher publish_file_status,
                   VersionsPublisher publish_versions, CommitReporter report_commit);
    ~CatalogService();
    CatalogService(const CatalogService&) = delete;
    // Where the folders that refuse sidecar files are told, once each while
    // the catalog writes them; without it they are only logged. Host thread,
    // before a catalog opens.
    void set_sidecar_refusals(SidecarRefusalPublisher publish) {
        publish_sidecar_refusal_ = std::move(publish);
    }
    CatalogService& operator=(const CatalogService&) = delete;

    // Releases the open catalog, then opens (or creates) the one at the
    // request's absolute path, fails what an earlier host left unfinished,
    // watches its roots and starts checking its files. Errors: INVALID_ARGUMENT
    // "path" (nothing released); the catalog store's; those of the later
    // steps, after which no catalog is open.
    Result<v1::OpenCatalogResponse> open_catalog(const v1::OpenCatalogRequest& request);
    // Whether a catalog was open; never fails.
    Result<v1::CloseCatalogResponse> close_catalog();
    // Empty without an open catalog.
    Result<v1::GetCatalogInfoResponse> get_catalog_info();
    // Closes the open catalog and everything bound to it: sessions, the watch,
    // the catalog's jobs (cancelled, then waited for). Nothing open: nothing.
    void release_catalog();

    // The open catalog, or the no-catalog error.
    Result<catalog::Catalog*> require_catalog();
    // The open catalog, or null.
    catalog::Catalog* current_catalog();

    // Empties the thumbnail storage: the open cache's indexed thumbnails and
    // every other entry of the thumbnail root; the bytes freed. Errors: the
    // open cache's index errors.
    Result<std::uint64_t> clear_thumbnails();
    // The folder that holds one thumbnail cache folder per catalog; empty
    // when the host keeps no thumbnails.
    const std::filesystem::path& thumbnail_root() const { return thumbnail_root_; }

    // Thumbnails: the best picture at hand at once, with a render of the
    // current document started in the background when that picture is not
    // one, stored and announced as ThumbnailReady when it comes back.
    // Errors, in this order: no catalog, no thumbnail cache, INVALID_ARGUMENT
    // "long_edge" and "version_id", the version's and its document's, those
    // of finding the picture (DECODE_UNSUPPORTED after a render was started
    // for a photo without a readable preview).
    Result<v1::GetThumbnailResponse> get_thumbnail(const v1::GetThumbnailRequest& request);
    // The version's thumbnail at the level decoded to RGBA; a photo without a
    // readable preview is rendered at once (blocking the host thread), and
    // that render is neither stored nor announced.
    Result<io::Thumbnail> load_thumbnail(catalog::VersionId version, catalog::ThumbnailLevel level);
    // The open catalog's thumbnail cache. Errors: INVALID_ARGUMENT
    // "thumbnail_cache" when the host keeps no thumbnails.
    Result<catalog::ThumbnailCache*> thumbnail_cache();
    // Renders the document's thumbnail at the level in the background unless
    // the same render is outstanding, or `only_if_complete` and a model the
    // document reads is missing; at most 96 are outstanding, the oldest
    // stopped first. Without an engine it only logs.
    void ask_for_render(catalog::VersionId version, catalog::ThumbnailLevel level, Hash128 key,
                        const std::filesystem::path& master, const document::EditDocument& document,
                        const engine::LibraryDefinitions& definitions, bool only_if_complete);
    // Stops and forgets every outstanding render.
    void cancel_renders();
    // Announces every stored partial render of the current document again,
    // once the models it stood in for are installed.
    void refresh_partial_thumbnails();
    // Whether that render is outstanding.
    bool render_outstanding(catalog::VersionId version, catalog::ThumbnailLevel level,
                            Hash128 key) const;

    // The selection of the request's selector on the open catalog.
    Result<catalog::Selection> resolve_selector(const v1::AssetSelector& selector);
    // Records a job row, submits the work and keeps the row up to date; the
    // job id text (the row id). Contract: a catalog is open.
    Result<std::string> start_job(
        std::string type, const std::function<jobs::JobWork(catalog::JobRecordId)>& make_work);
    Result<std::string> start_job(std::string type, jobs::JobWork work);
    // A job of one task per version of the job's list.
    Result<std::string> start_version_job(VersionJob job);
    // Publishes the report on the host thread while the same catalog is open.
    void report_versions(std::uint64_t generation, const v1::VersionsChanged& report);
    // Publishes a versions report now (host thread).
    void publish_versions(const v1::VersionsChanged& report);
    // The runner's job of a row this service started, while it runs.
    std::optional<jobs::JobId> job_of(catalog::JobRecordId job) const;

    // Starts "check_files" on the open catalog; the job id text.
    Result<std::string> start_file_check(catalog::Catalog& catalog);
    // Starts "read_metadata" after the photo key `after`; the job id text.
    Result<std::string> start_metadata_reading(long long after);
    // Publishes one file's changed status on the host thread while the same
    // catalog is open.
    void report_file_status(std::uint64_t generation, const catalog::FileCheck& check);

    // Browsing: a page of version summaries, a count, a version's place in a
    // query's order, and the clock and place of every version of a query.
    Result<v1::QueryVersionsResponse> query_versions(const v1::QueryVersionsRequest& request);
    Result<v1::CountVersionsResponse> count_versions(const v1::CountVersionsRequest& request);
    Result<v1::LocateVersionResponse> locate_version(const v1::LocateVersionRequest& request);
    Result<v1::QueryWhereAndWhenResponse> query_where_and_when(
        const v1::QueryWhereAndWhenRequest& request);

    // One version in detail, the equipment and the tags; sorting photos out.
    // Every change announces the versions it touched.
    Result<v1::GetVersionResponse> get_version(const v1::GetVersionRequest& request);
    Result<v1::ListEquipmentResponse> list_equipment(const v1::ListEquipmentRequest& request);
    Result<v1::ListTagsResponse> list_tags(const v1::ListTagsRequest& request);
    Result<v1::RenameTagResponse> rename_tag(const v1::RenameTagRequest& request);
    Result<v1::DeleteTagResponse> delete_tag(const v1::DeleteTagRequest& request);
    Result<v1::AddTagsResponse> add_tags(const v1::AddTagsRequest& request);
    Result<v1::RemoveTagsResponse> remove_tags(const v1::RemoveTagsRequest& request);
    Result<v1::SetRatingResponse> set_rating(const v1::SetRatingRequest& request);
    Result<v1::SetFlagResponse> set_flag(const v1::SetFlagRequest& request);
    // Publishes one VersionsChanged naming the versions; none for an empty list.
    void publish_changed(const std::vector<catalog::VersionId>& versions);

    // Removing versions and folders (as jobs, deleting the removed photos'
    // files below a named folder on request), the folder list and its
    // additions switch, virtual copies and renaming. Every change of the set
    // of versions is announced.
    Result<v1::RemoveFromCatalogResponse> remove_from_catalog(
        const v1::RemoveFromCatalogRequest& request);
    Result<v1::ListFoldersResponse> list_folders(const v1::ListFoldersRequest& request);
    Result<v1::RemoveFolderResponse> remove_folder(const v1::RemoveFolderRequest& request);
    Result<v1::SetFolderAdditionsResponse> set_folder_additions(
        const v1::SetFolderAdditionsRequest& request);
    Result<v1::CreateVirtualCopyResponse> create_virtual_copy(
        const v1::CreateVirtualCopyRequest& request);
    Result<v1::CreateVirtualCopiesResponse> create_virtual_copies(
        const v1::CreateVirtualCopiesRequest& request);
    Result<v1::RenameVersionResponse> rename_version(const v1::RenameVersionRequest& request);
    // The version as the version queries describe it. Errors: no catalog;
    // INTERNAL "the catalog does not list a version it has".
    Result<v1::VersionSummary> version_summary_of(catalog::VersionId version);
    // Any thread, for a removal made by a job started while the catalog of
    // `generation` was open: on the host thread, while that catalog is open,
    // ends the removed versions' render sessions, deletes their thumbnail
    // files and announces them.
    void report_removal(std::uint64_t generation, catalog::Removal removal);
    // Imports a folder, or named files below it, as an "import" job; the job
    // id text. Errors: the no-catalog error; INVALID_ARGUMENT "folder" for a
    // folder that is not absolute, then "actor"; those of opening the job's
    // catalog handle and recording the job. The rest is checked by the job.
    // With a `write_root`, a copy's destination must lie in it
    // (check_export_root), when asked and again when the job starts.
    Result<v1::StartImportResponse> start_import(
        const v1::StartImportRequest& request,
        const std::optional<std::filesystem::path>& write_root = std::nullopt);
    // Turns one file's import outcome into a job item and, on the host thread
    // while the catalog of `generation` is open, into its events: imported
    // versions, a relinked file's status, a refused file's record. Job thread.
    void report_import_item(std::uint64_t generation, jobs::JobContext& context,
                            const catalog::ImportItem& item);

    // The open catalog's settings as last read or stored.
    Result<v1::GetCatalogSettingsResponse> get_catalog_settings();
    // Stores all three settings (0 steps keeps the steps; no settings switch
    // both switches off), restarts syncing, and starts an addition when adding
    // new files was switched on. Errors: the no-catalog error; the store's
    // INVALID_ARGUMENT "history_steps", after which nothing changed.
    Result<v1::SetCatalogSettingsResponse> set_catalog_settings(
        const v1::SetCatalogSettingsRequest& request);
    // Trims every history to the catalog's steps and compacts the package;
    // the bytes by which it shrank.
    Result<v1::ClearHistoriesResponse> clear_histories();

    // Adds the listed files, or without a list every new file below the roots,
    // as an "add_new_files" job; the job id text, or an empty text when the
    // filter left nothing to add. Unless `unfiltered`, files the host wrote
    // itself (their notes are consumed) and refused files that did not change
    // since are left out. Errors: those of opening the job's catalog handle
    // and recording the job. Contract: a catalog is open.
    Result<std::string> start_additions(std::optional<std::vector<std::filesystem::path>> paths,
                                        bool unfiltered);
    // Has the files an export wrote added while the catalog of `generation` is
    // open; returns at once. Any thread.
    void add_files(std::uint64_t generation, std::vector<std::filesystem::path> paths);
    // Adds a photo the host wrote (a merge) inside the caller's job, on its
    // handle; the photo's import item. Errors carry the detail "path". Job
    // thread; what concerns the service is posted.
    Result<catalog::ImportItem> add_written_photo(catalog::Catalog& catalog,
                                                  std::uint64_t generation,
                                                  const std::filesystem::path& path,
                                                  const CancellationToken& cancellation);
    // Records a file an import or addition refused, with its size and
    // modification time as `known` (read on the job's thread), so that
    // additions leave it out while it stays unchanged, also after the catalog
    // is opened again. Host thread.
    void note_refused_file(const std::filesystem::path& path, const RefusedStat& known);
    // Hands a refused file from a job's thread to the host thread: the files
    // gather until the one task that takes them all runs, so that a walk of a
    // huge folder refusing file after file queues no task a file ahead of
    // other clients' calls. Any thread.
    void hand_refused_file(std::uint64_t generation, const std::filesystem::path& path);
    // Writes the refused files not stored yet into the catalog. Host thread.
    void save_refused_files();
    // Hands one committed version to the sidecar writer when one runs.
    void queue_sidecar_write(catalog::VersionId version);
    // Announces a conflict the sidecar writer of the catalog of `generation`
    // found: on the host thread, while that catalog is open, one
    // VersionsChanged naming every version of the photo, which queues no
    // sidecar write. Any thread.
    void report_sidecar_conflict(std::uint64_t generation,
                                 catalog::Identifier<catalog::AssetTable> asset);
    // Tells that the sidecar writer of the catalog of `generation` could not
    // write into `folder`, on the host thread while that catalog is open. Any
    // thread.
    void report_sidecar_refusal(std::uint64_t generation, std::filesystem::path folder,
                                Error error);
    // Settles the sidecar conflicts of the selection's photos, by the sidecar
    // or by the catalog, as a "resolve_sidecar_conflicts" job; the job id.
    // Errors, in this order: INVALID_ARGUMENT "resolution"; those of
    // resolving the selector and starting the job.
    Result<v1::ResolveSidecarConflictsResponse> resolve_sidecar_conflicts(
        const v1::ResolveSidecarConflictsRequest& request);
    // The record of files the host writes itself, shared with its jobs.
    const std::shared_ptr<OwnWrites>& own_writes() const { return own_writes_; }

    std::uint64_t generation() const { return generation_; }
    const catalog::CatalogSettings& settings() const { return settings_; }

  private:
    using TagChangeFunction = Status (*)(catalog::Catalog&, catalog::VersionId,
                                         const std::vector<std::string>&);
    // The per-version job that adds or removes the tags on every version of
    // the selection.
    Result<std::string> start_tag_change(
        std::string_view type, const v1::AssetSelector& selector,
        const google::protobuf::RepeatedPtrField<std::string>& tags, TagChangeFunction change);
    // Turns the watch's search for new files and the sidecar writing on as the
    // settings ask: the arriving-files collector and the sidecar writer.
    void start_syncing();
    void stop_syncing();
    // The sidecars of these versions, or of every photo, are due; nothing
    // while no writer runs.
    void write_sidecars_of(std::vector<catalog::VersionId> versions);
    void write_all_sidecars();
    // Refreshes the watch on the host thread while the catalog of
    // `generation` is open, so that it covers roots an import added.
    void refresh_watch_later(std::uint64_t generation);
    catalog::CatalogWatch::Reports watch_reports();
    // Ends the removed versions' render sessions, deletes their thumbnail
    // files and announces them (host thread).
    void end_removed(const catalog::Removal& removal);
    // The observer that writes a job's announcements into its row.
    // Errors: those of opening the writer's own catalog handle.
    Result<jobs::JobObserver> row_writer(catalog::JobRecordId job);

    // Thumbnail renders: an outstanding render is named by its version id,
    // the long edge of its level and its render key in hexadecimal.
    using RenderIdentity = std::tuple<std::int64_t, std::uint32_t, std::string>;
    struct PendingRender {
        std::stop_source stop;
        std::uint64_t request = 0;
        std::list<RenderIdentity>::iterator place;
    };
    // What a render hands back to the host thread.
    struct RenderedThumbnail {
        std::uint64_t generation = 0;
        std::uint64_t request = 0;
        catalog::VersionId version;
        catalog::ThumbnailLevel level = catalog::ThumbnailLevel::level_0;
        Hash128 key;
        catalog::ThumbnailOrigin origin = catalog::ThumbnailOrigin::render;
    };
    // The photo's master file and the document's definitions, then
    // ask_for_render. Errors: those of both look-ups.
    Status request_render(catalog::Catalog& catalog, catalog::VersionId version,
                          catalog::Identifier<catalog::AssetTable> asset,
                          catalog::ThumbnailLevel level, Hash128 key,
                          const document::EditDocument& document, bool only_if_complete);
    // The host-thread end of a render: stored and announced unless the
    // catalog changed since. A picture that cannot be decoded marks its photo,
    // a render that succeeds takes the mark off.
    void thumbnail_rendered(const RenderedThumbnail& back,
                            const Result<catalog::ThumbnailImage>& result);
    // Records whether the version's picture could be decoded, and tells the
    // clients of the photo's versions when that changes what they show.
    void note_decoding(catalog::VersionId version, bool decoded);

    const std::filesystem::path thumbnail_root_;
    const std::uint64_t thumbnail_budget_;
    const std::filesystem::path library_folder_;
    EngineHolder& engine_holder_;
    SessionRegistry& sessions_;
    jobs::JobRunner& runner_;
    std::map<catalog::JobRecordId, jobs::JobId> running_jobs_;
    Post post_;
    ThumbnailPublisher publish_thumbnail_;
    FileStatusPublisher publish_file_status_;
    VersionsPublisher publish_versions_;
    CommitReporter report_commit_;
    SidecarRefusalPublisher publish_sidecar_refusal_;
    std::optional<catalog::Catalog> catalog_;
    std::optional<catalog::ThumbnailCache> thumbnails_;
    std::optional<catalog::CatalogWatch> watch_;
    catalog::CatalogSettings settings_;
    std::uint64_t generation_ = 0;
    std::map<RenderIdentity, PendingRender> pending_renders_;
    std::list<RenderIdentity> render_order_;  // oldest first
    std::uint64_t render_requests_ = 0;
    const std::shared_ptr<OwnWrites> own_writes_ = std::make_shared<OwnWrites>();
    // Files imports and additions refused, with their size and modification
    // time then; at most k_most_refused_files, oldest first out. Kept in the
    // catalog too, so a later opening starts with them; the entries not
    // stored yet wait in refused_unsaved_ for one write.
    std::map<std::filesystem::path, RefusedStat> refused_files_;
    std::deque<std::filesystem::path> refused_order_;
    std::vector<catalog::RefusedFile> refused_unsaved_;
    // Refused files handed over by jobs' threads (hand_refused_file) and not
    // yet taken by the host thread, with the generation each was found in.
    struct HandedRefusal {
        std::uint64_t generation;
        std::filesystem::path path;
        RefusedStat known;
    };
    std::mutex handed_refusals_mutex_;
    std::vector<HandedRefusal> handed_refusals_;  // handed_refusals_mutex_
    // Present only while syncing runs with its setting on; last, so that
    // their threads end before anything they post through is gone.
    std::unique_ptr<ArrivingFiles> arriving_;
    std::unique_ptr<SidecarWriter> sidecar_writer_;
};

// The record of refused files holds at most this many files.
inline constexpr std::size_t k_most_refused_files = 10'000;

// The folder under which an added file is imported: the deepest root that
// holds it lexically (the first of equally deep ones), else its own folder.
std::filesystem::path folder_for(const std::filesystem::path& file,
                                 const std::vector<catalog::Root>& roots);

// Writes "{what} failed: {error}" to the host's log as private text.
void log_failure(std::string_view what, const Error& error);

// The versions a report names as added or changed, in that order, that the
// sidecar writer is told of; texts that are no version ids are passed over.
std::vector<catalog::VersionId> sidecar_versions_of(const v1::VersionsChanged& report);

// NOT_FOUND "the host has no catalog open" (entity "catalog").
Error no_catalog_error();

// The wire value of a thumbnail origin. Contract: a value of the enumeration.
v1::ThumbnailOrigin origin_message(catalog::ThumbnailOrigin origin);

// The catalog's package path, identity, schema version and photo count.
Result<v1::CatalogInfo> catalog_info(catalog::Catalog& catalog);

// Each text a version id: not empty, wholly a signed 64-bit decimal number
// above 0 (leading zeros allowed; no sign but a minus, no spaces). Errors:
// INVALID_ARGUMENT under `argument` for the first text that is not.
Result<std::vector<std::int64_t>> parse_version_ids(
    const google::protobuf::RepeatedPtrField<std::string>& texts, std::string_view argument);

// For a handle that reads each row of a long list once, or writes rows it
// does not read again: a page cache of 256 KiB, room for the inner pages of
// the tables it walks, instead of the catalog's usual one, which such a
// handle would fill with pages it never reads again. Only memory changes, for
// this handle's connection alone; the journal and sync settings stay.
// Errors: the database's.
Status use_small_page_cache(catalog::Catalog& catalog);

// A version id: wholly a signed 64-bit decimal number above 0 (leading
// zeros allowed; no sign but a minus, no spaces).
std::optional<std::int64_t> version_id_of(std::string_view text);

// The wire form of a summary row.
v1::VersionSummary version_summary_message(const catalog::VersionSummary& row);

// The versions a selector names on the catalog, in the selection's order.
Result<std::vector<catalog::VersionId>> selected_version_ids(catalog::Catalog& catalog,
                                                             const v1::AssetSelector& selector);

// The folder below which removed photos' files are deleted: empty for none.
// Errors: INVALID_ARGUMENT "delete_files_below" for a relative path.
Result<std::filesystem::path> deletion_folder(std::string_view text);

// The word that names virtual copies: "Copy" for an empty text. Errors:
// INVALID_ARGUMENT "copy_word" above 64 bytes or with control bytes.
Result<std::string> copy_word_of(std::string_view text);

// The selection a selector names. Errors: INVALID_ARGUMENT "selector" when it
// names nothing, "range" for range ends that are no version ids, the list's
// name for a bad id; those of translating its query.
Result<catalog::Selection> selection_of(catalog::Catalog& catalog,
                                        const v1::AssetSelector& selector);

}  // namespace palomir::service::detail
