/*
 * Follows one export job from the updates passed to apply(), which keeps the latest job message
 * and collects written paths, failures and an outcome per version. Phase, progress and success are
 * computed from these on demand and not stored. A run that repeats another begins with its
 * finished outcomes and written paths. ExportMark reduces a run to the sign shown for a single
 * version.
 */
#include "palomir/exporting/export_run.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QByteArray>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <string>

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

ExportRun::Outcome outcomeOf(const v1::ItemResult& item) {
    switch (item.outcome()) {
        case v1::ITEM_OUTCOME_SUCCEEDED:
            return ExportRun::Outcome::exported();
        case v1::ITEM_OUTCOME_FAILED:
            return ExportRun::Outcome::failed(client::PalomirError::fromWire(item.error()));
        case v1::ITEM_OUTCOME_SKIPPED:
            return ExportRun::Outcome::skipped();
        // An outcome not named above, such as one added to the protocol later, counts as
        // cancelled.
        default:
            return ExportRun::Outcome::cancelled();
    }
}

}  // namespace

ExportRun::ExportRun(QString id, v1::AssetSelector selector, std::int64_t count,
                     QString destination, const ExportRun* again)
    : id_(std::move(id)),
      selector_(std::move(selector)),
      count_(count),
      destination_(std::move(destination)) {
    if (again == nullptr) {
        return;
    }
    carried = again->carried;
    // The earlier run's own outcomes replace those it had carried, and only then are unfinished
    // ones dropped. If a version had finished two runs ago but failed in the last, the failure
    // wins and is then erased, leaving no outcome for it.
    for (const auto& [version, outcome] : again->outcomes_) {
        carried.insert_or_assign(version, outcome);
    }
    std::erase_if(carried, [](const auto& entry) { return !entry.second.isFinished(); });
    // New paths are appended after these: with 3 inherited, the first file of this run is
    // announced at index 3.
    written_ = again->written_;
}

ExportRun::~ExportRun() = default;

void ExportRun::setWatched(bool watched) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (isWatched_ != watched) {
        isWatched_ = watched;
        emit isWatchedChanged();
    }
}

void ExportRun::setRevealFailed(bool failed) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (revealFailed_ == failed) return;
    revealFailed_ = failed;
    emit revealFailedChanged();
}

void ExportRun::setDismissed(bool dismissed) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (isDismissed_ != dismissed) {
        isDismissed_ = dismissed;
        emit isDismissedChanged();
    }
}

void ExportRun::apply(const v1::JobUpdated& update) {
    Q_ASSERT(QThread::currentThread() == thread());
    // job() of an update without one is the wire default.
    const v1::Job& job = update.job();
    // The job is stored before the items are read, so receivers of the item signals already see
    // its new state and counts. An identical job is not announced again.
    if (!job_ || !google::protobuf::util::MessageDifferencer::Equals(*job_, job)) {
        job_ = job;
        emit jobChanged();
    }
    for (const v1::ItemResult& item : update.new_items()) {
        Outcome outcome = outcomeOf(item);
        const QString version = QString::fromStdString(item.item());
        if (outcome.kind == Outcome::Kind::exported && !item.output().empty()) {
            // A local path, decoded as the file system names it.
            written_.append(QFile::decodeName(QByteArray::fromStdString(item.output())));
            emit writtenChanged(written_.size() - 1);
        }
        if (outcome.kind == Outcome::Kind::failed) {
            failures_.push_back(Failure{version, outcome.error});
            emit failuresChanged(static_cast<qsizetype>(failures_.size()) - 1);
        }
        // Comes last because it moves the outcome away, and so that outcomesChanged is emitted
        // when paths and failures already include the item.
        setOutcome(version, std::move(outcome));
    }
}

void ExportRun::setOutcome(const QString& versionID, Outcome outcome) {
    const auto found = outcomes_.find(versionID);
    if (found != outcomes_.end()) {
        // A repeated result with an equal outcome is not announced.
        if (found->second == outcome) {
            return;
        }
        found->second = std::move(outcome);
    } else {
        outcomes_.emplace(versionID, std::move(outcome));
    }
    emit outcomesChanged(versionID);
}

// Defined by exclusion: any state other than queued or running is an end, including one this code
// does not know. Without a job the answer is false.
bool ExportRun::hasEnded() const {
    return job_ && job_->state() != v1::JOB_STATE_QUEUED && job_->state() != v1::JOB_STATE_RUNNING;
}

ExportRun::Phase ExportRun::state() const {
    if (!job_ || job_->state() == v1::JOB_STATE_QUEUED) {
        return Phase::waiting;
    }
    return job_->state() == v1::JOB_STATE_RUNNING ? Phase::exporting : Phase::ended;
}

std::optional<QString> ExportRun::currentItem() const {
    if (job_ && job_->state() == v1::JOB_STATE_RUNNING && !job_->current_item().empty()) {
        return QString::fromStdString(job_->current_item());
    }
    return std::nullopt;
}

std::optional<ExportRun::Outcome> ExportRun::outcome(const QString& versionID) const {
    // This run's own result takes precedence over one carried from the run it repeats.
    if (const auto found = outcomes_.find(versionID); found != outcomes_.end()) {
        return found->second;
    }
    if (const auto found = carried.find(versionID); found != carried.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::int64_t ExportRun::total() const {
    // A total of 0 means the job has not given one yet; the count known at the start stands in for
    // it.
    if (job_ && job_->total() != 0) {
        return static_cast<std::int64_t>(job_->total());
    }
    return count_;
}

std::int64_t ExportRun::done() const { return job_ ? static_cast<std::int64_t>(job_->done()) : 0; }

double ExportRun::progress() const {
    if (!job_) {
        return 0.0;
    }
    // Adds the share of the item in progress: 2 done, the third at 0.5 and a total of 5 give 2.5 /
    // 5 = 0.5. Without a current item nothing is added.
    const double item = currentItem() ? job_->item_progress() : 0.0;
    // The divisor is at least 1, so an export of no items does not divide by zero; the result is
    // capped at 1.0.
    const double share = (static_cast<double>(job_->done()) + item) /
                         static_cast<double>(std::max<std::int64_t>(total(), 1));
    return std::min(share, 1.0);
}

// Counts this run's own outcomes only; carried ones are left out, as the total covers just what
// this run was asked to export.
std::int64_t ExportRun::finishedCount() const {
    return std::count_if(outcomes_.begin(), outcomes_.end(),
                         [](const auto& entry) { return entry.second.isFinished(); });
}

bool ExportRun::succeeded() const {
    // hasEnded() comes first because it guarantees a job to dereference. Success as a state is not
    // enough: with a total of 5 and 4 finished outcomes the run has not succeeded.
    return hasEnded() && job_->state() == v1::JOB_STATE_SUCCEEDED && failures_.empty() &&
           finishedCount() == total();
}

std::optional<client::PalomirError> ExportRun::failure() const {
    if (job_ && job_->state() == v1::JOB_STATE_FAILED) {
        return client::PalomirError::fromWire(job_->failure());
    }
    return std::nullopt;
}

bool ExportRun::wasCancelled() const {
    return hasEnded() && job_->state() == v1::JOB_STATE_CANCELLED;
}

bool ExportRun::hasProblems() const {
    // A job can end as succeeded and still have failed items, so both are looked at. A cancelled
    // run without failures has no problems.
    return hasEnded() && (!failures_.empty() || job_->state() == v1::JOB_STATE_FAILED);
}

ExportRun::Selection ExportRun::retrySelection() const {
    // Single versions can be picked only when each item has reported. With 3 of 3 reported and one
    // failed, that one is selected; with 2 of 3 the third is unknown, so the original selector is
    // repeated whole.
    if (job_ && job_->total() != 0 && outcomes_.size() == job_->total()) {
        // Sorted as UTF-8 bytes, which is the order of the code points.
        std::vector<std::string> retried;
        for (const auto& [version, outcome] : outcomes_) {
            if (!outcome.isFinished()) {
                retried.push_back(version.toStdString());
            }
        }
        std::sort(retried.begin(), retried.end());
        const auto retriedCount = static_cast<std::int64_t>(retried.size());
        v1::AssetSelector again;
        v1::VersionList* versions = again.mutable_versions();
        for (std::string& version : retried) {
            versions->add_version_ids(std::move(version));
        }
        return Selection{std::move(again), retriedCount};
    }
    return Selection{selector_, count_};
}

ExportMark::ExportMark(const QString& versionID, const ExportRun* run) {
    // Without a run, kind and error keep the defaults they were declared with.
    if (run == nullptr) {
        return;
    }
    // Tested before the outcome, so a version being exported shows as working even if an outcome
    // is already known for it.
    if (run->currentItem() == versionID) {
        kind = Kind::working;
        return;
    }
    const std::optional<ExportRun::Outcome> outcome = run->outcome(versionID);
    // A cancelled version looks the same as one that has not been reached.
    if (!outcome || outcome->kind == ExportRun::Outcome::Kind::cancelled) {
        kind = Kind::waiting;
    } else if (outcome->kind == ExportRun::Outcome::Kind::failed) {
        kind = Kind::failed;
        error = outcome->error;
    } else {
        // Exported and skipped versions both end here.
        kind = Kind::done;
    }
}

}  // namespace palomir::exporting
