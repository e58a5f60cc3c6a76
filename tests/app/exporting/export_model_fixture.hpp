/*
 * Helpers here build wire messages and scripted answers, and the fixture puts a model on top of
 * them. SetUp scripts the subscription and an empty listing before the host and hub exist, then
 * keeps the id of the held Subscribe call, through which sendEvent pushes events. makeModel
 * constructs the model and waits for its listing request. Requests then run through the fake,
 * which records them for sentCount and lastRequest, while coroutines started in scope() write
 * their results into locals of the test. Nothing moves unless the event loop is run, and time
 * stands still until the virtual clock is advanced.
 */
#pragma once

// The export model over the scripted C interface: a real host and event hub on
// the fake, a virtual clock and an in-memory preference store. Presets are
// listed empty unless a test scripts otherwise; the subscription is held so the
// test can send events.

#include <gtest/gtest.h>

#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::exporting::testing {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;
using palomir::testing::runUntil;

// These strings are both the keys answers are scripted under and the values compared with
// Sent::method, so they must match the wire names exactly.
inline constexpr const char* kSubscribe = "palomir.v1.EventService/Subscribe";
inline constexpr const char* kListPresets = "palomir.v1.ExportService/ListExportPresets";
inline constexpr const char* kSavePreset = "palomir.v1.ExportService/SaveExportPreset";
inline constexpr const char* kDeletePreset = "palomir.v1.ExportService/DeleteExportPreset";
inline constexpr const char* kStartExport = "palomir.v1.ExportService/StartExport";
inline constexpr const char* kCancelJob = "palomir.v1.JobService/CancelJob";
inline constexpr const char* kRender = "palomir.v1.RenderService/Render";

// The flag after the timing tells whether the bytes are an error: false here, true in failNow,
// where they hold a serialized v1::Error.
inline FakeBackend::Answer answerNow(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                               response.SerializeAsString());
}

// The call stays in heldCalls until the test releases it, which lets a test look at the model
// while a request is in flight.
inline FakeBackend::Answer answerLater(const google::protobuf::Message& response) {
    return FakeBackend::Answer(FakeBackend::When::onRelease, false, response.SerializeAsString());
}

inline v1::Error wireError(v1::ErrorCode code, const std::string& message) {
    v1::Error error;
    error.set_code(code);
    error.set_message(message);
    return error;
}

inline FakeBackend::Answer failNow(v1::ErrorCode code, const std::string& message) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                               wireError(code, message).SerializeAsString());
}

// The folders a model falls back on for its destination.
inline client::AppDirectories foldersWithExports(const QString& path) {
    client::AppDirectories folders;
    // An empty path becomes an empty URL, so a test can make a model that has no export folder to
    // fall back on.
    folders.exports = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    return folders;
}

inline v1::Job job(const std::string& id, v1::JobState state, const std::string& type = "export",
                   std::uint64_t done = 0, std::uint64_t total = 0) {
    v1::Job job;
    job.set_job_id(id);
    job.set_type(type);
    job.set_state(state);
    job.set_done(done);
    job.set_total(total);
    return job;
}

inline v1::ItemResult item(const std::string& version, v1::ItemOutcome outcome,
                           const std::string& output = {}) {
    v1::ItemResult result;
    result.set_item(version);
    result.set_outcome(outcome);
    result.set_output(output);
    return result;
}

inline v1::JobUpdated update(const v1::Job& job, const std::vector<v1::ItemResult>& items = {}) {
    v1::JobUpdated message;
    *message.mutable_job() = job;
    for (const v1::ItemResult& result : items) *message.add_new_items() = result;
    return message;
}

// With no ids the loop never touches mutable_versions(), so the selector's versions stay unset
// instead of being present and empty.
inline v1::AssetSelector versions(const std::vector<std::string>& ids) {
    v1::AssetSelector selector;
    for (const std::string& id : ids) selector.mutable_versions()->add_version_ids(id);
    return selector;
}

template <typename Message>
Message decoded(const std::string& bytes) {
    Message message;
    // Bytes that do not parse fail the test without ending it, and the caller gets whatever was
    // read.
    EXPECT_TRUE(message.ParseFromString(bytes));
    return message;
}

// What a start completed with, once it has.
struct Started {
    // Kept apart from `run`, because a null run can mean a failed start or a run destroyed since.
    bool completed = false;
    QPointer<ExportRun> run;
};

// The call is taken by value so that it lives in the coroutine's frame across the wait. `started`
// is a bare pointer and has to outlive the coroutine.
inline client::Task<> awaitStart(client::Call<QPointer<ExportRun>> call, Started* started) {
    client::Result<QPointer<ExportRun>> result = co_await std::move(call);
    started->run = result.ok() ? result.value() : QPointer<ExportRun>();
    // Set last, so whoever waits for `completed` finds `run` already filled in.
    started->completed = true;
}

class ExportModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Answered on release, and never released here, so the stream stays open for sendEvent.
        fake_.script(kSubscribe, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        // A script answers each later call of its method until another one replaces it, so tests
        // override this default simply by scripting again.
        fake_.script(kListPresets, answerNow(v1::ListExportPresetsResponse()));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        hub_ = std::make_unique<client::EventHub>(host_);
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kSubscribe).empty(); }));
        subscription_ = fake_.heldCalls(kSubscribe).front();
    }

    void TearDown() override {
        // The model goes first because it was given a reference to the hub, and the hub goes
        // before the host it was made from is closed.
        model_.reset();
        scope_.reset();
        hub_.reset();
        host_->close();
    }

    // A model whose first preset listing has been sent.
    ExportModel& makeModel(
        const QString& exports = QStringLiteral("/home/u/Pictures/Palomir/Exports")) {
        // Counted before construction, so a second model in the same test waits for its own
        // listing: with 1 sent already, the wait ends at 2.
        const std::size_t listed = sentCount(kListPresets);
        model_ = std::make_unique<ExportModel>(host_, *hub_, preferences_, clock_,
                                               foldersWithExports(exports));
        EXPECT_TRUE(runUntil([&] { return sentCount(kListPresets) > listed; }));
        settle();
        return *model_;
    }

    // Lets answers already given reach the event loop. Tests that need an
    // answer handled wait for what it changes.
    void settle() {
        fake_.drain();
        palomir::testing::runPending();
    }

    // Lets tasks started so far reach their waits, then moves the clock.
    void runPendingAndAdvance(std::chrono::nanoseconds delay) {
        // A wait that a task has not reached yet would start after the clock moved and miss the
        // advance. The second run lets the tasks it woke continue.
        palomir::testing::runPending();
        clock_.advance(delay);
        palomir::testing::runPending();
    }

    std::size_t sentCount(const std::string& method) {
        std::size_t count = 0;
        for (const FakeBackend::Sent& sent : fake_.sent()) count += sent.method == method ? 1 : 0;
        return count;
    }

    // The request bytes of the last call of `method`.
    std::string lastRequest(const std::string& method) {
        // Later matches overwrite earlier ones. Without any match the result is empty, which still
        // parses as a default message, so check that the call was made where that matters.
        std::string bytes;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.method == method) bytes = sent.request;
        }
        return bytes;
    }

    client::TaskScope& scope() {
        if (!scope_) scope_ = std::make_unique<client::TaskScope>();
        return *scope_;
    }

    // Starts an export as the page does and waits until it completes.
    QPointer<ExportRun> startNow(const v1::AssetSelector& selector, std::int64_t count,
                                 ExportRun* again = nullptr) {
        // The coroutine writes into this local through a pointer, which is why the loop is run
        // here until it has completed.
        Started started;
        scope().start(awaitStart(model_->start(selector, count, again), &started));
        EXPECT_TRUE(runUntil([&] { return started.completed; }));
        return started.run;
    }

    // A started run of job `id`.
    ExportRun* startedRun(const std::string& id,
                          const std::vector<std::string>& photos = {"a", "b"}) {
        v1::StartExportResponse response;
        response.set_job_id(id);
        fake_.script(kStartExport, answerNow(response));
        const auto count = static_cast<std::int64_t>(photos.size());
        QPointer<ExportRun> run = startNow(versions(photos), count);
        EXPECT_FALSE(run.isNull());
        // The raw pointer no longer notices the run's destruction, so do not use it after the
        // model has let the run go.
        return run.data();
    }

    // Sends one event on the subscription.
    void sendEvent(const v1::Event& event) {
        v1::SubscribeResponse response;
        *response.mutable_event() = event;
        // The assertion returns from this helper alone; the calling test carries on, marked as
        // failed.
        ASSERT_TRUE(fake_.sendMessage(subscription_, response.SerializeAsString()));
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    std::uint64_t subscription_ = 0;
    client::VirtualClock clock_;
    // Outlives a replaced model, so a second makeModel in one test sees what the first one stored.
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<ExportModel> model_;
    std::unique_ptr<client::TaskScope> scope_;
};

}  // namespace palomir::exporting::testing
