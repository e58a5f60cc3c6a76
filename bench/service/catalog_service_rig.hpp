#pragma once

// A catalog service as the host runs it, for the service benchmarks: a host
// queue, a job runner that remembers how each job ended, and the service over
// them, with its tasks run on the queue and its jobs waited for.

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "palomir/foundation/serial_queue.hpp"
#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::bench {

class CatalogServiceRig {
  public:
    // `report_commit` receives the commits of the service's jobs (nothing by
    // default).
    explicit CatalogServiceRig(service::detail::CatalogService::CommitReporter report_commit =
                                   [](catalog::VersionId, const catalog::Commit&,
                                      document::HistoryKind, const document::Attribution&) {})
        : service(
              "", 0, "", holder, sessions, runner,
              [this](std::function<void()> task) { queue.post(std::move(task)); },
              [](const v1::ThumbnailReady&) {}, [](const v1::FileStatusChanged&) {},
              [](const v1::VersionsChanged&) {}, std::move(report_commit)) {}

    ~CatalogServiceRig() {
        on_host([this] {
            service.release_catalog();
            return 0;
        });
        runner.stop();
        queue.stop();
    }

    // Runs `task` on the host queue and gives what it returns.
    template <typename Task>
    auto on_host(Task task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto future = packaged.get_future();
        queue.post([&packaged] { packaged(); });
        return future.get();
    }

    // Waits until the job of the id text has ended; how it ended. The end is
    // consumed, since a catalog made anew numbers its jobs from 1 again.
    jobs::JobState wait_for(const std::string& job) {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return states_.contains(job); });
        return states_.extract(job).mapped();
    }

    SerialQueue queue{"bench.host"};
    jobs::JobRunner runner{
        [this](const jobs::JobStatus& status, std::span<const jobs::ItemResult>) {
            if (!jobs::is_final(status.state)) return;
            std::lock_guard lock(mutex_);
            states_[status.job_id] = status.state;
            ended_.notify_all();
        },
        jobs::JobRunnerOptions{.update_interval = 100}};
    service::detail::EngineHolder holder{"", "", nullptr, 0};
    service::detail::SessionRegistry sessions;
    service::detail::CatalogService service;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, jobs::JobState> states_;
};

}  // namespace palomir::bench
