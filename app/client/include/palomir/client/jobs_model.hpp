#pragma once

// The application's picture of the backend's background jobs of every type: a
// short list of recent jobs, most recently updated first, kept up to date from
// the job-updated events, listed once at creation; cancellation on request;
// and two short-lived notices, one for a watched job that failed (or succeeded
// with failed items) and one for a watched job that succeeded after reporting
// items with a reason. It shows no text and reports no error of its own.
//
// A watched job is one the model held as active when the update that finishes
// it arrived; only watched jobs raise notices. Each notice clears itself 5 s
// after it was raised, on the clock, unless a later notice took its place.
//
// GUI thread only. The clock must outlive the model.

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {

// Queued or running. Every other state, unspecified and unknown numbers
// included, counts as finished.
bool isActive(const palomir::v1::Job& job);
// Failed, or succeeded with at least one failed item.
bool hasFailures(const palomir::v1::Job& job);

// One step of a change of the job list, so that adapters emit exact rows:
// `count` jobs inserted or removed at `index`, the job at `index` replaced by
// a newer report of itself, or a reset. Steps arrive in the order applied.
struct JobsChange {
    enum class Kind { inserted, removed, updated, reset };
    JobsChange() = default;
    JobsChange(Kind kind, std::size_t index, std::size_t count = 1)
        : kind(kind), index(index), count(count) {}
    bool operator==(const JobsChange&) const = default;
    Kind kind = Kind::reset;
    std::size_t index = 0;
    std::size_t count = 0;
};

class JobsModel : public QObject {
    Q_OBJECT

  public:
    // Finished jobs kept; active ones are always kept.
    static constexpr std::size_t kFinishedKept = 20;
    // Jobs asked for by the one listing at creation.
    static constexpr std::uint32_t kListingLimit = 20;
    // How long a notice stays up.
    static constexpr std::chrono::seconds kNoticeTime{5};

    // Takes its event stream from `events` before returning; the listing and
    // the listening start on the next turn of the event loop.
    JobsModel(std::shared_ptr<PalomirHost> host, EventHub& events, Clock& clock);
    ~JobsModel() override;
    JobsModel(const JobsModel&) = delete;
    JobsModel& operator=(const JobsModel&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    const std::vector<palomir::v1::Job>& jobs() const { return jobs_; }
    // Jobs whose cancellation was asked for and is not settled yet.
    const std::set<std::string>& stopping() const { return stopping_; }
    // The failure notice and the noted notice.
    const std::optional<palomir::v1::Job>& failure() const { return failure_; }
    const std::optional<palomir::v1::Job>& noted() const { return noted_; }
    // Unfinished jobs that reported a succeeded item with a reason.
    const std::set<std::string>& noting() const { return noting_; }
    // The task that reads the events.
    const TaskHandle& listening() const { return listening_; }

    // The active jobs, in list order.
    std::vector<palomir::v1::Job> active() const;

    // Asks the backend to cancel an active job, once while it is asked.
    void cancel(const palomir::v1::Job& job);
    // Clears both notices.
    void dismiss();

  signals:
    void jobsChanged(palomir::client::JobsChange change);
    void stoppingChanged();
    void notingChanged();
    // failure or noted.
    void noticesChanged();

  private:
    enum class Notice { failure, noted };

    Task<> listen(Stream<palomir::v1::Event> stream);
    Task<> list();
    Task<> requestCancel(std::string jobID);
    Task<> clearLater(Notice notice, std::string jobID);

    void apply(const palomir::v1::Job& job,
               const google::protobuf::RepeatedPtrField<palomir::v1::ItemResult>& items);
    void merge(const google::protobuf::RepeatedPtrField<palomir::v1::Job>& listed);
    void trim();
    void raise(Notice notice, const palomir::v1::Job& job);
    void setNotice(Notice notice, std::optional<palomir::v1::Job> job);
    void removeStopping(const std::string& jobID);

    const std::shared_ptr<PalomirHost> host_;
    Clock& clock_;
    std::vector<palomir::v1::Job> jobs_;
    std::set<std::string> stopping_;
    std::optional<palomir::v1::Job> failure_;
    std::optional<palomir::v1::Job> noted_;
    std::set<std::string> noting_;
    TaskHandle listening_;
    // Last: goes first, so no task runs on a model that is gone.
    TaskScope scope_;
};

}  // namespace palomir::client
