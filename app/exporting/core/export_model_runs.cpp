// Starting exports and following their jobs.

#include <google/protobuf/util/message_differencer.h>

#include <QFile>
#include <algorithm>

#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"
#include "palomir/exporting/export_model.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;

namespace {

// A run without a job has not ended; unknown states have.
bool hasEnded(const ExportRun& run) { return run.state() == ExportRun::Phase::ended; }

}  // namespace

// The pointers are borrowed from runs_, newest run first. dismiss() can delete the objects behind
// them, so anything kept across a signal or a wait belongs in a QPointer.
std::vector<ExportRun*> ExportModel::runs() const {
    std::vector<ExportRun*> runs;
    runs.reserve(runs_.size());
    for (const std::unique_ptr<ExportRun>& run : runs_) runs.push_back(run.get());
    return runs;
}

// Null for a job that was never a run here and for a run already removed. A linear search by job
// id.
ExportRun* ExportModel::findRun(const QString& id) const {
    const auto found =
        std::find_if(runs_.begin(), runs_.end(),
                     [&](const std::unique_ptr<ExportRun>& run) { return run->id() == id; });
    return found != runs_.end() ? found->get() : nullptr;
}

void ExportModel::setRunningJob(std::optional<v1::Job> job) {
    // Presence is compared first, so both optionals are dereferenced only when both hold a job;
    // two empty ones count as the same.
    const bool same = job.has_value() == runningJob_.has_value() &&
                      (!job || MessageDifferencer::Equals(*job, *runningJob_));
    if (same) {
        return;
    }
    runningJob_ = std::move(job);
    emit runningJobChanged();
}

client::Call<QPointer<ExportRun>> ExportModel::start(const v1::AssetSelector& selector,
                                                     std::int64_t count, ExportRun* again) {
    // Calling start() sends nothing; the work is in the lambda, which runs when the call is
    // awaited. Model and earlier run are held as QPointers because either may be deleted before
    // then.
    assertGuiThread();
    QPointer<ExportModel> self(this);
    QPointer<ExportRun> repeated(again);
    return client::Call<QPointer<ExportRun>>(
        [self, selector, count, repeated](const client::CallCompletion<QPointer<ExportRun>>& done) {
            // Awaited on the GUI thread: the preferences and the request are
            // the settings as they stand now.
            if (!self) {
                // Completes with a null run, so the caller is not left waiting for a model that no
                // longer exists.
                done(QPointer<ExportRun>());
                return;
            }
            // Stored before the request goes out, so the choices are remembered even if the
            // backend refuses the export.
            self->storePreferences();
            v1::StartExportRequest request;
            *request.mutable_selector() = selector;
            v1::ExportSettings& sent = *request.mutable_settings();
            // The copy is made first and its HDR switch then replaced; the other way round the
            // copy would overwrite it. With HDR on and PNG chosen, false is sent while settings_
            // keeps true.
            sent = self->settings_;
            sent.set_hdr(self->hdrApplies());
            self->scope_.start(self->run(std::move(request), count, repeated, done));
        },
        // The caller may stop waiting; the start goes on in the model's scope.
        {});
}

client::Task<> ExportModel::run(v1::StartExportRequest request, std::int64_t count,
                                QPointer<ExportRun> again,
                                client::CallCompletion<QPointer<ExportRun>> done) {
    // The folder of the settings sent, not of the settings as they are later.
    const QString destination =
        QFile::decodeName(QByteArray::fromStdString(request.settings().destination()));
    client::Result<v1::StartExportResponse> started =
        co_await client::ExportServiceClient(host_).startExport(request);
    if (!started.ok()) {
        report(started.error());
        done(QPointer<ExportRun>());
        co_return;
    }
    // An accepted start clears what an earlier failed one left behind.
    setFailure(std::nullopt);
    // Built before the earlier run is dismissed, since the constructor copies results out of it
    // and dismiss() may delete it. If it vanished during the wait, again.data() is null and
    // nothing is carried over.
    auto created =
        std::make_unique<ExportRun>(QString::fromStdString(started->job_id()), request.selector(),
                                    count, destination, again.data());
    // Taken before the move below; the object stays at its address when runs_ becomes its owner.
    ExportRun* run = created.get();
    if (again) {
        dismiss(again.data());
    }
    runs_.insert(runs_.begin(), std::move(created));
    emit runsChanged(RunsChange(RunsChange::Kind::inserted, 0));
    // Events and the reply to startExport travel separately, so updates for the job can arrive
    // before its id is known here. handle() has kept them under the job id, and they are replayed
    // now.
    const auto held = std::find_if(early_.begin(), early_.end(),
                                   [&](const EarlyUpdates& pair) { return pair.job == run->id(); });
    if (held != early_.end()) {
        // Moved out first, because erasing the entry destroys its updates and invalidates held.
        const std::vector<v1::JobUpdated> updates = std::move(held->updates);
        early_.erase(held);
        emit earlyChanged();
        // Replayed in order of arrival. Without this, a job that ended before the reply came would
        // leave its run in the waiting phase.
        for (const v1::JobUpdated& update : updates) {
            run->apply(update);
        }
    }
    // Completed last, so the caller receives a run that already reflects the replayed updates.
    done(QPointer<ExportRun>(run));
}

client::Task<> ExportModel::listen(client::Stream<v1::Event> events) {
    // The lambda uses this unguarded; the destructor cancels the task through listening_.
    co_await client::readEach(events, [this](const v1::Event& event) {
        if (event.has_job_updated()) handle(event.job_updated());
    });
}

void ExportModel::handle(const v1::JobUpdated& update) {
    assertGuiThread();
    const v1::Job& job = update.job();
    // The running job is followed for jobs of every type, before anything but exports is filtered
    // out.
    if (job.state() == v1::JOB_STATE_RUNNING) {
        setRunningJob(job);
    } else if (runningJob_ && runningJob_->job_id() == job.job_id()) {
        setRunningJob(std::nullopt);
    }
    if (job.type() != "export") {
        return;
    }
    const QString id = QString::fromStdString(job.job_id());
    if (ExportRun* run = findRun(id)) {
        // Read before apply() changes the state. Only the step from not ended to ended starts a
        // dismissal, so a final update that arrives twice does not start a second one.
        const bool endedBefore = hasEnded(*run);
        run->apply(update);
        // A run still being watched is left alone; unwatch() decides about it later.
        if (!endedBefore && hasEnded(*run) && !run->isWatched()) {
            scheduleDismissal(run);
        }
        return;
    }
    // No run has this id: its start may still be awaiting the reply, or the run was removed. The
    // update is kept in case run() asks for it.
    const auto held = std::find_if(early_.begin(), early_.end(),
                                   [&](const EarlyUpdates& pair) { return pair.job == id; });
    if (held != early_.end()) {
        held->updates.push_back(update);
    } else {
        early_.emplace_back(id, std::vector<v1::JobUpdated>{update});
    }
    // Updates that no run claims would otherwise pile up. New jobs are appended, so the front is
    // the job first heard of longest ago; further updates do not move a job back.
    while (early_.size() > kEarlyLimit) {
        early_.pop_front();
    }
    emit earlyChanged();
}

// Marks the run, then sweeps out every run that is both dismissed and ended. One still in progress
// stays listed, marked, until a later sweep. An ended run is deleted here, so the caller's pointer
// is dead afterwards.
void ExportModel::dismiss(ExportRun* run) {
    assertGuiThread();
    run->setDismissed(true);
    // Removed one at a time, each announced at the index it had.
    for (qsizetype index = 0; index < static_cast<qsizetype>(runs_.size());) {
        ExportRun& candidate = *runs_[static_cast<std::size_t>(index)];
        if (candidate.isDismissed() && hasEnded(candidate)) {
            // Moved out before the erase so that the run outlives the signal and is deleted only
            // at the end of this block. With A and C of A, B, C removable, the announced indices
            // are 0 and then 1, as C has moved up.
            std::unique_ptr<ExportRun> removed = std::move(runs_[static_cast<std::size_t>(index)]);
            runs_.erase(runs_.begin() + index);
            emit runsChanged(RunsChange(RunsChange::Kind::removed, index));
        } else {
            ++index;
        }
    }
}

// A run that has succeeded stays for the dismissal delay; one that ended otherwise goes at once
// and is deleted. For a run still in progress, handle() takes over when it ends.
void ExportModel::unwatch(ExportRun* run) {
    assertGuiThread();
    run->setWatched(false);
    if (!hasEnded(*run)) {
        return;
    }
    if (run->succeeded()) {
        scheduleDismissal(run);
    } else {
        dismiss(run);
    }
}

bool ExportModel::scheduleDismissal(ExportRun* run) {
    assertGuiThread();
    // A run that ended with problems gets no timer, so in the background it stays available to
    // endedBackgroundRuns().
    if (!run->succeeded()) {
        return false;
    }
    scope_.start(dismissLater(clock_, QPointer<ExportModel>(this), QPointer<ExportRun>(run)));
    return true;
}

client::Task<> ExportModel::dismissLater(client::Clock& clock, QPointer<ExportModel> model,
                                         QPointer<ExportRun> run) {
    // Interrupted or not, the wait ends in the dismissal.
    const client::Status waited = co_await clock.sleep(kDismissalDelay);
    (void)waited;
    // Both are checked after the wait, during which the model may have been destroyed or the run
    // dismissed by another path.
    if (model && run) {
        model->dismiss(run.data());
    }
}

// Collects the runs that ended unwatched and were not dismissed, in the order of runs_, newest
// first.
std::vector<ExportRun*> ExportModel::endedBackgroundRuns() const {
    std::vector<ExportRun*> ended;
    for (const std::unique_ptr<ExportRun>& run : runs_) {
        if (!run->isWatched() && !run->isDismissed() && hasEnded(*run)) {
            ended.push_back(run.get());
        }
    }
    return ended;
}

void ExportModel::cancel(ExportRun* run) {
    assertGuiThread();
    // The id is copied into the task, so the run may be removed while the request is under way.
    scope_.start(cancelJob(run->id().toStdString()));
}

client::Task<> ExportModel::cancelJob(std::string jobID) {
    v1::CancelJobRequest request;
    request.set_job_id(std::move(jobID));
    // Whatever the answer, the run follows the job's own updates.
    const client::Result<v1::CancelJobResponse> cancelled =
        co_await client::JobServiceClient(host_).cancelJob(request);
    (void)cancelled;
}

}  // namespace palomir::exporting
