#pragma once

// One export the export model started: one backend job for a set of photos,
// with the job as last reported, the files written so far, the photos that
// failed and one outcome per photo. A run learns everything from the job
// updates the model applies to it; it never asks the backend itself. Exporting
// again makes a new run that carries the good results of the old one over.
//
// A GUI-thread QObject owned by the export model; views refer to it by
// identity through QPointer. Each observed property has its own signal, sent
// only when an assignment changes the value (jobs compared as messages, lists
// element by element, the outcome map by contents). The derived values are
// plain functions of the observed properties, computed on every read, so a
// view that connects to the signals of what it reads stays current.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {

class ExportRun : public QObject {
    Q_OBJECT

  public:
    // The result of one photo of the run.
    struct Outcome {
        enum class Kind { failed, exported, skipped, cancelled };

        Kind kind = Kind::cancelled;
        // Why the photo was not exported; only for `failed`.
        client::PalomirError error;

        static Outcome failed(client::PalomirError error) {
            return {Kind::failed, std::move(error)};
        }
        static Outcome exported() { return {Kind::exported, {}}; }
        static Outcome skipped() { return {Kind::skipped, {}}; }
        // Also an unspecified result, or one of a kind the client does not know.
        static Outcome cancelled() { return {Kind::cancelled, {}}; }

        // Exported or skipped: nothing is left to do for the photo.
        bool isFinished() const { return kind == Kind::exported || kind == Kind::skipped; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    enum class Phase { waiting, exporting, ended };

    // One photo that failed.
    struct Failure {
        QString version;
        client::PalomirError error;

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // What exporting the run again exports, and how many photos that is.
    struct Selection {
        palomir::v1::AssetSelector selector;
        std::int64_t count = 0;
    };

    // `id` is the export job's id, `count` the number of photos `selector`
    // stands for as the caller counted them, `destination` the local path of
    // the folder written into. With `again` (the run being exported again, not
    // changed) the new run starts with its written files and carries its
    // exported and skipped photos.
    ExportRun(QString id, palomir::v1::AssetSelector selector, std::int64_t count,
              QString destination, const ExportRun* again = nullptr);
    ~ExportRun() override;

    const QString& id() const { return id_; }
    const palomir::v1::AssetSelector& selector() const { return selector_; }
    std::int64_t count() const { return count_; }
    const QString& destination() const { return destination_; }

    // Observed.
    const std::optional<palomir::v1::Job>& job() const { return job_; }
    // Local paths of the files written, in the order their results arrived.
    const QStringList& written() const { return written_; }
    // In the order their results arrived. A photo that failed and later
    // succeeded stays here.
    const std::vector<Failure>& failures() const { return failures_; }
    bool isWatched() const { return isWatched_; }
    bool isDismissed() const { return isDismissed_; }
    // Whether the last try to show the written files found nothing to show
    // them with; the footer and the notice say so until the next try.
    bool revealFailed() const { return revealFailed_; }
    // By version id: the results this run's job reported.
    const std::map<QString, Outcome>& outcomes() const { return outcomes_; }

    // Not observed: what an earlier run already exported or skipped.
    std::map<QString, Outcome> carried;

    // Set by the export model.
    void setWatched(bool watched);
    void setDismissed(bool dismissed);
    // Set by whoever shows the files.
    void setRevealFailed(bool failed);

    // One update of this run's job, in arrival order: the job (the wire default
    // when the update has none), then each new item's outcome, written file and
    // failure, each a change of its own.
    void apply(const palomir::v1::JobUpdated& update);

    // Waiting without a job and while queued, exporting while running, ended
    // for every other state, unknown numbers included.
    Phase state() const;
    // The version being exported, while the job runs and names one.
    std::optional<QString> currentItem() const;
    // This run's outcome for the version, else the carried one.
    std::optional<Outcome> outcome(const QString& versionID) const;
    // The job's total when it is known and not 0, else `count`.
    std::int64_t total() const;
    // The job's `done`, 0 without a job.
    std::int64_t done() const;
    // (done + the current item's progress) over the total (at least 1), at
    // most 1; 0 without a job.
    double progress() const;
    // Entries of `outcomes` (not `carried`) that are exported or skipped.
    std::int64_t finishedCount() const;
    // The job succeeded, no photo failed and every photo of `total` finished.
    bool succeeded() const;
    // Why the whole job failed, when it did.
    std::optional<client::PalomirError> failure() const;
    bool wasCancelled() const;
    // The job ended with failed photos, or failed as a whole.
    bool hasProblems() const;
    // Once every photo of the job's total has an outcome: the failed and
    // cancelled versions, in ascending order; before that the whole run again.
    Selection retrySelection() const;

  signals:
    void jobChanged();
    // The lists only grow, one entry at a time: the signal names the new
    // entry's index.
    void writtenChanged(qsizetype appended);
    void failuresChanged(qsizetype appended);
    void isWatchedChanged();
    void isDismissedChanged();
    void revealFailedChanged();
    // The version whose outcome was added or replaced.
    void outcomesChanged(const QString& versionID);

  private:
    bool hasEnded() const;
    void setOutcome(const QString& versionID, Outcome outcome);

    const QString id_;
    const palomir::v1::AssetSelector selector_;
    const std::int64_t count_;
    const QString destination_;
    std::optional<palomir::v1::Job> job_;
    QStringList written_;
    std::vector<Failure> failures_;
    bool isWatched_ = true;
    bool revealFailed_ = false;
    bool isDismissed_ = false;
    std::map<QString, Outcome> outcomes_;
};

// The mark the photo tray shows on one photo of a run.
struct ExportMark {
    enum class Kind { failed, none, waiting, working, done };

    Kind kind = Kind::none;
    // Why the photo failed; only for `failed`.
    client::PalomirError error;

    explicit ExportMark(Kind kind, client::PalomirError error = {})
        : kind(kind), error(std::move(error)) {}

    // No run: `none`. The version the running job is on: `working`. Otherwise
    // by its outcome: exported or skipped `done`, failed `failed`, cancelled or
    // none yet `waiting`.
    ExportMark(const QString& versionID, const ExportRun* run);

    friend bool operator==(const ExportMark&, const ExportMark&) = default;
};

}  // namespace palomir::exporting
