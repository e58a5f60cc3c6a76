#pragma once

// The render stages of the open photo that wait for a machine-learning
// result: while a frame names one still under way, the renderer is asked for
// their progress every `kPollInterval` until none is. The develop model owns
// exactly one for its whole life, hands it each main frame and stops it when
// the photo closes; the polls run in the model's task scope. GUI thread only.
//
// pendingChanged tells of every change of the progress, the running poll or
// the count of polls started.

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_frame.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"

namespace palomir::develop {

class PendingRenders : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kPollInterval{300};

    // The main session of the photo open now; none while none is.
    using Session = std::function<std::optional<std::string>()>;

    // Polls through `host` in `scope`, waiting on `clock`; a poll ends once
    // `session` names another session than the one it began for.
    PendingRenders(std::shared_ptr<client::PalomirHost> host, client::Clock& clock,
                   client::TaskScope& scope, Session session);
    ~PendingRenders() override;
    PendingRenders(const PendingRenders&) = delete;
    PendingRenders& operator=(const PendingRenders&) = delete;

    // The progress of each stage under way, by its `progressKey`.
    const std::map<std::string, double>& progress() const { return progress_; }
    const std::optional<client::TaskHandle>& polling() const { return polling_; }
    // The polls started so far.
    int polls() const { return polls_; }

    // One main frame: starts polling when it names a stage under way and none
    // runs; without one, ends the running poll and empties the progress.
    void follow(const client::PalomirFrame& frame);
    // Ends the running poll and empties the progress.
    void stop();

  signals:
    void pendingChanged();

  private:
    client::Task<> poll(std::string session, int poll);
    void setProgress(std::map<std::string, double> progress);
    void setPolling(std::optional<client::TaskHandle> task);
    void setPolls(int polls);

    const std::shared_ptr<client::PalomirHost> host_;
    client::Clock& clock_;
    client::TaskScope& scope_;
    const Session session_;
    std::map<std::string, double> progress_;
    std::optional<client::TaskHandle> polling_;
    int polls_ = 0;
};

}  // namespace palomir::develop
