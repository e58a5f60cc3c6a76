#pragma once

// A host over the scripted C interface with an event hub whose one
// subscription the test feeds, for the tests of the client models. Calls the
// test does not script are held until it answers them. settle() runs every
// answer and event handed over so far through to the models.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_backend.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/v1/event.pb.h"
#include "sent_requests.hpp"

namespace palomir::testing {

class ModelHarness {
  public:
    ModelHarness();
    ~ModelHarness();
    ModelHarness(const ModelHarness&) = delete;
    ModelHarness& operator=(const ModelHarness&) = delete;

    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    client::EventHub& hub() { return *hub_; }
    FakeBackend& fake() { return fake_; }

    // Publishes one event on the subscription and settles.
    void publish(const palomir::v1::Event& event);
    // Waits until the backend host, the decoding queue and the GUI thread's
    // queued work have run everything handed over so far.
    void settle();

    // The held calls of `method` once there are at least `count` (waiting up
    // to 30 s); fewer when they never came.
    std::vector<std::uint64_t> held(const std::string& method, std::size_t count = 1);
    // Every request of `method` sent so far, decoded.
    template <typename Request>
    std::vector<Request> requests(const std::string& method) {
        return sentRequests<Request>(fake_, method);
    }
    // Answers a held call and settles.
    template <typename Response>
    void answer(std::uint64_t id, const Response& response) {
        EXPECT_TRUE(fake_.release(id, false, response.SerializeAsString()));
        settle();
    }
    void fail(std::uint64_t id, std::int32_t code, const std::string& message);

  private:
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    std::uint64_t subscription_ = 0;
};

}  // namespace palomir::testing
