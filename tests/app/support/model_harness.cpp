#include "model_harness.hpp"

#include <future>

#include "event_loop.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::testing {

namespace {

constexpr const char* kSubscribe = "palomir.v1.EventService/Subscribe";

}  // namespace

ModelHarness::ModelHarness() {
    fake_.script(kSubscribe, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return;
    host_ = created.value();
    hub_ = std::make_unique<client::EventHub>(host_);
    const std::vector<std::uint64_t> subscription = held(kSubscribe);
    EXPECT_EQ(subscription.size(), 1u);
    if (!subscription.empty()) subscription_ = subscription.front();
}

ModelHarness::~ModelHarness() {
    if (hub_) hub_->stop();
    runPending();
    hub_.reset();
    if (host_) host_->close();
}

void ModelHarness::publish(const palomir::v1::Event& event) {
    palomir::v1::SubscribeResponse response;
    *response.mutable_event() = event;
    EXPECT_TRUE(fake_.sendMessage(subscription_, response.SerializeAsString()));
    settle();
}

void ModelHarness::settle() {
    // An answer can hop host thread → GUI thread → decoding queue → GUI thread, and a
    // resumed task may send again: a few full rounds, so that a loaded machine's slow
    // decoding is never outrun by the GUI thread's pending events.
    for (int round = 0; round < 3; ++round) {
        fake_.drain();
        std::promise<void> decoded;
        client::clientQueue().post([&decoded] { decoded.set_value(); });
        decoded.get_future().wait();
        runPending();
    }
}

std::vector<std::uint64_t> ModelHarness::held(const std::string& method, std::size_t count) {
    runUntil([&] { return fake_.heldCalls(method).size() >= count; });
    return fake_.heldCalls(method);
}

void ModelHarness::fail(std::uint64_t id, std::int32_t code, const std::string& message) {
    palomir::v1::Error error;
    error.set_code(static_cast<palomir::v1::ErrorCode>(code));
    error.set_message(message);
    EXPECT_TRUE(fake_.release(id, true, error.SerializeAsString()));
    settle();
}

}  // namespace palomir::testing
