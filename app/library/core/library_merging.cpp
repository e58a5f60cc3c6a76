// The library model's merge flow: the merging of the merge sheet opened,
// started and closed, and the merge runs fed by their jobs' updates, with
// their follow-ups (what a partial merge left out, the notice's own
// dismissal), dismissals and the merged photo shown.

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merging.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// A merging closed from one of its own signals may be inside a task of its
// scope: its last reference goes on a later turn, never from inside the task.
void releaseLater(QObject* context, std::shared_ptr<Merging> merging) {
    if (!merging) return;
    QMetaObject::invokeMethod(
        context, [kept = std::move(merging)] {}, Qt::QueuedConnection);
}

bool isOpen(const std::optional<v1::Job>& job) {
    return !job || job->state() == v1::JOB_STATE_QUEUED || job->state() == v1::JOB_STATE_RUNNING;
}

}  // namespace

void LibraryModel::beginMerging(const std::optional<QString>& photo,
                                std::optional<v1::MergeKind> kind) {
    assert(QThread::currentThread() == thread());
    QStringList frames;
    if (photo) {
        frames.append(*photo);
    } else {
        for (const v1::VersionSummary& summary : photos_) {
            if (frames.size() >= Merging::frameLimit) break;
            const QString id = QString::fromStdString(summary.version_id());
            if (selection_.mode.covers(id, currentID_)) frames.append(id);
        }
    }
    releaseLater(this, merging_);
    setMerging(std::make_shared<Merging>(host_, selector(photo), std::move(frames), kind));
}

client::Task<bool> LibraryModel::startMerging() {
    // Held for the start, so that closing the sheet meanwhile ends nothing.
    const std::shared_ptr<Merging> merging = merging_;
    if (!merging) co_return false;
    Merging::Started started = co_await merging->start();
    addMergeRuns(started.runs);
    if (started.succeeded) {
        merging->cancelPreviews();
        // A merging opened while this one started stays open.
        if (merging_ == merging) {
            releaseLater(this, merging_);
            setMerging(nullptr);
        }
    }
    co_return started.succeeded;
}

void LibraryModel::cancelMerging() {
    assert(QThread::currentThread() == thread());
    if (!merging_) return;
    merging_->cancelPreviews();
    releaseLater(this, merging_);
    setMerging(nullptr);
}

void LibraryModel::mergeJobUpdated(const v1::JobUpdated& update) {
    assert(QThread::currentThread() == thread());
    const QString jobId = QString::fromStdString(update.job().job_id());
    const auto found =
        std::find_if(mergeRuns_.begin(), mergeRuns_.end(),
                     [&](const std::shared_ptr<MergeRun>& run) { return run->id() == jobId; });
    if (found == mergeRuns_.end()) {
        // The StartMerge answer is still on its way: held for the run.
        const auto held =
            std::find_if(earlyMergeUpdates_.begin(), earlyMergeUpdates_.end(),
                         [&](const EarlyMergeUpdates& pair) { return pair.job == jobId; });
        if (held != earlyMergeUpdates_.end()) {
            held->updates.push_back(update);
        } else {
            earlyMergeUpdates_.emplace_back(jobId, std::vector<v1::JobUpdated>{update});
        }
        while (earlyMergeUpdates_.size() > earlyMergeLimit)
            earlyMergeUpdates_.erase(earlyMergeUpdates_.begin());
        return;
    }
    const std::shared_ptr<MergeRun> run = *found;
    const bool wasOpen = isOpen(run->job());
    run->apply(update);
    // Only the update that ends the run has follow-ups.
    if (!wasOpen || run->phase() != MergeRun::Phase::ended) return;
    if (run->isPartial() && run->output())
        scope_.start(readMergeOutcome(QPointer<MergeRun>(run.get()), *run->output()));
    if ((run->output() && !run->isPartial()) || run->endedEmpty())
        scope_.start(dismissMergeRunLater(QPointer<MergeRun>(run.get())));
}

client::Task<> LibraryModel::readMergeOutcome(QPointer<MergeRun> run, QString output) {
    v1::GetMergeRequest request;
    request.set_version_id(output.toStdString());
    const client::MergeServiceClient merges(host_);
    client::Result<v1::GetMergeResponse> answer = co_await merges.getMerge(request);
    // An unread outcome is not reported: the notice tells of the partial
    // merge without the count.
    if (!answer.ok() || !run) co_return;
    std::int64_t leftOut = 0;
    for (const v1::MergeFrame& frame : answer->frames())
        leftOut += frame.left_out().empty() ? 0 : 1;
    run->setOutcome(MergeOutcome(leftOut, answer->moved()));
}

client::Task<> LibraryModel::dismissMergeRunLater(QPointer<MergeRun> run) {
    const QPointer<LibraryModel> model(this);
    const client::Status slept = co_await clock_.sleep(mergeNoticeTime);
    if (!slept.ok() || !model || !run || run->isDismissed()) co_return;
    dismissMergeRun(*run);
}

void LibraryModel::addMergeRuns(const std::vector<std::shared_ptr<MergeRun>>& runs) {
    assert(QThread::currentThread() == thread());
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const std::shared_ptr<MergeRun> run = *it;
        mergeRuns_.insert(mergeRuns_.begin(), run);
        emit mergeRunsChanged();
        const auto held =
            std::find_if(earlyMergeUpdates_.begin(), earlyMergeUpdates_.end(),
                         [&](const EarlyMergeUpdates& pair) { return pair.job == run->id(); });
        if (held == earlyMergeUpdates_.end()) continue;
        const std::vector<v1::JobUpdated> updates = std::move(held->updates);
        earlyMergeUpdates_.erase(held);
        for (const v1::JobUpdated& update : updates) mergeJobUpdated(update);
    }
}

void LibraryModel::dismissMergeRun(MergeRun& run) {
    assert(QThread::currentThread() == thread());
    run.setDismissed(true);
    // A run dismissed while its job still runs stays, hidden, until a later
    // dismissal finds it ended.
    const auto gone = [](const std::shared_ptr<MergeRun>& each) {
        return each->isDismissed() && each->job() && !isOpen(each->job());
    };
    if (std::none_of(mergeRuns_.begin(), mergeRuns_.end(), gone)) return;
    std::vector<std::shared_ptr<MergeRun>> kept = mergeRuns_;
    std::erase_if(kept, gone);
    setMergeRuns(std::move(kept));
}

void LibraryModel::showMergeResult(MergeRun& run) {
    assert(QThread::currentThread() == thread());
    if (!run.output()) return;
    // Held: the dismissal may drop the model's reference.
    const QString output = *run.output();
    select(output, false, false);
    // A photo not listed yet (its merge has only just ended, or it lies
    // beyond the pages loaded) is listed and revealed, so that it shows as
    // the current photo and a reload already under way cannot drop it.
    if (!indexOf(output.toStdString())) reveal(output);
    dismissMergeRun(run);
}

std::vector<std::shared_ptr<MergeRun>> LibraryModel::shownMergeRuns() const {
    std::vector<std::shared_ptr<MergeRun>> shown;
    for (const std::shared_ptr<MergeRun>& run : mergeRuns_) {
        if (run->phase() == MergeRun::Phase::ended && !run->isDismissed()) shown.push_back(run);
    }
    return shown;
}

}  // namespace palomir::library
