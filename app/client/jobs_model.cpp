#include "palomir/client/jobs_model.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"

namespace palomir::client {

namespace {

using google::protobuf::util::MessageDifferencer;

// States compare by number, so that a value the schema does not name is
// simply finished.
int stateOf(const palomir::v1::Job& job) { return static_cast<int>(job.state()); }

bool sameJob(const std::optional<palomir::v1::Job>& a, const std::optional<palomir::v1::Job>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || MessageDifferencer::Equals(*a, *b);
}

}  // namespace

bool isActive(const palomir::v1::Job& job) {
    const int state = stateOf(job);
    return state == palomir::v1::JOB_STATE_QUEUED || state == palomir::v1::JOB_STATE_RUNNING;
}

bool hasFailures(const palomir::v1::Job& job) {
    const int state = stateOf(job);
    return state == palomir::v1::JOB_STATE_FAILED ||
           (state == palomir::v1::JOB_STATE_SUCCEEDED && job.failed() > 0);
}

JobsModel::JobsModel(std::shared_ptr<PalomirHost> host, EventHub& events, Clock& clock)
    : host_(std::move(host)), clock_(clock) {
    // Taken now, so that no event published from here on is missed.
    Stream<palomir::v1::Event> stream = events.events();
    listening_ = scope_.start(listen(std::move(stream)));
    scope_.start(list());
}

JobsModel::~JobsModel() = default;

std::vector<palomir::v1::Job> JobsModel::active() const {
    std::vector<palomir::v1::Job> out;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(out),
                 [](const palomir::v1::Job& job) { return isActive(job); });
    return out;
}

void JobsModel::cancel(const palomir::v1::Job& job) {
    assert(QThread::currentThread() == thread());
    if (!isActive(job)) return;
    // One request per job while it is asked.
    if (!stopping_.insert(job.job_id()).second) return;
    emit stoppingChanged();
    scope_.start(requestCancel(job.job_id()));
}

void JobsModel::dismiss() {
    assert(QThread::currentThread() == thread());
    if (!failure_ && !noted_) return;
    failure_.reset();
    noted_.reset();
    emit noticesChanged();
}

Task<> JobsModel::listen(Stream<palomir::v1::Event> stream) {
    // The stream ends when the backend stops; the list stays as it is.
    co_await readEach(stream, [this](const palomir::v1::Event& event) {
        if (event.payload_case() != palomir::v1::Event::kJobUpdated) return;
        // An update without a job applies the empty job, as the schema reads.
        apply(event.job_updated().job(), event.job_updated().new_items());
    });
}

Task<> JobsModel::list() {
    palomir::v1::ListJobsRequest request;
    request.set_limit(kListingLimit);
    const JobServiceClient jobs(host_);
    Result<palomir::v1::ListJobsResponse> listed = co_await jobs.listJobs(request);
    // A failed listing is dropped: the list then fills from events alone.
    if (!listed.ok()) co_return;
    merge(listed.value().jobs());
}

Task<> JobsModel::requestCancel(std::string jobID) {
    palomir::v1::CancelJobRequest request;
    request.set_job_id(jobID);
    const JobServiceClient jobs(host_);
    Result<palomir::v1::CancelJobResponse> answer = co_await jobs.cancelJob(request);
    // A refusal shows the job as running again; an accepted cancellation
    // stays until an update reports the job finished.
    if (!answer.ok() || !answer.value().cancelled()) removeStopping(jobID);
}

Task<> JobsModel::clearLater(Notice notice, std::string jobID) {
    Status slept = co_await clock_.sleep(kNoticeTime);
    (void)slept;
    // A notice another job has taken over is left to that job's own timer.
    const std::optional<palomir::v1::Job>& field = notice == Notice::failure ? failure_ : noted_;
    if (field && field->job_id() == jobID) setNotice(notice, std::nullopt);
}

void JobsModel::apply(const palomir::v1::Job& job,
                      const google::protobuf::RepeatedPtrField<palomir::v1::ItemResult>& items) {
    const std::string& id = job.job_id();
    const auto matches = [&](const palomir::v1::Job& held) { return held.job_id() == id; };
    const auto first = std::find_if(jobs_.begin(), jobs_.end(), matches);
    const bool wasActive = first != jobs_.end() && isActive(*first);

    // The job moves to the front with every update.
    const bool onlyAtFront = first == jobs_.begin() && first != jobs_.end() &&
                             std::find_if(std::next(first), jobs_.end(), matches) == jobs_.end();
    if (onlyAtFront) {
        if (!MessageDifferencer::Equals(jobs_.front(), job)) {
            jobs_.front() = job;
            emit jobsChanged(JobsChange(JobsChange::Kind::updated, 0));
        }
    } else {
        for (std::size_t i = jobs_.size(); i-- > 0;) {
            if (!matches(jobs_[i])) continue;
            jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
            emit jobsChanged(JobsChange(JobsChange::Kind::removed, i));
        }
        jobs_.insert(jobs_.begin(), job);
        emit jobsChanged(JobsChange(JobsChange::Kind::inserted, 0));
    }

    const bool reported =
        std::any_of(items.begin(), items.end(), [](const palomir::v1::ItemResult& item) {
            return static_cast<int>(item.outcome()) == palomir::v1::ITEM_OUTCOME_SUCCEEDED &&
                   !item.reason().empty();
        });
    if (reported && noting_.insert(id).second) emit notingChanged();

    if (!isActive(job)) {
        removeStopping(id);
        const bool wasNoting = noting_.erase(id) > 0;
        if (wasNoting) emit notingChanged();
        // Only a job seen active raises a notice; a cancelled one raises none.
        if (wasActive) {
            if (hasFailures(job)) {
                raise(Notice::failure, job);
            } else if (wasNoting && stateOf(job) == palomir::v1::JOB_STATE_SUCCEEDED) {
                raise(Notice::noted, job);
            }
        }
    }
    trim();
}

void JobsModel::merge(const google::protobuf::RepeatedPtrField<palomir::v1::Job>& listed) {
    std::set<std::string> known;
    for (const palomir::v1::Job& job : jobs_) known.insert(job.job_id());
    // A job known from an event keeps its place and its state.
    const std::size_t before = jobs_.size();
    for (const palomir::v1::Job& job : listed) {
        if (known.insert(job.job_id()).second) jobs_.push_back(job);
    }
    if (jobs_.size() > before) {
        emit jobsChanged(JobsChange(JobsChange::Kind::inserted, before, jobs_.size() - before));
    }
    trim();
}

void JobsModel::trim() {
    std::vector<std::size_t> finished;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (!isActive(jobs_[i])) finished.push_back(i);
    }
    // From the last, so that the positions still to remove stay valid.
    for (std::size_t n = finished.size(); n-- > kFinishedKept;) {
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(finished[n]));
        emit jobsChanged(JobsChange(JobsChange::Kind::removed, finished[n]));
    }
}

void JobsModel::raise(Notice notice, const palomir::v1::Job& job) {
    setNotice(notice, job);
    // Never cancelled: it clears only its own job's notice.
    scope_.start(clearLater(notice, job.job_id()));
}

void JobsModel::setNotice(Notice notice, std::optional<palomir::v1::Job> job) {
    std::optional<palomir::v1::Job>& field = notice == Notice::failure ? failure_ : noted_;
    if (sameJob(field, job)) return;
    field = std::move(job);
    emit noticesChanged();
}

void JobsModel::removeStopping(const std::string& jobID) {
    if (stopping_.erase(jobID) > 0) emit stoppingChanged();
}

}  // namespace palomir::client
