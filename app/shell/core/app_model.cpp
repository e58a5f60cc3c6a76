/*
 * Holds the state of the running application and owns the models behind its screens. start brings
 * up the backend, waits while another program holds the catalog, and then lets makeModels create
 * the models; files opened before that wait in a queue. commands builds the current command list,
 * and perform carries out the application's own commands by id. Setters store a value before they
 * signal, so listeners can read the new state, and commandsChanged and coverChanged tell the menus
 * when to rebuild. The state belongs to the GUI thread.
 */
#include "palomir/shell/app_model.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <chrono>
#include <utility>
#include <vector>

#include "palomir/client/app_directories.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/shell/app_commands.hpp"
#include "palomir/shell/library_picture.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::shell {

namespace {

Q_LOGGING_CATEGORY(appLog, "palomir.app")

// A coroutine of its own, not a capturing lambda: the frame keeps its copy of
// the pointer whatever becomes of the closure.
client::Task<client::Status> removeCopiesOf(QPointer<AppModel> self) {
    // A model that is already gone leaves nothing to do, which counts as success.
    if (!self) co_return client::Status();
    client::Task<client::Status> removing = self->removeCopies();
    client::Status removed = co_await std::move(removing);
    co_return removed;
}

// Also passes when no application object exists yet. Q_ASSERT does nothing in builds without
// assertions, so this finds mistakes during development but does not stop a call in other builds.
void assertModelOnGuiThread() {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

}  // namespace

// The later initialisers read preferences_, clock_ and config_, while surroundings has been moved
// from by then. C++ initialises members in the order the class declares them, not in the order
// written here, so those three must stay declared before the objects built from them.
AppModel::AppModel(Surroundings surroundings)
    : preferences_(surroundings.preferences),
      config_(std::move(surroundings.config)),
      clock_(surroundings.clock),
      launcher_(surroundings.launcher),
      makeMemoryPressure_(std::move(surroundings.memoryPressure)),
      settings_(std::make_unique<settings::AppSettings>(preferences_)),
      usage_(std::make_unique<settings::UsageStatistics>(preferences_, clock_,
                                                         config_.usageEndpoint, config_.usageKey)),
      updates_(std::make_unique<settings::UpdateModel>(config_.version, preferences_)),
      betaNotice_(std::make_unique<settings::BetaNotice>(config_.version, preferences_)),
      backend_(std::move(surroundings.backend)),
      makeUpdater_(std::move(surroundings.updaterFactory)),
      urlOpener_(surroundings.urlOpener ? *surroundings.urlOpener : settings::desktopURLOpener()),
      date_(std::move(surroundings.date)) {
    assertModelOnGuiThread();
    // Backend state, the sharing choice and the update card all enter into isCovered, so a change
    // in one of them has to announce a possible change of cover.
    connect(backend_.get(), &client::Backend::stateChanged, this, &AppModel::coverChanged);
    connect(usage_.get(), &settings::UsageStatistics::sharingChanged, this,
            &AppModel::coverChanged);
    connect(updates_.get(), &settings::UpdateModel::cardChanged, this, &AppModel::coverChanged);
    // The update item in the menus is enabled or disabled during a rebuild, and commandsChanged is
    // what brings that rebuild about.
    connect(updates_.get(), &settings::UpdateModel::driverChanged, this,
            &AppModel::commandsChanged);
}

AppModel::~AppModel() = default;

// --- Observed properties ------------------------------------------------------

void AppModel::setWorkspace(Workspace workspace) {
    assertModelOnGuiThread();
    if (workspace == workspace_) return;
    workspace_ = workspace;
    emit workspaceChanged();
    emit commandsChanged();
}

// The palette and the shortcuts list exclude each other. Showing one hides the other through its
// setter; that second call passes false and so does not call back, which ends the exchange.
// Opening the palette over the shortcuts therefore signals twice, once for each value that
// changed.
void AppModel::setPalettePresented(bool presented) {
    assertModelOnGuiThread();
    const bool changed = presented != isPalettePresented_;
    isPalettePresented_ = presented;
    if (changed) emit presentationChanged();
    if (isPalettePresented_) setShowsShortcuts(false);
}

void AppModel::setShowsShortcuts(bool shows) {
    assertModelOnGuiThread();
    const bool changed = shows != showsShortcuts_;
    showsShortcuts_ = shows;
    if (changed) emit presentationChanged();
    if (showsShortcuts_) setPalettePresented(false);
}

// The export page is one of the things isCovered looks at, so coverChanged follows the
// presentation signal; setShowsSheet does the same for its flag.
void AppModel::setShowsExport(bool shows) {
    assertModelOnGuiThread();
    if (shows == showsExport_) return;
    showsExport_ = shows;
    emit presentationChanged();
    emit coverChanged();
}

void AppModel::setShowsSheet(bool shows) {
    assertModelOnGuiThread();
    if (shows == showsSheet_) return;
    showsSheet_ = shows;
    emit presentationChanged();
    emit coverChanged();
}

void AppModel::setExportPhotos(std::vector<exporting::ExportPhoto> photos) {
    assertModelOnGuiThread();
    if (photos == exportPhotos_) return;
    exportPhotos_ = std::move(photos);
    emit exportPhotosChanged();
}

void AppModel::setFilesToOpen(std::vector<QUrl> files) {
    assertModelOnGuiThread();
    if (files == filesToOpen_) return;
    filesToOpen_ = std::move(files);
    emit filesToOpenChanged();
}

// --- Start ------------------------------------------------------------------------

void AppModel::makeUpdater() {
    if (updater_ || !makeUpdater_ || !config_.updateFeed ||
        !settings::URLOpener::isWebPage(*config_.updateFeed)) {
        return;
    }
    SoftwareUpdates::Surroundings surroundings{preferences_, clock_, urlOpener_, date_,
                                               std::nullopt};
    updater_ =
        std::make_unique<SoftwareUpdates>(*updates_, *config_.updateFeed, usage_->firstMonth(),
                                          makeUpdater_, std::move(surroundings));
}

client::Task<> AppModel::start() {
    assertModelOnGuiThread();
    // Made once even if start runs again. The factory itself may be missing or return nothing, and
    // the application then runs without pressure signals.
    if (!memoryPressure_ && makeMemoryPressure_) {
        memoryPressure_ = makeMemoryPressure_();
        if (memoryPressure_) {
            connect(memoryPressure_.get(), &library::MemoryPressureSignal::pressureChanged, this,
                    &AppModel::handleMemoryPressure);
        }
    }
    makeUpdater();
    client::PalomirHost::Observer observer = settings::UsageTally::observer(usage_->tally());
    // The socket serves the catalog with the rights stored for agents from its
    // first call on.
    backend_->setAgentAccess(client::storedAgentAccess(preferences_));
    client::Task<> starting = backend_->start(std::move(observer));
    co_await std::move(starting);
    // Another program holds the catalog (an agent's helper, for a moment as a
    // rule): the window says so, and opens it as soon as it is free. A later
    // launch hands over to this window, which is then no longer stuck.
    while (backend_->waitsForCatalog()) {
        // Each round waits kCatalogRetry and then tries to open the catalog again. A sleep that
        // fails ends the start here, before a model is made.
        if (const client::Status slept = co_await clock_.sleep(kCatalogRetry); !slept.ok()) {
            co_return;
        }
        co_await backend_->openCatalogAgain();
    }
    // Models need a ready backend with both a host and an event hub. The test of library_ keeps a
    // second start from replacing models that screens may already be using.
    if (backend_->state().kind != client::Backend::State::Kind::ready || !backend_->host() ||
        backend_->events() == nullptr || library_) {
        co_return;
    }
    makeModels();
}

void AppModel::makeModels() {
    client::Result<client::AppDirectories, client::FolderFailure> folders =
        client::AppDirectories::make();
    if (!folders.ok()) {
        // The backend made these folders a moment ago; without them no model
        // can keep its files.
        qCCritical(appLog).noquote()
            << "the application's folders are not usable:" << folders.error().description;
        return;
    }
    const std::shared_ptr<client::PalomirHost> host = backend_->host();
    client::EventHub& events = *backend_->events();
    // Runs beside everything below and is not awaited here.
    scope_.start(usage_->run(host));

    setModel(library_, std::make_unique<library::LibraryModel>(host, events, preferences_,
                                                               folders.value().copies, clock_));
    setModel(promised_, std::make_unique<library::PromisedPhotos>(
                            library_->arrivals(), library_->copies(), preferences_));
    setModel(develop_, std::make_unique<develop::DevelopModel>(host, events, preferences_, clock_));
    develop_->setStandInSource([library = QPointer<library::LibraryModel>(library_.get())](
                                   QString id, std::int64_t longEdge) {
        return libraryPicture(library, std::move(id), longEdge);
    });
    setModel(models_, std::make_unique<client::ModelsModel>(host, events));
    setModel(lensProfiles_, std::make_unique<client::LensProfilesModel>(host, events));
    setModel(catalogSettings_, std::make_unique<client::CatalogSettingsModel>(host));
    catalogSettings_->follow(events);
    setModel(storage_, std::make_unique<client::StorageModel>(host));
    const QPointer<AppModel> self(this);
    // The storage model keeps these callbacks, so they hold the application model by a guarded
    // pointer and do nothing once it is gone.
    storage_->setDeletesLibrary([self] {
        if (self) self->deleteLibrary();
    });
    storage_->setCopies(client::StorageModel::Copies(
        library_->copies(),
        [self] {
            if (self) self->showCopies();
        },
        [self] { return removeCopiesOf(self); }));
    // The agent connection needs the path of the catalog, so without an open catalog agents_ stays
    // unset.
    if (backend_->catalog()) {
        setModel(agents_, std::make_unique<settings::AgentConnectionModel>(
                              host, client::helperToolURL(),
                              QString::fromStdString(backend_->catalog()->path()), preferences_));
    }
    develop_->services().setAIModels(models_.get());
    develop_->services().setLensProfiles(lensProfiles_.get());
    setModel(clipboard_, std::make_unique<client::SettingsClipboard>(host));
    library_->looks().setClipboard(clipboard_.get());
    develop_->services().setClipboard(clipboard_.get());
    setModel(export_, std::make_unique<exporting::ExportModel>(host, events, preferences_, clock_,
                                                               folders.value()));
    setModel(jobs_, std::make_unique<client::JobsModel>(host, events, clock_));
    wireCommandInputs();
    if (!filesToOpen_.empty()) {
        // A copy, not a move: setFilesToOpen compares with the stored list, and had that been
        // emptied already, the call below would see no change and send no signal. open no longer
        // queues at this point, since library_ is set.
        std::vector<QUrl> files = filesToOpen_;
        open(std::move(files));
        setFilesToOpen({});
    }
}

// Connects the things that commands and isCovered read to the signal that makes the menus ask
// again. Needs library_, develop_, clipboard_ and promised_ to exist. A condition added to
// canExport, canCopySettings, canPasteSettings or isCovered needs its source connected as well, or
// the menus go on showing the old state.
void AppModel::wireCommandInputs() {
    library::LibraryModel* library = library_.get();
    connect(library, &library::LibraryModel::currentChanged, this, &AppModel::commandsChanged);
    connect(&library->looks(), &library::LibraryLooks::clipboardChanged, this,
            &AppModel::commandsChanged);
    connect(&library->selection(), &library::LibrarySelection::changed, this,
            &AppModel::commandsChanged);
    connect(&library->pages(), &library::PhotoPages::loadingChanged, this,
            &AppModel::commandsChanged);
    connect(library, &library::LibraryModel::commandsChanged, this, &AppModel::commandsChanged);
    // A running merge affects the cover and not the command list itself, as do the clipboard's
    // request and the question about promised photos below.
    connect(&library->merges(), &library::LibraryMerges::mergingChanged, this,
            &AppModel::coverChanged);
    connect(develop_.get(), &develop::DevelopModel::versionChanged, this,
            &AppModel::commandsChanged);
    connect(develop_.get(), &develop::DevelopModel::commandsChanged, this,
            &AppModel::commandsChanged);
    connect(clipboard_.get(), &client::SettingsClipboard::contentsChanged, this,
            &AppModel::commandsChanged);
    connect(clipboard_.get(), &client::SettingsClipboard::requestChanged, this,
            &AppModel::coverChanged);
    connect(promised_.get(), &library::PromisedPhotos::questionChanged, this,
            &AppModel::coverChanged);
}

// --- Opening ----------------------------------------------------------------------

void AppModel::open(std::vector<QUrl> files) {
    assertModelOnGuiThread();
    if (library_) {
        scope_.start(openFiles(std::move(files)));
        return;
    }
    std::vector<QUrl> queued = filesToOpen_;
    queued.insert(queued.end(), files.begin(), files.end());
    setFilesToOpen(std::move(queued));
}

client::Task<> AppModel::openFiles(std::vector<QUrl> files) {
    // A folder is imported as a drop imports it, whole; the rest are photos.
    std::vector<QUrl> folders;
    // Moves the folders to their own list and leaves the rest in files. A URL that is not a local
    // file stays with the photos, since its path cannot be tested here.
    std::erase_if(files, [&folders](const QUrl& url) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) return false;
        folders.push_back(url);
        return true;
    });
    bool folderShown = false;
    if (!folders.empty()) folderShown = co_await library_->openFolders(std::move(folders));
    std::vector<library::OpenedPhoto> photos;
    if (!files.empty()) photos = co_await library_->openFiles(std::move(files));
    // If nothing could be shown, the workspace and the export page stay as they were.
    if (photos.empty() && !folderShown) co_return;
    setShowsExport(false);
    // Exactly one photo and no folder goes to develop. Three photos, one photo together with a
    // folder, or a folder alone go to the library.
    setWorkspace(photos.size() == 1 && !folderShown ? Workspace::develop : Workspace::library);
}

// The photo is made current before the workspace changes, so listeners to workspaceChanged already
// find it. Without a library the workspace still changes, but the id is dropped.
void AppModel::open(const QString& versionID) {
    assertModelOnGuiThread();
    if (library_) library_->setCurrentID(versionID);
    setWorkspace(Workspace::develop);
}

// The question waits for a ready backend, so it does not appear while the catalog is still being
// opened. Once an answer is stored, sharing is no longer undecided and the question does not
// return.
bool AppModel::usageQuestionDue() const {
    // A build with no report address and key sends nothing: there is nothing
    // to ask, as a build without an update feed never checks for updates.
    return usage_->canSend() && usage_->sharing() == settings::UsageSharing::undecided &&
           backend_->state().kind == client::Backend::State::Kind::ready;
}

// True while something lies over the workspace. The clipboard, library and promised photos are
// tested for existence first, because this is also asked before makeModels has run.
bool AppModel::isCovered() const {
    return showsExport_ || (clipboard_ && clipboard_->request()) ||
           (library_ && library_->merges().merging()) || usageQuestionDue() ||
           updates_->presentsCard() || (promised_ && promised_->question()) || showsSheet_;
}

// Collects one finishing step for each model that exists and returns the task without waiting for
// it. The steps hold plain pointers and a reference to the clock, so the models must stay alive
// until that task is done.
client::Task<> AppModel::finishEdits() {
    using Left = std::chrono::nanoseconds;
    std::vector<client::UnfinishedChanges::Finishing> finishings;
    if (develop_) {
        finishings.emplace_back(
            [develop = develop_.get()](Left left) { return develop->finishEdits(left); });
    }
    if (library_) {
        finishings.emplace_back(
            [library = library_.get()](Left left) { return library->finishChanges(left); });
    }
    if (catalogSettings_) {
        finishings.emplace_back([settings = catalogSettings_.get(), &clock = clock_](Left left) {
            return settings->finishChanges(clock, left);
        });
    }
    if (export_) {
        finishings.emplace_back(
            [exporting = export_.get()](Left left) { return exporting->finishChanges(left); });
    }
    // One bound for all: each model waits for what is left of it.
    return client::UnfinishedChanges::finishEach(clock_, kFinishingWait, std::move(finishings));
}

void AppModel::handleMemoryPressure(MemoryPressure pressure) {
    assertModelOnGuiThread();
    if (library_) library_->thumbnails().handleMemoryPressure(pressure);
}

// --- Commands -----------------------------------------------------------------------

std::vector<design::Command> AppModel::commands(Workspace workspace) const {
    // The commands may be kept longer than this model, so their callback checks a guarded pointer
    // before it calls perform. The const_cast is needed because perform changes the model while
    // this method is const.
    const QPointer<AppModel> self(const_cast<AppModel*>(this));
    std::vector<design::Command> application =
        appCommands(AppCommandState(workspace, canExport(), canCopySettings(), canPasteSettings()),
                    [self](const QString& id) {
                        if (self) self->perform(id);
                    });
    std::optional<std::vector<design::Command>> developList;
    if (develop_) developList.emplace(develop_->commands());
    std::optional<std::vector<design::Command>> libraryList;
    if (library_) libraryList.emplace(library_->commands());
    return mergeCommands(workspace, std::move(application), developList, libraryList);
}

// One of three things is enough: a current photo, a selection of everything, or at least one id in
// the selection. A selection of everything counts whatever its id list holds.
bool AppModel::canExport() const {
    if (!library_) return false;
    const library::PhotoSelection::Mode& mode = library_->selection().value().mode;
    return library_->currentID().has_value() ||
           mode.kind == library::PhotoSelection::Mode::Case::all || !mode.ids.isEmpty();
}

bool AppModel::canCopySettings() const {
    if (workspace_ == Workspace::develop) return develop_ && develop_->versionID().has_value();
    return library_ && library_->currentID().has_value();
}

// Developing needs an open photo and settings on the clipboard. The library needs a clipboard as
// its looks see it and at least one photo to act on, so a filled clipboard alone does not enable
// pasting.
bool AppModel::canPasteSettings() const {
    if (workspace_ == Workspace::develop) {
        return develop_ && develop_->versionID().has_value() && clipboard_ &&
               clipboard_->hasSettings();
    }
    return library_ && library_->looks().hasClipboard() && library_->actedOnCount() > 0;
}

// The ids are those given out by appCommands, and one that matches no branch is ignored without a
// message. A new application command therefore needs an entry in both places.
void AppModel::perform(const QString& id) {
    assertModelOnGuiThread();
    if (id == QLatin1String("app.export")) {
        openExport();
    } else if (id == QLatin1String("app.settings.copy")) {
        copySettings();
    } else if (id == QLatin1String("app.settings.paste")) {
        pasteSettings();
    } else if (id == QLatin1String("app.workspace.library")) {
        setWorkspace(Workspace::library);
    } else if (id == QLatin1String("app.workspace.develop")) {
        setWorkspace(Workspace::develop);
    } else if (id == QLatin1String("app.palette")) {
        setPalettePresented(true);
    } else if (id == QLatin1String("app.shortcuts")) {
        setShowsShortcuts(true);
    } else if (id == QLatin1String("app.backdrop.next")) {
        nextBackdrop();
    } else if (id == QLatin1String("app.ground.toggle")) {
        toggleGround();
    } else if (id == QLatin1String("app.layout.restore")) {
        restoreLayout();
    }
}

// The two workspaces differ: develop leaves a request on the clipboard and copies nothing yet,
// while the library's looks are told to copy directly.
void AppModel::copySettings() {
    if (workspace_ == Workspace::develop) {
        if (!develop_ || !clipboard_ || !develop_->versionID()) return;
        // Copying asks which settings go: the root view presents the request.
        clipboard_->setRequest(client::SettingsClipboard::Request(*develop_->versionID()));
        return;
    }
    if (library_) library_->looks().copySettings(std::nullopt);
}

void AppModel::pasteSettings() {
    if (workspace_ == Workspace::develop) {
        if (!develop_ || !clipboard_ || !develop_->versionID() || !clipboard_->hasSettings())
            return;
        palomir::v1::AssetSelector selector;
        // Develop pastes onto the one open photo, whatever is selected in the library.
        selector.mutable_versions()->add_version_ids(*develop_->versionID());
        client::SettingsClipboard* clipboard = clipboard_.get();
        // The lambda captures nothing and takes its values as parameters. A coroutine copies its
        // parameters into its frame, while captures would stay in the closure, which is destroyed
        // at the end of this statement and before the paste has finished.
        scope_.start([](client::SettingsClipboard* clipboard,
                        palomir::v1::AssetSelector selector) -> client::Task<> {
            client::Task<client::Status> pasting = clipboard->paste(selector);
            const client::Status pasted = co_await std::move(pasting);
            if (!pasted.ok())
                qCWarning(appLog).noquote()
                    << "pasting settings failed:" << pasted.error().message.c_str();
        }(clipboard, std::move(selector)));
        return;
    }
    if (library_) library_->looks().pasteSettings(std::nullopt);
}

void AppModel::openExport() {
    assertModelOnGuiThread();
    if (!library_) return;
    const library::PhotoSelection::Mode& mode = library_->selection().value().mode;
    // Nothing current and an explicit selection without ids means there is nothing to export. The
    // check is repeated here because the command may run after the state that enabled it has
    // changed.
    if (!library_->currentID() && mode.kind == library::PhotoSelection::Mode::Case::explicit_ &&
        mode.ids.isEmpty()) {
        return;
    }
    // With the page open already, its photo list is left alone.
    if (showsExport_) return;
    // Stays empty outside the develop workspace, and exportPhotos then uses the library's cell
    // frame for the current photo too.
    std::optional<QRectF> developFrame;
    if (workspace_ == Workspace::develop && develop_)
        developFrame = develop_->renderViewport().fittedRectInWindow();
    library::LibraryModel* library = library_.get();
    std::vector<exporting::ExportPhoto> photos = shell::exportPhotos(
        library->pages().photos(), [library](const QString& id) { return library->isActedOn(id); },
        library->currentID(), developFrame,
        [library](const QString& id) { return (*library->cellFrames())[id]; }, kExportLimit);
    // Photos before the flag: listeners to presentationChanged must find the new list and not that
    // of the last export.
    setExportPhotos(std::move(photos));
    setShowsExport(true);
}

void AppModel::nextBackdrop() { settings_->setBackdrop(style::next(settings_->backdrop())); }

void AppModel::toggleGround() {
    settings_->setGround(settings_->ground() == style::Ground::night ? style::Ground::day
                                                                     : style::Ground::night);
}

// The library's view settings are reset at once, and only the develop arrangement changes inside
// the motion. Either part is skipped if its model does not exist.
void AppModel::restoreLayout() {
    assertModelOnGuiThread();
    if (library_) library_->viewSettings().reset();
    develop::DevelopModel* develop = develop_.get();
    style::withMotion(style::Motion::gentle(), reduceMotion_, [develop] {
        if (develop) develop->arrangement().reset();
    });
}

// --- Storage actions ------------------------------------------------------------------

void AppModel::deleteLibrary() {
    assertModelOnGuiThread();
    backend_->stop();
    const client::Status deleted = backend_->deleteCatalogStatus();
    if (!deleted.ok()) {
        // The closed host cannot start again in this process, so the relaunch
        // goes ahead; the failure must still be found afterwards.
        client::Result<client::AppDirectories, client::FolderFailure> folders =
            client::AppDirectories::make();
        // The path only serves the log message and stays empty if the folders cannot be
        // determined.
        const QString path = folders.ok() ? folders.value().catalog.toLocalFile() : QString();
        qCCritical(appLog).noquote()
            << "the library could not be deleted: code" << deleted.error().code
            << QString::fromStdString(deleted.error().message) << "path" << path;
    }
    settings::relaunchApplication(preferences_, launcher_);
}

// Called from the storage settings, so whatever could hide the library is put away first: the
// settings window, then the export page. Only then is the library asked to show the copies.
void AppModel::showCopies() {
    assertModelOnGuiThread();
    if (closesSettingsWindow_) closesSettingsWindow_();
    setShowsExport(false);
    setWorkspace(Workspace::library);
    if (library_) library_->showCopies();
}

// Waits for the removal job and turns it into a status through removalOutcome. Without a library
// there is nothing to remove, and the result is success.
client::Task<client::Status> AppModel::removeCopies() {
    if (!library_) co_return client::Status();
    client::Task<std::optional<palomir::v1::Job>> removing = library_->removeCopiesFolder();
    const std::optional<palomir::v1::Job> job = co_await std::move(removing);
    client::Status outcome = removalOutcome(job);
    co_return outcome;
}

}  // namespace palomir::shell
