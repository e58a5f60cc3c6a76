// Render stages that wait for a machine-learning result: polled for their
// progress while any of them is still under way.

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

// The first stage that has not failed decides. With none, the running poll is cancelled and the
// shown progress cleared.
void DevelopModel::followPending(const client::PalomirFrame& frame) {
    for (const v1::PendingStage& stage : frame.metadata.pending()) {
        if (stage.has_failure()) continue;
        if (pollingPending_ || !sessionID_) return;
        // The number identifies this poll, so that it can later tell whether a newer one has
        // replaced it.
        const int poll = pendingPolls_ + 1;
        setPendingPolls(poll);
        setPollingPending(scope_.start(pollPending(*sessionID_, poll)));
        return;
    }
    if (pollingPending_) pollingPending_->cancel();
    setPollingPending(std::nullopt);
    setPendingProgress({});
}

Task<> DevelopModel::pollPending(std::string session, int poll) {
    const client::RenderServiceClient render(host_);
    for (;;) {
        const std::stop_token stop = co_await client::currentStopToken();
        if (stop.stop_requested() || sessionID_ != session) break;
        v1::GetPendingRequest request;
        request.set_session_id(session);
        Result<v1::GetPendingResponse> pending = co_await render.getPending(request);
        if (!pending.ok()) break;
        // Asked again after the wait, since a cancel or a new session would make this answer
        // stale.
        if (stop.stop_requested() || sessionID_ != session) break;
        std::map<std::string, double> progress;
        bool underWay = false;
        for (const v1::PendingStage& stage : pending.value().stages()) {
            if (stage.has_progress()) progress.emplace(progressKey(stage), stage.progress());
            // Failed stages do not keep the loop alive, and an empty list ends it too.
            underWay = underWay || !stage.has_failure();
        }
        setPendingProgress(std::move(progress));
        if (!underWay) break;
        const client::Status slept = co_await clock_.sleep(kPollInterval);
        (void)slept;
    }
    // Only the newest poll may clear the handle. If poll 3 is cancelled and poll 4 starts before 3
    // winds down, 3 finds pendingPolls_ at 4 and leaves the handle of 4 alone.
    if (pendingPolls_ == poll && pollingPending_) setPollingPending(std::nullopt);
}

}  // namespace palomir::develop
