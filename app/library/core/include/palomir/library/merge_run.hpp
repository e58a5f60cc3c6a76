#pragma once

// One merge started from the library: a backend job of type "merge", fed by
// the job's updates. It holds the job as last reported, the merged photo,
// why the merge failed, whether frames were left out and, for such a
// partial merge, what was left out once read.
//
// A GUI-thread QObject owned by the library model; views and the model's own
// follow-ups refer to it through QPointer. Each observed property has its own
// signal, sent only when an assignment changes the value (the job compared
// as a message, the failure by code, message and details).

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "palomir/client/palomir_error.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::library {

// What a partial merge left out: how many frames, and the share of the
// picture where something moved.
struct MergeOutcome {
    MergeOutcome(std::int64_t leftOut, double moved) : leftOut(leftOut), moved(moved) {}
    bool operator==(const MergeOutcome&) const = default;
    std::int64_t leftOut = 0;
    double moved = 0;
};

class MergeRun : public QObject {
    Q_OBJECT

  public:
    enum class Phase { waiting, merging, ended };

    // `id` is the merge job's id, `frames` the number of frames sent.
    MergeRun(QString id, palomir::v1::MergeKind kind, std::int64_t frames);
    ~MergeRun() override;

    const QString& id() const { return id_; }
    palomir::v1::MergeKind kind() const { return kind_; }
    std::int64_t frames() const { return frames_; }

    // Observed.
    const std::optional<palomir::v1::Job>& job() const { return job_; }
    // The merged photo's version.
    const std::optional<QString>& output() const { return output_; }
    const std::optional<client::PalomirError>& failure() const { return failure_; }
    bool isPartial() const { return isPartial_; }
    const std::optional<MergeOutcome>& outcome() const { return outcome_; }
    bool isDismissed() const { return isDismissed_; }

    void setOutcome(std::optional<MergeOutcome> outcome);
    void setDismissed(bool dismissed);

    // One update of the run's job: the job, then each new item in order (a
    // succeeded item gives the output and whether it is partial, a failed one
    // the failure; later items overwrite earlier ones), then, for a failed
    // job without a failure yet, the job's failure.
    void apply(const palomir::v1::JobUpdated& update);

    // Waiting without a job and while queued, merging while running, ended
    // for every other state, numbers outside the enumeration included.
    Phase phase() const;
    // Ended with a merged photo.
    bool isMerged() const;
    // Ended with neither a merged photo nor a failure.
    bool endedEmpty() const;

  signals:
    void jobChanged();
    void outputChanged();
    void failureChanged();
    void isPartialChanged();
    void outcomeChanged();
    void isDismissedChanged();

  private:
    void setJob(palomir::v1::Job job);
    void setOutput(std::optional<QString> output);
    void setFailure(std::optional<client::PalomirError> failure);
    void setPartial(bool partial);

    const QString id_;
    const palomir::v1::MergeKind kind_;
    const std::int64_t frames_;
    std::optional<palomir::v1::Job> job_;
    std::optional<QString> output_;
    std::optional<client::PalomirError> failure_;
    bool isPartial_ = false;
    std::optional<MergeOutcome> outcome_;
    bool isDismissed_ = false;
};

}  // namespace palomir::library
