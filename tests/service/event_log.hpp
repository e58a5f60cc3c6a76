#pragma once

// The events a subscription of the host delivers, recorded as they come, with
// waits for what a test expects and the payloads of one kind picked out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "palomir/service/host.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::service::testing {

class EventLog {
  public:
    using Events = std::vector<v1::Event>;

    // The subscription's message handler.
    MessageHandler on_message() {
        return [this](CallId, const std::string& bytes) {
            v1::SubscribeResponse response;
            EXPECT_TRUE(response.ParseFromString(bytes));
            std::lock_guard lock(mutex_);
            events_.push_back(response.event());
            changed_.notify_all();
        };
    }

    // The events so far once `done` holds for them, or after a minute.
    Events wait_until(const std::function<bool(const Events&)>& done) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(events_); });
        return events_;
    }
    Events now() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events so far, forgotten from here on.
    Events take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Events events_;
};

// The payloads of one kind among `events`, in order: payloads(events,
// &v1::Event::has_versions_changed, &v1::Event::versions_changed).
template <typename Payload>
std::vector<Payload> payloads(const EventLog::Events& events, bool (v1::Event::*has)() const,
                              const Payload& (v1::Event::*get)() const) {
    std::vector<Payload> found;
    for (const v1::Event& event : events) {
        if ((event.*has)()) found.push_back((event.*get)());
    }
    return found;
}

// Waits until `count` payloads of the kind have come; gives every one so far.
template <typename Payload>
std::vector<Payload> wait_for_payloads(EventLog& log, bool (v1::Event::*has)() const,
                                       const Payload& (v1::Event::*get)() const,
                                       std::size_t count) {
    return payloads(log.wait_until([&](const EventLog::Events& events) {
        return payloads(events, has, get).size() >= count;
    }),
                    has, get);
}

}  // namespace palomir::service::testing
