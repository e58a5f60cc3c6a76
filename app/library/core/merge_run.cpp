/*
 * Keeps the state of one merge and announces its changes. apply takes in a job update, stores the
 * job and draws output, partial mark and failure from the new items; the phase is not stored but
 * read from the job on demand. The setters emit only when a value really changes, so repeated
 * updates stay quiet. Updates, outcome and dismissal must come on the thread this object lives in.
 */
#include "palomir/library/merge_run.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <cassert>
#include <utility>

namespace palomir::library {

namespace v1 = palomir::v1;

MergeRun::MergeRun(QString id, v1::MergeKind kind, std::int64_t frames)
    : id_(std::move(id)), kind_(kind), frames_(frames) {}

MergeRun::~MergeRun() = default;

void MergeRun::apply(const v1::JobUpdated& update) {
    assert(QThread::currentThread() == thread());
    // Must come first: the failure check at the end reads job_, which is empty until the first
    // update.
    setJob(update.job());
    for (const v1::ItemResult& item : update.new_items()) {
        if (item.outcome() == v1::ITEM_OUTCOME_SUCCEEDED) {
            // An empty output is stored as none, so isMerged stays false for an item that
            // succeeded without one.
            setOutput(item.output().empty() ? std::nullopt
                                            : std::optional(QString::fromStdString(item.output())));
            setPartial(item.reason() == "partial");
        } else if (item.outcome() == v1::ITEM_OUTCOME_FAILED) {
            setFailure(client::PalomirError::fromWire(item.error()));
        }
    }
    // A failed item says more than the job's failure.
    if (job_->state() == v1::JOB_STATE_FAILED && !failure_)
        setFailure(client::PalomirError::fromWire(job_->failure()));
}

// A run without a job yet counts as waiting. Every state other than queued and running, failure
// included, counts as ended.
MergeRun::Phase MergeRun::phase() const {
    if (!job_ || job_->state() == v1::JOB_STATE_QUEUED) return Phase::waiting;
    if (job_->state() == v1::JOB_STATE_RUNNING) return Phase::merging;
    return Phase::ended;
}

bool MergeRun::isMerged() const { return phase() == Phase::ended && output_.has_value(); }

bool MergeRun::endedEmpty() const {
    return phase() == Phase::ended && !output_.has_value() && !failure_.has_value();
}

void MergeRun::setJob(v1::Job job) {
    if (job_ && google::protobuf::util::MessageDifferencer::Equals(*job_, job)) return;
    job_ = std::move(job);
    emit jobChanged();
}

void MergeRun::setOutput(std::optional<QString> output) {
    if (output_ == output) return;
    output_ = std::move(output);
    emit outputChanged();
}

void MergeRun::setFailure(std::optional<client::PalomirError> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void MergeRun::setPartial(bool partial) {
    if (isPartial_ == partial) return;
    isPartial_ = partial;
    emit isPartialChanged();
}

void MergeRun::setOutcome(std::optional<MergeOutcome> outcome) {
    assert(QThread::currentThread() == thread());
    if (outcome_ == outcome) return;
    outcome_ = outcome;
    emit outcomeChanged();
}

void MergeRun::setDismissed(bool dismissed) {
    assert(QThread::currentThread() == thread());
    if (isDismissed_ == dismissed) return;
    isDismissed_ = dismissed;
    emit isDismissedChanged();
}

}  // namespace palomir::library
