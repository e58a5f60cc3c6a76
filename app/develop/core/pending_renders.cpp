/*
 * Polls the render service for the progress of pending stages and announces changes through
 * pendingChanged. A frame with a pending stage that has not failed starts a polling task unless
 * one is held; a frame without such a stage cancels it and clears the progress. The task carries
 * its session and its own number, so that it can tell when it has been superseded.
 */
#include "palomir/develop/pending_renders.hpp"

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_values.hpp"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using detail::store;

PendingRenders::PendingRenders(std::shared_ptr<client::PalomirHost> host, client::Clock& clock,
                               client::TaskScope& scope, Session session)
    : host_(std::move(host)), clock_(clock), scope_(scope), session_(std::move(session)) {}

PendingRenders::~PendingRenders() = default;

void PendingRenders::follow(const client::PalomirFrame& frame) {
    for (const v1::PendingStage& stage : frame.metadata.pending()) {
        if (stage.has_failure()) continue;
        const std::optional<std::string> session = session_();
        // A running task already covers later frames, and without a session there is nothing to
        // ask about.
        if (polling_ || !session) return;
        const int next = polls_ + 1;
        // Stored before the task starts, because poll() compares its own number with polls_ when
        // it ends.
        setPolls(next);
        setPolling(scope_.start(poll(*session, next)));
        return;
    }
    stop();
}

void PendingRenders::stop() {
    if (polling_) polling_->cancel();
    setPolling(std::nullopt);
    setProgress({});
}

Task<> PendingRenders::poll(std::string session, int poll) {
    const client::RenderServiceClient render(host_);
    for (;;) {
        const std::stop_token stop = co_await client::currentStopToken();
        if (stop.stop_requested() || session_() != session) break;
        v1::GetPendingRequest request;
        request.set_session_id(session);
        Result<v1::GetPendingResponse> pending = co_await render.getPending(request);
        if (!pending.ok()) break;
        // Checked again because the call suspended: a late answer would otherwise put back
        // progress that stop() cleared.
        if (stop.stop_requested() || session_() != session) break;
        std::map<std::string, double> progress;
        bool underWay = false;
        for (const v1::PendingStage& stage : pending.value().stages()) {
            // Should two stages share a key, emplace keeps the first one's progress.
            if (stage.has_progress()) progress.emplace(progressKey(stage), stage.progress());
            underWay = underWay || !stage.has_failure();
        }
        setProgress(std::move(progress));
        if (!underWay) break;
        const client::Status slept = co_await clock_.sleep(kPollInterval);
        (void)slept;
    }
    // If poll 1 was cancelled and poll 2 has started, polls_ is 2, so poll 1 ends without dropping
    // the newer handle.
    if (polls_ == poll && polling_) setPolling(std::nullopt);
}

void PendingRenders::setProgress(std::map<std::string, double> progress) {
    if (store(progress_, std::move(progress))) emit pendingChanged();
}

void PendingRenders::setPolling(std::optional<client::TaskHandle> task) {
    if (store(polling_, std::move(task))) emit pendingChanged();
}

void PendingRenders::setPolls(int polls) {
    if (store(polls_, polls)) emit pendingChanged();
}

}  // namespace palomir::develop
