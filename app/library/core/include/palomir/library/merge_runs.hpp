#pragma once

// The merges started from the library, newest first, fed by their jobs'
// updates; updates that come before their run (the start's answer still on
// its way) are held for it. A run dismissed while its job still runs stays,
// hidden, until a later dismissal finds it ended.
//
// A GUI-thread QObject the library model owns for its whole life. It never
// calls the backend: the update that ends a run is handed to the model's
// handler, which starts the run's follow-ups (what a partial merge left out,
// the notice's own dismissal). mergeRunsChanged tells of every set and every
// run added.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/v1/event.pb.h"

namespace palomir::library {

class MergeRun;

class MergeRuns : public QObject {
    Q_OBJECT

  public:
    // A run's job has just ended.
    using Ended = std::function<void(const std::shared_ptr<MergeRun>& run)>;

    // Updates of merge jobs whose run is not added yet, oldest job first.
    struct EarlyUpdates {
        EarlyUpdates(QString job, std::vector<palomir::v1::JobUpdated> updates)
            : job(std::move(job)), updates(std::move(updates)) {}
        QString job;
        std::vector<palomir::v1::JobUpdated> updates;
    };
    // The jobs whose early updates are held.
    static constexpr std::size_t kEarlyLimit = 4;
    // How long a complete merge, or one that ended with nothing, stays shown.
    static constexpr std::chrono::seconds kNoticeTime{10};

    explicit MergeRuns(Ended ended);
    ~MergeRuns() override;
    MergeRuns(const MergeRuns&) = delete;
    MergeRuns& operator=(const MergeRuns&) = delete;

    const std::vector<std::shared_ptr<MergeRun>>& runs() const { return runs_; }
    void setRuns(std::vector<std::shared_ptr<MergeRun>> runs);
    // Puts the runs at the front in the order given; updates of their jobs
    // that came before them are applied then.
    void add(const std::vector<std::shared_ptr<MergeRun>>& runs);
    // A merge job's update: to its run, else held (nothing until it comes).
    void apply(const palomir::v1::JobUpdated& update);
    // The notice is dismissed; every dismissed run whose job ended leaves.
    void dismiss(MergeRun& run);
    // The runs the merge notices show: ended and not dismissed, in order.
    std::vector<std::shared_ptr<MergeRun>> shown() const;
    const std::vector<EarlyUpdates>& earlyUpdates() const { return earlyUpdates_; }

  signals:
    void mergeRunsChanged();

  private:
    Ended ended_;
    std::vector<std::shared_ptr<MergeRun>> runs_;
    std::vector<EarlyUpdates> earlyUpdates_;
};

}  // namespace palomir::library
