/*
 * Drives a develop model through backend calls that a test can hold, answer or fail one by one.
 * SetUp scripts the calls first, then creates the host and the hub and keeps the id of the hub's
 * subscription, through which publish() later sends events. A test calls makeModel() before the
 * helpers that open photos. Answers, events and frames are handed to the fake, and settle() then
 * carries them across the threads to the model, while count() and requests() read the fake's log
 * of sent calls.
 */
#pragma once

// The develop model over the scripted C interface: a real host and event hub
// on the fake, a virtual clock and an in-memory preference store. The
// catalogue loads empty; sessions open only when the test answers; viewports,
// closings and version details are answered at once.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/palomir_surface.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/module_service.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop::testing {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;
using palomir::testing::runUntil;

// These full method names serve both as keys for scripting answers and as filters on the log of
// sent calls, so the two must be spelled alike.
inline constexpr const char* kSubscribe = "palomir.v1.EventService/Subscribe";
inline constexpr const char* kListAdjustments = "palomir.v1.ModuleService/ListAdjustments";
inline constexpr const char* kListLocal = "palomir.v1.ModuleService/ListLocalParameters";
inline constexpr const char* kOpenSession = "palomir.v1.RenderService/OpenSession";
inline constexpr const char* kCloseSession = "palomir.v1.RenderService/CloseSession";
inline constexpr const char* kSetViewport = "palomir.v1.RenderService/SetViewport";
inline constexpr const char* kGetPending = "palomir.v1.RenderService/GetPending";
inline constexpr const char* kGetVersion = "palomir.v1.CatalogService/GetVersion";

inline FakeBackend::Answer answerNow(const google::protobuf::Message& response) {
    // The false marks a success. failOpen() passes true in the same role, together with the bytes
    // of an error.
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                               response.SerializeAsString());
}

inline FakeBackend::Answer held() {
    // The empty bytes are only a filler, since the real answer is given later when the call is
    // released.
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, "");
}

inline std::string wireError(v1::ErrorCode code) {
    v1::Error error;
    error.set_code(code);
    // The text is the same for each code, so two errors made with one code are equal in full.
    error.set_message("refused");
    return error.SerializeAsString();
}

inline v1::OpenSessionResponse session(const std::string& id, std::uint32_t revision = 3,
                                       std::uint32_t width = 6000, std::uint32_t height = 4000) {
    v1::OpenSessionResponse response;
    response.set_session_id(id);
    response.set_revision(revision);
    response.mutable_document()->set_schema_version(1);
    // A width of 0 leaves the source size unset, whatever the height, which gives a session whose
    // photo size is unknown.
    if (width != 0) {
        response.mutable_source_size()->set_width(width);
        response.mutable_source_size()->set_height(height);
    }
    return response;
}

// A page-sized memfd surface, as the backend makes them.
inline palomir_surface* makeSurface() {
    const int fd = ::memfd_create("frame", MFD_CLOEXEC);
    // The pixels need far less than a page: 8 pixels of four 16-bit channels make 64 bytes per
    // row, and 8 rows make 512 bytes.
    const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // An ASSERT would not compile here, because it returns without a value and this function has
    // to return a surface.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    auto* surface = static_cast<palomir_surface*>(std::calloc(1, sizeof(palomir_surface)));
    surface->base = base;
    surface->size = size;
    surface->bytes_per_row = 64;
    surface->fd = fd;
    surface->width = 8;
    surface->height = 8;
    surface->pixel_format = PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT;
    // This one reference belongs to the caller, who has to release it; deliver() does so after
    // pushing the frame.
    surface->references = 1;
    return surface;
}

class DevelopModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scripts come before the host and the hub, because the hub subscribes as soon as it
        // is built and needs its call to be held.
        fake_.script(kSubscribe, held());
        fake_.script(kListAdjustments, answerNow(v1::ListAdjustmentsResponse()));
        fake_.script(kListLocal, answerNow(v1::ListLocalParametersResponse()));
        fake_.script(kOpenSession, held());
        fake_.script(kCloseSession, answerNow(v1::CloseSessionResponse()));
        fake_.script(kSetViewport, answerNow(v1::SetViewportResponse()));
        fake_.script(kGetPending, held());
        v1::GetVersionResponse version;
        version.mutable_version()->set_version_id("details");
        fake_.script(kGetVersion, answerNow(version));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        hub_ = std::make_unique<client::EventHub>(host_);
        // The subscription does not have to be in the log when the constructor returns, so its id
        // can only be read after this wait.
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kSubscribe).empty(); }));
        subscription_ = fake_.heldCalls(kSubscribe).front();
    }

    void TearDown() override {
        // Taken down from the user to the used: the model was built on the hub and the host, and
        // the hub on the host, which is closed last.
        model_.reset();
        hub_.reset();
        host_->close();
    }

    DevelopModel& makeModel() {
        model_ = std::make_unique<DevelopModel>(host_, *hub_, preferences_, clock_);
        // The first list call shows that the model has begun loading its catalogue. settle() then
        // brings in the answers, so a test starts with loading finished.
        EXPECT_TRUE(runUntil([&] { return count(kListLocal) > 0 || count(kListAdjustments) > 0; }));
        settle();
        return *model_;
    }

    // Lets every answer, message and frame sent so far reach the model: the
    // host thread, then the client's decoding queue, then the GUI thread's
    // posted events, three times over, since each step may start the next.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            fake_.drain();
            std::promise<void> decoded;
            // A marker posted behind the decoding work already queued. Waiting for it blocks this
            // thread until the queue has got that far.
            client::clientQueue().post([&decoded] { decoded.set_value(); });
            decoded.get_future().wait();
            palomir::testing::runPending();
        }
    }

    std::size_t count(const std::string& method) {
        std::size_t n = 0;
        // The log keeps answered calls too, so this number only grows. It tells how often a method
        // was sent, not how many calls are still open.
        for (const FakeBackend::Sent& sent : fake_.sent()) n += sent.method == method ? 1 : 0;
        return n;
    }

    template <typename Request>
    std::vector<Request> requests(const std::string& method) {
        std::vector<Request> out;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.method != method) continue;
            Request request;
            EXPECT_TRUE(request.ParseFromString(sent.request));
            out.push_back(request);
        }
        return out;
    }

    // Waits for the `index`-th OpenSession (from 0) and answers it.
    void answerOpen(std::size_t index, const v1::OpenSessionResponse& response) {
        ASSERT_TRUE(runUntil([&] { return count(kOpenSession) > index; }));
        std::vector<std::uint64_t> calls;
        // A call may be logged as sent before it is held, and only a held call can be released,
        // hence the second wait.
        ASSERT_TRUE(runUntil([&] {
            calls = fake_.heldCalls(kOpenSession);
            return !calls.empty();
        }));
        const std::vector<FakeBackend::Sent> sent = fake_.sent();
        std::uint64_t id = 0;
        std::size_t seen = 0;
        for (const FakeBackend::Sent& one : sent) {
            if (one.method != kOpenSession) continue;
            // The index counts all OpenSession calls, answered ones included. With index 1 the
            // first call is passed over at seen 0 and the second one matches at seen 1.
            if (seen++ == index) id = one.id;
        }
        ASSERT_TRUE(fake_.release(id, false, response.SerializeAsString()));
        settle();
    }

    void failOpen(std::size_t index, v1::ErrorCode code) {
        ASSERT_TRUE(runUntil([&] { return count(kOpenSession) > index; }));
        std::uint64_t id = 0;
        std::size_t seen = 0;
        for (const FakeBackend::Sent& one : fake_.sent()) {
            if (one.method != kOpenSession) continue;
            if (seen++ == index) id = one.id;
        }
        // The call is picked by the same index as in answerOpen(), but it ends with an error, so
        // no session comes from it.
        ASSERT_TRUE(fake_.release(id, true, wireError(code)));
        settle();
    }

    // Opens `id` and answers with `response`, with a laid-out viewport.
    void openAnswered(const std::string& id, const v1::OpenSessionResponse& response) {
        // The number of calls sent so far is also the index of the next one: after one OpenSession
        // the new call has index 1.
        const std::size_t before = count(kOpenSession);
        model_->open(id);
        answerOpen(before, response);
        // The version's details come from a GetVersion call of their own, so an answered session
        // does not yet mean they have arrived.
        ASSERT_TRUE(runUntil([&] { return model_->details().has_value(); }));
    }

    void publish(const v1::Event& event) {
        v1::SubscribeResponse message;
        *message.mutable_event() = event;
        ASSERT_TRUE(fake_.sendMessage(subscription_, message.SerializeAsString()));
        settle();
    }

    // Delivers a frame and lets the model take it.
    void deliver(const v1::Frame& frame) {
        palomir_surface* surface = makeSurface();
        fake_.pushFrame(frame.SerializeAsString(), surface);
        settle();
        // The host holds its own reference from the moment it took the frame.
        palomir_surface_release(surface);
    }

    // Members are destroyed in reverse order, so the fake, declared first, outlives the host, the
    // hub and the model that use it.
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    std::uint64_t subscription_ = 0;
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock clock_;
    std::unique_ptr<DevelopModel> model_;
};

}  // namespace palomir::develop::testing
