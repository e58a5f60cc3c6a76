// The merges started from the library, fed by their jobs' updates.
#include "palomir/library/merge_runs.hpp"

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/library/merge_run.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// A run that has had no update has no job and counts as open, so a first update that is already
// final still counts as the one that ends it.
bool isOpen(const std::optional<v1::Job>& job) {
    return !job || job->state() == v1::JOB_STATE_QUEUED || job->state() == v1::JOB_STATE_RUNNING;
}

}  // namespace

MergeRuns::MergeRuns(Ended ended) : ended_(std::move(ended)) {}

MergeRuns::~MergeRuns() = default;

void MergeRuns::setRuns(std::vector<std::shared_ptr<MergeRun>> runs) {
    runs_ = std::move(runs);
    emit mergeRunsChanged();
}

void MergeRuns::apply(const v1::JobUpdated& update) {
    assert(QThread::currentThread() == thread());
    const QString jobID = QString::fromStdString(update.job().job_id());
    const auto found =
        std::find_if(runs_.begin(), runs_.end(),
                     [&](const std::shared_ptr<MergeRun>& run) { return run->id() == jobID; });
    if (found == runs_.end()) {
        // The StartMerge answer is still on its way: held for the run.
        const auto held = std::find_if(earlyUpdates_.begin(), earlyUpdates_.end(),
                                       [&](const EarlyUpdates& pair) { return pair.job == jobID; });
        if (held != earlyUpdates_.end()) {
            held->updates.push_back(update);
        } else {
            // New jobs join at the back and trimming takes from the front, so the job held longest
            // loses its updates first. The limit counts jobs, not updates.
            earlyUpdates_.emplace_back(jobID, std::vector<v1::JobUpdated>{update});
        }
        while (earlyUpdates_.size() > kEarlyLimit) earlyUpdates_.erase(earlyUpdates_.begin());
        return;
    }
    // Own a reference: a handler called below may change runs_, which would leave found dangling.
    const std::shared_ptr<MergeRun> run = *found;
    // Read before the update replaces the job. A further update to an ended run finds it closed
    // here and does not call ended_ again.
    const bool wasOpen = isOpen(run->job());
    run->apply(update);
    // Only the update that ends the run has follow-ups.
    if (wasOpen && run->phase() == MergeRun::Phase::ended && ended_) ended_(run);
}

void MergeRuns::add(const std::vector<std::shared_ptr<MergeRun>>& runs) {
    assert(QThread::currentThread() == thread());
    // Inserting at the front in reverse keeps the given order: adding a, b before c inserts b,
    // then a, and gives a, b, c.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const std::shared_ptr<MergeRun>& run = *it;
        // The run has to be in the list before the replay below, or apply would not find it and
        // would hold the updates once more.
        runs_.insert(runs_.begin(), run);
        emit mergeRunsChanged();
        const auto held =
            std::find_if(earlyUpdates_.begin(), earlyUpdates_.end(),
                         [&](const EarlyUpdates& pair) { return pair.job == run->id(); });
        if (held == earlyUpdates_.end()) continue;
        // Taken out and erased before the replay, so that no iterator into earlyUpdates_ is in use
        // while apply and its handlers run.
        const std::vector<v1::JobUpdated> updates = std::move(held->updates);
        earlyUpdates_.erase(held);
        for (const v1::JobUpdated& update : updates) apply(update);
    }
}

void MergeRuns::dismiss(MergeRun& run) {
    assert(QThread::currentThread() == thread());
    run.setDismissed(true);
    // A run dismissed while its job is open stays in the list, hidden from shown, so that its
    // updates still find it. A later dismiss call removes it once the job has ended.
    const auto gone = [](const std::shared_ptr<MergeRun>& each) {
        return each->isDismissed() && each->job() && !isOpen(each->job());
    };
    // Without this, setRuns would announce a change when nothing goes.
    if (std::none_of(runs_.begin(), runs_.end(), gone)) return;
    std::vector<std::shared_ptr<MergeRun>> kept = runs_;
    std::erase_if(kept, gone);
    setRuns(std::move(kept));
}

std::vector<std::shared_ptr<MergeRun>> MergeRuns::shown() const {
    std::vector<std::shared_ptr<MergeRun>> shown;
    for (const std::shared_ptr<MergeRun>& run : runs_) {
        if (run->phase() == MergeRun::Phase::ended && !run->isDismissed()) shown.push_back(run);
    }
    return shown;
}

}  // namespace palomir::library
