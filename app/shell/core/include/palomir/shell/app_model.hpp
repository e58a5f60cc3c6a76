#pragma once
// The root model of the application: the models that exist from the start
// (settings, usage, updates, the beta notice), the backend, the workspace and
// what is presented over it, and, once the backend is ready, every model that
// needs it, each set once and never cleared. It reacts to memory pressure,
// queues the files the application is asked to open until the library
// exists, says whether anything modal covers the workspace and publishes the
// command list. GUI thread only; the entry keeps the one instance for the
// life of the process.
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/app_config.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/catalog_settings_model.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/storage_model.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/command.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/foundation/memory.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/memory_pressure_signal.hpp"
#include "palomir/library/promised_photos.hpp"
#include "palomir/settings/agent_connection_model.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/beta_notice.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/update_model.hpp"
#include "palomir/settings/usage_statistics.hpp"
#include "palomir/shell/software_updates.hpp"
#include "palomir/shell/workspace.hpp"

namespace palomir::shell {

class AppModel : public QObject {
    Q_OBJECT

  public:
    // Makes the source of the system's memory pressure; called by start().
    using MemoryPressureSource = std::function<std::unique_ptr<library::MemoryPressureSignal>()>;

    // Everything the model takes from its surroundings; the entry gives the
    // process's own, tests give private ones. The preferences, the clock and
    // the launcher outlive the model.
    struct Surroundings {
        Surroundings(client::PreferenceStore& preferences, client::AppConfig config,
                     std::unique_ptr<client::Backend> backend, client::Clock& clock,
                     settings::Launcher& launcher, MemoryPressureSource memoryPressure)
            : preferences(preferences),
              config(std::move(config)),
              backend(std::move(backend)),
              clock(clock),
              launcher(launcher),
              memoryPressure(std::move(memoryPressure)) {}
        client::PreferenceStore& preferences;
        client::AppConfig config;
        std::unique_ptr<client::Backend> backend;
        client::Clock& clock;
        settings::Launcher& launcher;
        MemoryPressureSource memoryPressure;
        // Makes the updater; none until the application has one, and then no
        // update glue is made.
        settings::UpdaterFactory updaterFactory;
        // Where web pages open; the desktop's when none.
        settings::URLOpener* urlOpener = nullptr;
        // The update glue's date source; the system's when none.
        SoftwareUpdates::DateSource date;
    };

    // The largest number of photos handed to the export page.
    static constexpr std::size_t kExportLimit = 60;

    explicit AppModel(Surroundings surroundings);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- Fixed ------------------------------------------------------------
    settings::AppSettings& settings() const { return *settings_; }
    settings::UsageStatistics& usage() const { return *usage_; }
    settings::UpdateModel& updates() const { return *updates_; }
    settings::BetaNotice& betaNotice() const { return *betaNotice_; }
    client::Backend& backend() const { return *backend_; }
    // The update glue: made by start() only for an https "PalomirUpdateFeed"
    // and an updater factory, then kept.
    SoftwareUpdates* updater() const { return updater_.get(); }
    // Check for Updates is enabled while the update model has a driver.
    bool canCheckForUpdates() const { return updates_->driver() != nullptr; }
    const client::AppConfig& config() const { return config_; }
    // The store the model and its windows read their preferences from.
    client::PreferenceStore& preferences() const { return preferences_; }
    // What starts the program again (the settings' relaunch button).
    settings::Launcher& launcher() const { return launcher_; }

    // --- Observed -----------------------------------------------------------
    Workspace workspace() const { return workspace_; }
    void setWorkspace(Workspace workspace);
    // The palette and the shortcuts panel exclude each other: after a write
    // that leaves one shown, also of an equal value, the other is hidden.
    bool isPalettePresented() const { return isPalettePresented_; }
    void setPalettePresented(bool presented);
    bool showsShortcuts() const { return showsShortcuts_; }
    void setShowsShortcuts(bool shows);
    bool showsExport() const { return showsExport_; }
    void setShowsExport(bool shows);
    // Set by the root view while a sheet is attached to the main window.
    bool showsSheet() const { return showsSheet_; }
    void setShowsSheet(bool shows);
    const std::vector<exporting::ExportPhoto>& exportPhotos() const { return exportPhotos_; }
    void setExportPhotos(std::vector<exporting::ExportPhoto> photos);
    const std::vector<QUrl>& filesToOpen() const { return filesToOpen_; }
    void setFilesToOpen(std::vector<QUrl> files);

    // The sub-models: none until start() finds the backend ready.
    library::LibraryModel* library() const { return library_.get(); }
    library::PromisedPhotos* promised() const { return promised_.get(); }
    develop::DevelopModel* develop() const { return develop_.get(); }
    client::ModelsModel* models() const { return models_.get(); }
    client::LensProfilesModel* lensProfiles() const { return lensProfiles_.get(); }
    client::CatalogSettingsModel* catalogSettings() const { return catalogSettings_.get(); }
    settings::AgentConnectionModel* agents() const { return agents_.get(); }
    client::StorageModel* storage() const { return storage_.get(); }
    exporting::ExportModel* exportModel() const { return export_.get(); }
    client::JobsModel* jobs() const { return jobs_.get(); }
    client::SettingsClipboard* clipboard() const { return clipboard_.get(); }

    // --- Operations -------------------------------------------------------------
    // Starts the backend and makes the models that need it; a second call does
    // only what is still missing, and after a completed start nothing.
    client::Task<> start();
    // Files the system asked the application to open: imported by the library,
    // or queued until it exists.
    void open(std::vector<QUrl> files);
    // While another program holds the catalog, start() asks for it again
    // this often, until it opens or fails otherwise.
    static constexpr std::chrono::seconds kCatalogRetry{1};
    // Opens the photo in the develop workspace.
    void open(const QString& versionID);
    // Something modal covers the workspace.
    bool isCovered() const;
    // The usage question waits for an answer.
    bool usageQuestionDue() const;
    // Before the program ends: the changes sent to the catalog so far are
    // answered, the develop screen's edits (a crop being edited among them),
    // the library's, the catalog settings' and the export presets' alike;
    // waits at most kFinishingWait for all of them together.
    static constexpr std::chrono::seconds kFinishingWait{5};
    client::Task<> finishEdits();
    // The memory-pressure handler: the library's thumbnail budget follows it;
    // without a library the level is dropped.
    void handleMemoryPressure(MemoryPressure pressure);

    // --- Commands -------------------------------------------------------------
    std::vector<design::Command> commands(Workspace workspace) const;
    bool canExport() const;
    bool canCopySettings() const;
    bool canPasteSettings() const;
    // Runs the application command with this id; unknown ids do nothing.
    void perform(const QString& commandID);
    void openExport();
    void restoreLayout();
    void nextBackdrop();
    void toggleGround();
    void copySettings();
    void pasteSettings();
    // Whether motion is reduced (set from the system by the root view).
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

    // --- Storage actions --------------------------------------------------------
    // Stops the backend, deletes the library and relaunches; a failed deletion
    // is logged and relaunches all the same.
    void deleteLibrary();
    // Brings the library to the copies; closes the settings window through
    // the hook the entry's window registry sets.
    void showCopies();
    void setClosesSettingsWindow(std::function<void()> close) {
        closesSettingsWindow_ = std::move(close);
    }
    // Removes the copies folder and gives the outcome of the removal's job.
    client::Task<client::Status> removeCopies();

  signals:
    void workspaceChanged();
    // isPalettePresented, showsShortcuts, showsExport or showsSheet.
    void presentationChanged();
    void exportPhotosChanged();
    void filesToOpenChanged();
    // Any sub-model; told on every set.
    void modelsChanged();
    // An input of the command list changed.
    void commandsChanged();
    // isCovered may have changed.
    void coverChanged();

  private:
    client::Task<> openFiles(std::vector<QUrl> files);
    void makeModels();
    void makeUpdater();
    void wireCommandInputs();
    template <typename T>
    void setModel(std::unique_ptr<T>& slot, std::unique_ptr<T> model) {
        slot = std::move(model);
        emit modelsChanged();
        emit commandsChanged();
        emit coverChanged();
    }

    client::PreferenceStore& preferences_;
    const client::AppConfig config_;
    client::Clock& clock_;
    settings::Launcher& launcher_;
    MemoryPressureSource makeMemoryPressure_;

    const std::unique_ptr<settings::AppSettings> settings_;
    const std::unique_ptr<settings::UsageStatistics> usage_;
    const std::unique_ptr<settings::UpdateModel> updates_;
    const std::unique_ptr<settings::BetaNotice> betaNotice_;
    const std::unique_ptr<client::Backend> backend_;
    Workspace workspace_ = Workspace::library;
    bool isPalettePresented_ = false;
    bool showsShortcuts_ = false;
    std::unique_ptr<library::LibraryModel> library_;
    std::unique_ptr<library::PromisedPhotos> promised_;
    std::unique_ptr<develop::DevelopModel> develop_;
    std::unique_ptr<client::ModelsModel> models_;
    std::unique_ptr<client::LensProfilesModel> lensProfiles_;
    std::unique_ptr<client::CatalogSettingsModel> catalogSettings_;
    std::unique_ptr<settings::AgentConnectionModel> agents_;
    std::unique_ptr<client::StorageModel> storage_;
    std::unique_ptr<exporting::ExportModel> export_;
    std::unique_ptr<client::JobsModel> jobs_;
    std::unique_ptr<client::SettingsClipboard> clipboard_;
    bool showsExport_ = false;
    bool showsSheet_ = false;
    std::vector<exporting::ExportPhoto> exportPhotos_;
    std::unique_ptr<library::MemoryPressureSignal> memoryPressure_;
    std::vector<QUrl> filesToOpen_;
    bool reduceMotion_ = false;
    std::function<void()> closesSettingsWindow_;
    settings::UpdaterFactory makeUpdater_;
    settings::URLOpener& urlOpener_;
    SoftwareUpdates::DateSource date_;
    std::unique_ptr<SoftwareUpdates> updater_;
    // Last: goes first, so no task runs on a model that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::shell
