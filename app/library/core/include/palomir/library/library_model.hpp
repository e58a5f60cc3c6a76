#pragma once

// The model behind the library screen: the filter of the photos shown, the
// loads of its pages, the current photo, the sidebar's sources and the failure
// shown to the user, and the order of the backend calls between its parts.
// GUI thread only; owners hold it in a std::unique_ptr.
//
// What the screen shows and does lives in parts of their own, each with its
// signals, owned by the model for its life and reached through it: the pages,
// the selection, the view settings, the thumbnails, the marks, the looks, the
// pending removals, the merges, the imports followed, the landed files, the
// job outcomes, the lens and its narrowing. The parts' tasks run in the
// model's scope. Setters compare first and tell only of a change; the
// follow-ups of the filter run after every set. Tasks the model starts run in
// its scope and end only when the model is destroyed (or their calls answer);
// a load or page that answers for an older generation applies nothing.
//
// The model reads its own stream of the backend's events from creation to
// end, one event handled completely before the next: thumbnails renewed,
// committed edits patched into the loaded photos, reloads after changes of
// files, versions and folders, the import it follows, the added files
// announced, and the callers waiting for a job's end resumed.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/design/command.hpp"
#include "palomir/library/arrivals.hpp"
#include "palomir/library/cloud_download.hpp"
#include "palomir/library/import_following.hpp"
#include "palomir/library/import_prompt.hpp"
#include "palomir/library/import_result.hpp"
#include "palomir/library/job_outcomes.hpp"
#include "palomir/library/landed_imports.hpp"
#include "palomir/library/lens_narrowing.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/library/library_looks.hpp"
#include "palomir/library/library_marks.hpp"
#include "palomir/library/library_merges.hpp"
#include "palomir/library/library_selection.hpp"
#include "palomir/library/library_thumbnails.hpp"
#include "palomir/library/library_view_settings.hpp"
#include "palomir/library/opened_photo.hpp"
#include "palomir/library/pending_removals.hpp"
#include "palomir/library/photo_pages.hpp"
#include "palomir/library/photo_selection.hpp"
#include "palomir/library/shown_by_cells.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class LibraryModel : public QObject {
    Q_OBJECT

  public:
    // The sidebar's folders, cameras and tags, and the counts of all, picked
    // and missing photos; replaced whole.
    struct Sources {
        std::vector<palomir::v1::Folder> folders;
        std::vector<palomir::v1::EquipmentCount> cameras;
        std::vector<palomir::v1::TagCount> tags;
        std::int64_t total = 0;
        std::int64_t picked = 0;
        std::int64_t missing = 0;

        // Element by element, messages field by field.
        bool operator==(const Sources& other) const;
        // Depth of each folder path: 0 for a root, else its parent's depth
        // plus one (1 when the parent came later in the list).
        std::map<std::string, int> folderDepths() const;
        // Whether the folder, camera or tag of the source is listed; all and
        // missing always are.
        bool lists(const LibrarySource& source) const;
    };

    // The removals waiting for the user's confirmation.
    using Removal = PendingRemovals::Removal;
    using FolderRemoval = PendingRemovals::FolderRemoval;

    static constexpr std::uint32_t kPageSize = 400;
    // A further page is asked for when a photo this close to the end shows.
    static constexpr qsizetype kPrefetchDistance = 100;
    // The pause of a scheduled reload, restarted by each new one.
    static constexpr std::chrono::milliseconds kReloadPause{400};
    // Changed loaded versions up to this many are read again one by one;
    // more cause a scheduled reload.
    static constexpr std::size_t kRefreshLimit = 64;

    // Reads the preferences, takes its event stream from `events` and starts
    // listening, then starts the first reload. Delays run on `clock`, which
    // outlives the model. `thumbnailBase` is the thumbnail store's base budget
    // (tests give a small one).
    LibraryModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                 client::PreferenceStore& preferences, QUrl copies, client::Clock& clock,
                 std::int64_t thumbnailBase = ThumbnailStore::baseLimit());
    ~LibraryModel() override;
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;

    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    // The cells' thumbnails and histograms, kept for the model's life.
    LibraryThumbnails& thumbnails() { return *thumbnails_; }
    const LibraryThumbnails& thumbnails() const { return *thumbnails_; }
    const QUrl& copies() const { return copies_; }
    // What the photo cells on screen publish: their frames and the thumbnails
    // they show. Shared with the views; nobody observes them.
    const std::shared_ptr<ShownByCells<QRectF>>& cellFrames() const { return cellFrames_; }
    const std::shared_ptr<ShownByCells<Thumbnail>>& shownThumbnails() const {
        return shownThumbnails_;
    }

    const LibraryFilter& filter() const { return filter_; }
    // Stores the filter, and when it differs: the sort's preferences when the
    // sort or its direction changed, a reload from the first page, the lens.
    void setFilter(LibraryFilter filter);

    // The photos loaded so far, their total, cursor and loading state, kept
    // for the model's life; it tells of them.
    const PhotoPages& pages() const { return *pages_; }

    const std::optional<QString>& currentID() const { return currentID_; }
    void setCurrentID(std::optional<QString> id);
    // The loaded summary of the current photo.
    const palomir::v1::VersionSummary* currentPhoto() const;

    // The selection, kept for the model's life, with its own signals; the
    // photo a click or a pile chose becomes current.
    LibrarySelection& selection() { return *selection_; }
    const LibrarySelection& selection() const { return *selection_; }

    // What the commands act on: the given photo alone; else the selection over
    // the filter's query; else the current photo; else nothing.
    palomir::v1::AssetSelector selector(const std::optional<QString>& only) const;
    palomir::v1::AssetSelector selector() const { return selector(std::nullopt); }
    // Whether the commands act on the photo: not excluded from all, in a
    // non-empty explicit selection, or the current photo of an empty one
    // while the user sees it.
    bool isActedOn(const QString& id) const;
    // For a command from one photo's own menu or control: nothing when the
    // photo is acted on anyway (the command takes the whole scope), else the
    // photo alone.
    std::optional<QString> onlyTarget(const QString& id) const;

    // How many photos the commands act on: the selection's count, else 1 for
    // the current photo the user sees, else 0.
    std::int64_t actedOnCount() const;

    // The pending confirmations and their asking, kept for the model's life;
    // the screen sets them back to nothing when the user confirms or cancels.
    PendingRemovals& removals() { return *removals_; }
    const PendingRemovals& removals() const { return *removals_; }

    // The ratings and flags set on photos, kept for the model's life.
    LibraryMarks& marks() { return *marks_; }
    // Before the program ends: ends once every change sent to the catalog so
    // far (marks, tags, looks, pasted settings, copies, removals, folder
    // switches) has been answered, or after `wait` at the latest.
    client::Task<> finishChanges(std::chrono::nanoseconds wait) {
        return unfinished_.finish(clock_, wait);
    }
    // Changes sent and not yet answered.
    int unfinishedChanges() const { return unfinished_.count(); }

    // The view switches kept in the preferences, kept for the model's life.
    LibraryViewSettings& viewSettings() { return *viewSettings_; }
    const LibraryViewSettings& viewSettings() const { return *viewSettings_; }
    // Keeps where the user was, for the next start: the source and flag
    // choice of the sidebar and the current photo. The next model starts
    // there, and brings the photo into its list when the catalog still
    // holds it (else the first photo is current, as after any reload).
    void saveState();

    const std::optional<client::PalomirError>& failure() const { return failure_; }
    void setFailure(std::optional<client::PalomirError> failure);
    // Shows the error unless it is a cancellation.
    void report(const client::PalomirError& error);

    // The photos of the filter from the first page; with `keepingLoaded`, the
    // first page holds at least as many photos as are loaded now.
    void reload(bool keepingLoaded);
    // The photo at `index` is shown: the next page when it lies near the end.
    void loadMoreIfNeeded(qsizetype index);
    // Selects the photo `by` places from the current one, alone.
    void move(qsizetype by);
    // The next reload brings this photo into the list and makes it current.
    void setRevealing(std::optional<QString> id) { revealing_ = std::move(id); }

    const Sources& sources() const { return sources_; }
    void setSources(Sources sources);
    // Loads the sources in a task of the model's.
    void refreshSources();
    // The six requests at once, awaited in order; the first failure is shown
    // and the sources stay. A filter of missing photos with none left missing
    // goes back to all photos.
    client::Task<> loadSources();
    // The start-up's load of the sources, once the first page has landed and
    // the thumbnails asked for it have gone to the backend.
    client::Task<> loadFirstSources();

    // The map and timeline lenses (library_lens_operations.cpp): the one
    // lens model, kept for the model's life.
    LibraryLens& lens() { return *lens_; }
    const LibraryLens& lens() const { return *lens_; }
    // Closes the lens when that kind is shown, else opens it.
    void toggleLens(LibraryLens::Kind kind);
    // Shows the kind (dropping the other kind's narrowing) and reads for it.
    void openLens(LibraryLens::Kind kind);
    // Drops the lens's narrowing and hides it.
    void closeLens();
    // Reads the where and when of the filtered photos for the shown lens,
    // unless it has read that query already and `force` is false.
    void reloadLens(bool force);
    // The reading itself; only the latest reading started lands.
    client::Task<> readWhereAndWhen(palomir::v1::Query query, std::int64_t generation,
                                    LibraryLens::Kind kind);
    // The narrowing of the filter to what the shown lens shows, kept for the
    // model's life.
    LensNarrowing& narrowing() { return *narrowing_; }
    const LensNarrowing& narrowing() const { return *narrowing_; }
    std::int64_t momentReadings() const { return momentReadings_; }

    // The looks and the copied settings offered for the photos, kept for the
    // model's life.
    LibraryLooks& looks() { return *looks_; }
    const LibraryLooks& looks() const { return *looks_; }

    // The merge flow and the merges started from the library, kept for the
    // model's life.
    LibraryMerges& merges() { return *merges_; }
    const LibraryMerges& merges() const { return *merges_; }

    // Grows by one whenever the backend changed the metadata of loaded
    // photos; views re-read what they show of them.
    std::int64_t changes() const { return changes_; }
    void setChanges(std::int64_t changes);

    // Whether the selection panel's tag entry is open.
    bool editsTag() const { return editsTag_; }
    void setEditsTag(bool edits);

    // What the model follows of the imports, and an import's way from its
    // start to its result: the import it started, the
    // files the backend added by itself, the results of the imports followed
    // to their end and the landed files; kept for the model's life. The
    // backend's additions tell only their failures in the import result (the
    // arrival notice counts the rest).
    ImportFollowing& imports() { return *imports_; }
    const ImportFollowing& imports() const { return *imports_; }

    // The task that reads the events; it ends with its stream or the model.
    const client::TaskHandle& listening() const { return listening_; }
    // Reacts to one backend event; never fails.
    void handle(const palomir::v1::Event& event);

    // The callers waiting for a job's end, resumed by the events the model
    // reads; kept for the model's life.
    JobOutcomes& jobOutcomes() { return *jobOutcomes_; }

    // A reload keeping the loaded count, with the sources and the lens, after
    // a pause that each new call restarts.
    void scheduleReload();
    const client::TaskHandle& pendingReload() const { return pendingReload_; }
    // The loaded ones of these versions are read again (up to the limit, else
    // a scheduled reload).
    void refreshChanged(const std::set<std::string>& ids);
    // Reads the versions again one after the other and replaces those still
    // loaded; then the sources.
    client::Task<> refresh(std::vector<std::string> ids);

    // The commands on photos, folders, looks and copied settings. Each fixes
    // what it acts on and every request field when it is called, changes the
    // selection or the filter at once where it says so, and sends its request
    // from a task of the model's that later changes of the selection or the
    // filter leave alone; a failed request is shown as the failure. What the
    // user then sees comes with the backend's events.
    //
    // Tags the photos with the text less spaces and tabs at both ends; a
    // blank text sends nothing.
    void addTag(const QString& text, const std::optional<QString>& only);
    // Takes the tag, unchanged, off the selected photos (or the current one).
    void removeTag(const QString& tag);
    // One virtual copy of each photo, named with the copy word of this run's
    // language.
    void createVirtualCopies(const std::optional<QString>& only);
    // Removes the photos from the catalog; their files below the copies
    // folder are deleted. Clears the selection unless `only` is an
    // unselected photo.
    void removePhotos(const std::optional<QString>& only);
    // Removes every photo whose file is missing, whatever the filter, and
    // clears the selection; no file is deleted.
    void removeMissingPhotos();
    // Settles the sidecar conflicts of the selected photos (or the current
    // one) with the sidecar's settings, or else the catalog's.
    void resolveSidecarConflicts(bool takeSidecar);
    // The version's summary, tags, capture metadata and files; nothing when
    // the call failed (not shown).
    client::Task<std::optional<palomir::v1::GetVersionResponse>> details(QString id);
    // Removes the folder with its subfolders and photos (files below the
    // copies folder deleted); a filter showing it or a folder below it goes
    // back to all photos, and the selection is cleared.
    void removeFolder(const QString& path);
    // Switches the adding of new files in the folder; the sources reload
    // once the switch is stored.
    void setFolderAdditions(const QString& path, bool on);
    // The copies folder's path, without a trailing "/".
    QString copiesPath() const;
    // Shows the copies folder.
    void showCopies();
    // Removes the copies folder from the catalog with its files, as
    // removeFolder does, and waits for the removal job's end: its final
    // record, or nothing when the catalog lists no copies folder, the call
    // failed (then shown) or the end could not be learned.
    client::Task<std::optional<palomir::v1::Job>> removeCopiesFolder();

    // The photos on their way into the library. Arrived files are noted as
    // landed; a failed arrival is shown as the failure.
    Arrivals& arrivals() { return *arrivals_; }
    // The landed files' way into imports, kept for the model's life.
    LandedImports& landing() { return *landing_; }

    // Imports a folder with its subfolders, or the given files of it, in a
    // task of the model's; returns at once.
    void importFolder(const QUrl& folder);
    void importFolder(const QUrl& folder, std::vector<QUrl> files);

    // Imports the files of `folder`, waits for the import's end and gives the
    // catalog's photo of each file, in the files' order and without repeats;
    // also for files the catalog held already. Never fails: what went wrong is
    // shown, and the list is shorter or empty.
    client::Task<std::vector<OpenedPhoto>> openPhotos(std::vector<QUrl> files, QUrl folder);
    // The catalog's photo of the file at `path` (its master before virtual
    // copies); nothing when the catalog has none or the question failed (shown
    // unless the file is unknown or the call was cancelled).
    client::Task<std::optional<OpenedPhoto>> version(QString path);
    // Opens the files, one folder after the other in the order of their first
    // file, shows the photos found and gives them.
    client::Task<std::vector<OpenedPhoto>> openFiles(std::vector<QUrl> files);
    // Points the library at the photos: their folder (or all photos when they
    // lie in several), every flag, rating and kind; the photos selected when
    // more than one; the first one current and brought into the loaded ones.
    // Nothing for an empty list.
    void showOpened(const std::vector<OpenedPhoto>& photos);
    // Makes the photo current and brings it into the loaded photos.
    void reveal(std::optional<QString> id);
    // Folders the application is asked to open (a file manager's or a
    // command line's): each is imported whole with its subfolders, as a
    // dropped folder is, one after the other and each waited for; then the
    // library shows the first one whose import ran, with nothing selected.
    // True when some folder's import ran; a failure is shown by the import's
    // own result.
    client::Task<bool> openFolders(std::vector<QUrl> folders);
    // Points the library at the folder's photos, every flag, rating and kind,
    // nothing selected or current.
    void showFolder(const QString& folder);

    // Files arriving from outside (library_dropped.cpp). A drop, or the
    // import panel's choice: each folder is imported whole, then the
    // pictures of each folder holding some, folders in the plain order of
    // their paths, files in the drop's order; pictures that wait in a cloud
    // provider come later through the arrivals. Nothing is copied. True when
    // the drop held a folder or a picture; returns at once.
    bool importDropped(const QList<QUrl>& urls);
    // Files the application is asked to open: the pictures of each folder
    // are imported one folder after the other, in the order of each folder's
    // first place in the list (folders themselves import nothing); the
    // photos found, each once, are shown and selected and given back.
    client::Task<std::vector<OpenedPhoto>> importOpened(QList<QUrl> urls);
    // The pictures that need no download, in their order; each of the others
    // gets an arrival and a download of its own.
    std::vector<QUrl> divertCloudFiles(const std::vector<QUrl>& files);
    // Where cloud files are asked about; none on the desktops here.
    const std::shared_ptr<CloudProvider>& cloudProvider() const { return cloudProvider_; }
    void setCloudProvider(std::shared_ptr<CloudProvider> provider);

    // The library's commands (library_commands.cpp): a fresh list built from
    // the state of the moment, 18 commands in the menus' order. Each command's
    // action holds the model weakly and does nothing once it is gone.
    // commandsChanged tells when a read would come out differently.
    struct Section {
        // Built on first use and kept for the process.
        static const client::LocalizedText& file();
        static const client::LocalizedText& photo();
        static const client::LocalizedText& view();
    };
    std::vector<design::Command> commands() const;
    // Shows the import chooser and hands what the user chose to
    // importDropped in one call; a cancelled chooser imports nothing. Returns
    // at once; nothing happens without a prompt.
    void promptImport();
    const std::shared_ptr<ImportPrompt>& importPrompt() const { return importPrompt_; }
    void setImportPrompt(std::shared_ptr<ImportPrompt> prompt) {
        importPrompt_ = std::move(prompt);
    }

  signals:
    // currentID, selection, total, photos or the lens shown changed.
    void commandsChanged();
    void filterChanged();
    void currentChanged();
    void failureChanged();
    void sourcesChanged();
    void changesChanged();
    void editsTagChanged();
    void pendingReloadChanged();

  private:
    client::Task<> load(palomir::v1::Query query, std::uint32_t limit,
                        std::optional<QString> revealing, std::int64_t generation,
                        bool keepingLoaded);
    // Whether the user sees the photo: the loaded list or the lens shows it.
    bool shows(const QString& id) const;
    // The current photo when the user sees it; a hidden one is no target.
    std::optional<QString> shownCurrent() const;
    // While a lens is shown, after any change of the filter or the opening
    // of a lens: once both the list and the lens's reading are those of the
    // filter, the selection drops what neither the list nor the lens shows,
    // as it drops the photos a filter hides.
    void dropUnseenOnceRead();
    client::Task<> appendPage(palomir::v1::QueryVersionsRequest request, std::int64_t generation);

    client::Task<> listen(client::Stream<palomir::v1::Event> stream);
    void jobUpdated(const palomir::v1::JobUpdated& update);
    void committed(const palomir::v1::DocumentCommitted& commit);
    client::Task<> reloadAfterPause();
    // Awaits an action's request in a task of the model's; its failure is
    // shown.
    void startAction(client::Task<client::Status> request);
    // Runs a change of the catalog in a task of the model's, counted until it
    // has been answered.
    void startChange(client::Task<> change);
    client::Task<> runAction(client::Task<client::Status> request);
    // A filter showing the folder or a folder below it shows all photos.
    void leaveRemovedFolder(const QString& path);
    client::Task<> sendFolderAdditions(palomir::v1::SetFolderAdditionsRequest request);

    const std::shared_ptr<client::PalomirHost> host_;
    client::PreferenceStore& preferences_;
    const QUrl copies_;
    const std::shared_ptr<ShownByCells<QRectF>> cellFrames_ =
        std::make_shared<ShownByCells<QRectF>>();
    const std::shared_ptr<ShownByCells<Thumbnail>> shownThumbnails_ =
        std::make_shared<ShownByCells<Thumbnail>>();

    LibraryFilter filter_;
    const std::unique_ptr<PhotoPages> pages_ = std::make_unique<PhotoPages>();
    // After the pages, whose shown sizes it corrects.
    const std::unique_ptr<LibraryThumbnails> thumbnails_;
    std::optional<QString> currentID_;
    const std::unique_ptr<LibraryViewSettings> viewSettings_ =
        std::make_unique<LibraryViewSettings>(preferences_);
    std::optional<client::PalomirError> failure_;
    std::optional<QString> revealing_;
    // The filter changed, other than by a lens's narrowing, since the last
    // load applied its photos: the next one drops the photos it hides from the
    // selection, or, while a lens is shown, those neither it nor the lens
    // shows once the lens has read too. Paging, narrowings without a lens and
    // reloads after changes in the catalog keep the selection as it is.
    bool filterChangedSinceLoad_ = false;
    // A lens's narrowing changed or a lens opened: the selected photos that
    // neither the list nor the lens shows are to leave the selection.
    bool narrowedSinceLensCheck_ = false;
    // The source read from the last run's state, until the first sources
    // have been loaded.
    std::optional<LibrarySource> restoredSource_;
    // The current photo when a lens opened, until the user chooses another:
    // it is current again once the lens closes and the photo is listed.
    std::optional<QString> currentBeforeLens_;
    Sources sources_;
    // Until the start-up's first page has landed, the sources wait for it.
    bool sourcesAwaitFirstPage_ = true;
    const std::unique_ptr<PendingRemovals> removals_ =
        std::make_unique<PendingRemovals>(PendingRemovals::Owner{
            .host = host_,
            .copies = copies_,
            .start = [this](client::Task<> task) { return scope_.start(std::move(task)); },
            .report = [this](const client::PalomirError& error) { report(error); },
            .selector = [this](const std::optional<QString>& only) { return selector(only); },
            .actedOnCount = [this] { return actedOnCount(); },
            .folders = [this]() -> const std::vector<palomir::v1::Folder>& {
                return sources_.folders;
            }});
    std::int64_t changes_ = 0;
    bool editsTag_ = false;
    client::Clock& clock_;
    client::TaskHandle listening_;
    client::TaskHandle pendingReload_;
    const std::unique_ptr<ImportFollowing> imports_ = std::make_unique<ImportFollowing>(
        clock_, [this](client::Task<> task) { return scope_.start(std::move(task)); }, host_,
        ImportFollowing::Reactions{
            .report = [this](const client::PalomirError& error) { report(error); },
            .fail = [this](client::PalomirError error) { setFailure(std::move(error)); },
            .reload = [this] { scheduleReload(); }});
    const std::unique_ptr<JobOutcomes> jobOutcomes_ = std::make_unique<JobOutcomes>(
        host_, [this](client::Task<> task) { return scope_.start(std::move(task)); });
    std::shared_ptr<CloudProvider> cloudProvider_ = std::make_shared<NoCloudProvider>();
    const std::unique_ptr<LandedImports> landing_ = std::make_unique<LandedImports>(
        host_, clock_, copies_,
        LandedImports::Owner{
            .start = [this](client::Task<> task) { return scope_.start(std::move(task)); },
            .fail = [this](client::PalomirError error) { setFailure(std::move(error)); },
            .done = [this](const std::vector<QUuid>& ids) { arrivals_->removeItems(ids); }},
        *imports_, *jobOutcomes_);
    // After the fields its handlers use, so it goes first.
    std::unique_ptr<Arrivals> arrivals_;
    // The lenses'.
    std::unique_ptr<LibraryLens> lens_ = std::make_unique<LibraryLens>(clock_);
    // After the filter, the pages and the lens it reads.
    const std::unique_ptr<LibrarySelection> selection_ = std::make_unique<LibrarySelection>(
        host_, [this](client::Task<> task) { return scope_.start(std::move(task)); },
        [this](const client::PalomirError& error) { report(error); }, filter_, *pages_, *lens_);
    const std::unique_ptr<LibraryLooks> looks_ = std::make_unique<LibraryLooks>(
        host_, [this](client::Task<client::Status> request) { startAction(std::move(request)); },
        [this](const client::PalomirError& error) { report(error); },
        [this](const std::optional<QString>& only) { return selector(only); },
        [this] { return currentID_; });
    // After the pages and the selection it reads.
    const std::unique_ptr<LibraryMerges> merges_ = std::make_unique<LibraryMerges>(
        host_, clock_,
        LibraryMerges::Owner{
            .start = [this](client::Task<> task) { return scope_.start(std::move(task)); },
            .selector = [this](const std::optional<QString>& only) { return selector(only); },
            .current = [this] { return currentID_; },
            .reveal = [this](const QString& id) { reveal(id); }},
        *pages_, *selection_);
    // After the filter and the lens it reads.
    const std::unique_ptr<LensNarrowing> narrowing_ = std::make_unique<LensNarrowing>(
        clock_,
        LensNarrowing::Owner{
            .start = [this](client::Task<> task) { return scope_.start(std::move(task)); },
            .setFilter = [this](LibraryFilter filter) { setFilter(std::move(filter)); }},
        filter_, *lens_);
    std::int64_t momentReadings_ = 0;

    // The commands' inputs, told as commandsChanged.
    void wireCommandInputs();
    client::Task<> runImportPrompt();
    std::shared_ptr<ImportPrompt> importPrompt_;

    client::UnfinishedChanges unfinished_;
    const std::unique_ptr<LibraryMarks> marks_ = std::make_unique<LibraryMarks>(
        host_,
        LibraryMarks::Owner{
            .selector = [this](const std::optional<QString>& only) { return selector(only); },
            .isActedOn = [this](const QString& id) { return isActedOn(id); },
            .change = [this](client::Task<> change) { startChange(std::move(change)); },
            .report = [this](const client::PalomirError& error) { report(error); },
            .reload = [this] { reload(false); },
            .refreshSources = [this] { refreshSources(); }},
        *pages_);
    // Last: its tasks go before the fields they use.
    client::TaskScope scope_;
};

}  // namespace palomir::library
