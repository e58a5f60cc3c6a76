#pragma once

// The application's one model of exporting: the settings the export page
// edits, the export presets of the catalog, previews of how an exported photo
// will look, and the exports started and followed to their end.
//
// A GUI-thread QObject, owned through std::unique_ptr by the application
// model; views hold QPointers to it and to its runs. Observed values come in
// groups, one signal each. settings, presets, failure, runningJob and
// headrooms announce an assignment only when it changes the value (messages
// compared field by field); a change made in place (mutateSettings, the frame
// and watermark setters, enableHDR) always announces. runs and early announce
// every change of their contents.
//
// The model reaches the backend through the typed clients of `host`, follows
// export jobs through one event stream of the hub, and keeps the file choices
// and the destination in the preference store when an export starts. Preset
// calls, starts and cancels run in the model's own scope, so they finish when
// the page that asked for them goes away; previews run in the caller's task.
// A failure the user should see lands in `failure`; cancellations are
// dropped.

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/app_directories.hpp"
#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/stream.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {

// What changed in `runs`, so adapters can emit exact rows: one run inserted or
// removed at `index`.
struct RunsChange {
    enum class Kind { inserted, removed };
    RunsChange() = default;
    RunsChange(Kind kind, qsizetype index) : kind(kind), index(index) {}
    bool operator==(const RunsChange&) const = default;
    Kind kind = Kind::inserted;
    qsizetype index = 0;
};

// Updates of an export job that arrived before the call that started it
// returned, in arrival order.
struct EarlyUpdates {
    EarlyUpdates(QString job, std::vector<palomir::v1::JobUpdated> updates)
        : job(std::move(job)), updates(std::move(updates)) {}
    QString job;
    std::vector<palomir::v1::JobUpdated> updates;
};

class ExportModel : public QObject {
    Q_OBJECT

  public:
    // Jobs whose early updates are held at most.
    static constexpr std::size_t kEarlyLimit = 4;
    // How long a run that succeeded while nobody watched it stays.
    static constexpr std::chrono::seconds kDismissalDelay{8};

    // Restores the file choices and the destination from `preferences` (the
    // destination falls back to `folders.exports`), subscribes to `events`
    // and lists the presets. `preferences` and `clock` must outlive the model;
    // the hub may stop first, which ends the job feed.
    ExportModel(std::shared_ptr<client::PalomirHost> host, client::EventHub& events,
                client::PreferenceStore& preferences, client::Clock& clock,
                const client::AppDirectories& folders);
    ~ExportModel() override;

    // JPEG at quality 90, 8 bits, sRGB, original size, metadata included, the
    // photo's name, unique names, HDR on; no destination, frame or watermark.
    static palomir::v1::ExportSettings defaultSettings();
    // A text watermark at the bottom right, 4 % high, 3 % in, 85 % opaque,
    // white, in the interface font.
    static palomir::v1::Watermark textWatermark(const QString& text);

    // Settings (group settingsChanged).
    const palomir::v1::ExportSettings& settings() const { return settings_; }
    void setSettings(const palomir::v1::ExportSettings& settings);
    // Changes the settings in place; always announced.
    template <typename F>
    void mutateSettings(F&& change) {
        assertGuiThread();
        change(settings_);
        emit settingsChanged();
    }
    // The settings' frame and watermark, none when they have none; writing
    // none removes it. Writes always announce.
    std::optional<palomir::v1::PictureFrame> frame() const;
    void setFrame(const std::optional<palomir::v1::PictureFrame>& frame);
    std::optional<palomir::v1::Watermark> watermark() const;
    void setWatermark(const std::optional<palomir::v1::Watermark>& watermark);
    void enableHDR();
    // HDR is on and the format is neither PNG nor TIFF: what a start sends as
    // the export's HDR switch.
    bool hdrApplies() const;
    // An export may start: a destination is set, and a watermark, when there
    // is one, has a picture path or a text that is not blank (spaces and tabs).
    bool isReady() const;
    // The choices kept across launches: a new ExportSettings with only format,
    // quality, depth and colour space.
    palomir::v1::ExportSettings fileSettings() const;

    // Presets (group presetsChanged), in the backend's order.
    const std::vector<palomir::v1::ExportPreset>& presets() const { return presets_; }
    // Lists the presets; a failure keeps the list.
    client::Task<> loadPresets();
    // The preset's settings replace the current ones whole; a headroom above 0
    // turns HDR on, and the headroom itself is cleared.
    void apply(const palomir::v1::ExportPreset& preset);
    // Both list the presets again once they succeed.
    void savePreset(const QString& name);
    void deletePreset(const palomir::v1::ExportPreset& preset);
    // Before the program ends: ends once every save and deletion of a preset
    // sent so far has been answered, or after `wait` at the latest.
    client::Task<> finishChanges(std::chrono::nanoseconds wait) {
        return unfinished_.finish(clock_, wait);
    }
    // Saves and deletions sent and not yet answered.
    int unfinishedChanges() const { return unfinished_.count(); }

    // The last failed export-service call's error (group failureChanged).
    const std::optional<client::PalomirError>& failure() const { return failure_; }
    void setFailure(const std::optional<client::PalomirError>& failure);

    // Runs (group runsChanged), newest first.
    std::vector<ExportRun*> runs() const;
    // The job of any type the backend last reported running (group
    // runningJobChanged).
    const std::optional<palomir::v1::Job>& runningJob() const { return runningJob_; }
    // By version id: the HDR headroom of its last preview (group
    // headroomsChanged).
    const std::map<QString, double>& headrooms() const { return headrooms_; }
    // Updates of export jobs without a run yet, at most kEarlyLimit jobs, oldest
    // first (group earlyChanged).
    const std::deque<EarlyUpdates>& early() const { return early_; }
    // The task that reads the job feed, for the model's whole life.
    const client::TaskHandle& listening() const { return listening_; }

    // When awaited: stores the destination and the file choices, then starts
    // an export of the photos `selector` stands for (`count` of them) with the
    // settings, HDR as hdrApplies() says. `again` is the run this export
    // repeats: the new run carries its results over and `again` is dismissed.
    // Completes with the new run, or with null when the backend refused (the
    // error is then in `failure`). The start runs in the model's scope: it
    // goes on when the caller stops waiting.
    client::Call<QPointer<ExportRun>> start(const palomir::v1::AssetSelector& selector,
                                            std::int64_t count, ExportRun* again = nullptr);
    // Asks the backend to cancel the run's job; the answer and any error are
    // ignored, the run changes only through the job's updates.
    void cancel(ExportRun* run);
    // The export page no longer shows the run: an ended run is dismissed, at
    // once, or after kDismissalDelay when it succeeded.
    void unwatch(ExportRun* run);
    // Marks the run dismissed, then removes every dismissed run whose job has
    // ended; a removed run is destroyed at once (views' QPointers turn null).
    void dismiss(ExportRun* run);
    // Dismisses a run that succeeded after kDismissalDelay on the clock;
    // false, and nothing happens, for a run that did not succeed.
    bool scheduleDismissal(ExportRun* run);
    // The runs, in order, that are neither watched nor dismissed and whose job
    // has ended: one notice each.
    std::vector<ExportRun*> endedBackgroundRuns() const;
    // One update of the job feed.
    void handle(const palomir::v1::JobUpdated& update);

    // The photo rendered with the settings' frame, and with their watermark
    // while the model is ready, as a Display P3 JPEG decoded and converted to
    // sRGB. None when the bytes do not decode (nothing recorded); otherwise the
    // headroom is recorded for the version. A render error comes back as it
    // is; `failure` is not touched.
    client::Task<client::Result<std::optional<ExportPreview>>> preview(QString versionID,
                                                                       std::uint32_t longEdge);
    // The version's last preview reported a headroom above 0.
    bool hasHDR(const QString& versionID) const;
    // hasHDR for at least one of the versions.
    bool anyHDR(const std::vector<QString>& versionIDs) const;

  signals:
    void settingsChanged();
    void presetsChanged();
    void failureChanged();
    void runsChanged(palomir::exporting::RunsChange change);
    void runningJobChanged();
    void headroomsChanged();
    void earlyChanged();

  private:
    void assertGuiThread() const;
    // Stores the error unless it is a cancellation.
    void report(const client::PalomirError& error);
    void setPresets(std::vector<palomir::v1::ExportPreset> presets);
    void setRunningJob(std::optional<palomir::v1::Job> job);
    void recordHeadroom(const QString& versionID, double stops);
    void restorePreferences(const client::AppDirectories& folders);
    void storePreferences();
    ExportRun* findRun(const QString& id) const;

    client::Task<> listen(client::Stream<palomir::v1::Event> events);
    client::Task<> save(std::string name, palomir::v1::ExportSettings settings);
    client::Task<> remove(std::string presetID);
    client::Task<> run(palomir::v1::StartExportRequest request, std::int64_t count,
                       QPointer<ExportRun> again, client::CallCompletion<QPointer<ExportRun>> done);
    client::Task<> cancelJob(std::string jobID);
    static client::Task<> dismissLater(client::Clock& clock, QPointer<ExportModel> model,
                                       QPointer<ExportRun> run);

    const std::shared_ptr<client::PalomirHost> host_;
    client::PreferenceStore& preferences_;
    client::Clock& clock_;
    palomir::v1::ExportSettings settings_;
    std::vector<palomir::v1::ExportPreset> presets_;
    std::optional<client::PalomirError> failure_;
    std::vector<std::unique_ptr<ExportRun>> runs_;
    std::optional<palomir::v1::Job> runningJob_;
    std::map<QString, double> headrooms_;
    std::deque<EarlyUpdates> early_;
    client::TaskHandle listening_;
    client::UnfinishedChanges unfinished_;
    // Declared last: destroyed first, with every task of the model.
    client::TaskScope scope_;
};

}  // namespace palomir::exporting
