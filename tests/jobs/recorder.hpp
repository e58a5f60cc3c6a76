#pragma once

// Records the announcements a job runner delivers, for tests to wait for and
// inspect.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "palomir/jobs/job_runner.hpp"

namespace palomir::jobs::recording {

struct Announcement {
    // "callback" (the job's own) or "observer".
    std::string receiver;
    JobStatus status;
    std::vector<ItemResult> items;
    WallClock::time_point received_at;
};

class Recorder {
  public:
    JobObserver observer() { return receiver("observer"); }
    JobObserver callback() { return receiver("callback"); }

    // Every announcement the observer received, once there are at least
    // `count`. Gives up (failing the test) after a minute, which only a hang
    // reaches.
    std::vector<Announcement> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        const bool arrived = changed_.wait_for(lock, std::chrono::minutes(1),
                                               [&] { return observed_locked().size() >= count; });
        EXPECT_TRUE(arrived) << "expected " << count << " announcements";
        return observed_locked();
    }

    // What the observer received so far.
    std::vector<Announcement> observed() {
        std::lock_guard lock(mutex_);
        return observed_locked();
    }

    // What both receivers got, in delivery order.
    std::vector<Announcement> all() {
        std::lock_guard lock(mutex_);
        return all_;
    }

  private:
    JobObserver receiver(std::string name) {
        return [this, name](const JobStatus& status, std::span<const ItemResult> items) {
            std::lock_guard lock(mutex_);
            all_.push_back({name, status, {items.begin(), items.end()}, WallClock::now()});
            changed_.notify_all();
        };
    }

    std::vector<Announcement> observed_locked() const {
        std::vector<Announcement> observed;
        for (const Announcement& a : all_) {
            if (a.receiver == "observer") observed.push_back(a);
        }
        return observed;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Announcement> all_;
};

// The states that the announcements of job `id` carried, in order.
inline std::vector<JobState> states_of(const std::vector<Announcement>& announcements, JobId id) {
    std::vector<JobState> states;
    for (const Announcement& a : announcements) {
        if (a.status.id == id) states.push_back(a.status.state);
    }
    return states;
}

// The items of every announcement, in delivery order.
inline std::vector<std::string> items_of(const std::vector<Announcement>& announcements) {
    std::vector<std::string> items;
    for (const Announcement& a : announcements) {
        for (const ItemResult& item : a.items) items.push_back(item.item);
    }
    return items;
}

inline JobSubmission submission(std::string type, JobObserver on_update = {}) {
    // The row's name before the type moves into the submission: a braced
    // list runs its parts in order.
    std::string job_id = "row-" + type;
    return JobSubmission{std::move(type), std::move(job_id), std::move(on_update)};
}

inline ItemResult item(std::string name, ItemOutcome outcome = ItemOutcome::succeeded) {
    ItemResult result;
    result.item = std::move(name);
    result.outcome = outcome;
    return result;
}

}  // namespace palomir::jobs::recording
