// The version history on its own over the scripted C interface, with a task
// scope and an open version of the test's own: historyChanged tells only of a
// history that differs as a message, an answer equal to the one held
// included; a read asks for the open version and nothing without one; a
// refused or cancelled call is told and leaves the history as it was; and an
// answer for a version no longer open is dropped without a word.

#include "palomir/develop/version_history.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"
#include "task_waits.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

constexpr const char* kHistoryGet = "palomir.v1.EditService/GetHistory";
constexpr const char* kHistoryList = "palomir.v1.EditService/ListSnapshots";
constexpr const char* kHistoryCreate = "palomir.v1.EditService/CreateSnapshot";
constexpr const char* kHistoryDelete = "palomir.v1.EditService/DeleteSnapshot";

// Serialized bytes of an error, given to release() with its failure flag set to true. The code is
// what the tests later look for in reported_; the message is not checked.
std::string historyError(v1::ErrorCode code) {
    v1::Error error;
    error.set_code(code);
    error.set_message("refused");
    return error.SerializeAsString();
}

// The one entry lies a revision above the undo revision, so historyAt(3) holds entry 4 with undo
// revision 3. Two calls with the same number give equal messages, which the tests use as an equal
// copy.
v1::GetHistoryResponse historyAt(std::uint64_t undoRevision) {
    v1::GetHistoryResponse history;
    history.add_entries()->set_revision(undoRevision + 1);
    history.set_undo_revision(undoRevision);
    return history;
}

// Holds one history with everything it depends on. Calls to the backend stay open until a test
// releases or cancels them, which lets a test change the open version or cancel a scope while a
// call is under way.
class VersionHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every method is scripted to wait for release, so no call is answered on its own before
        // the test has looked at it.
        for (const char* method : {kHistoryGet, kHistoryList, kHistoryCreate, kHistoryDelete}) {
            fake_.script(method, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        }
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        // The version is handed over as a callback that reads version_ when called, so a test
        // switches the open version simply by assigning the member. Errors are kept as bare codes
        // in the order they were told.
        history_ = std::make_unique<VersionHistory>(
            host_, [this](const client::PalomirError& error) { reported_.push_back(error.code); },
            owner_, [this] { return version_; });
    }

    void TearDown() override {
        // Order matters here. The tasks are cancelled first and the loop is run so that they can
        // finish while the history and its callbacks still exist; only then is the history
        // destroyed and the host closed.
        caller_.cancelAll();
        owner_.cancelAll();
        palomir::testing::runPending();
        history_.reset();
        host_->close();
    }

    // The one call of `method` held, once it came.
    std::optional<std::uint64_t> heldHistoryCall(const std::string& method) {
        // The list is refilled on each poll and kept from the last one. Exactly one held call is
        // expected, so a test that goes through several rounds has to settle the earlier call
        // before it starts the next.
        std::vector<std::uint64_t> held;
        if (!palomir::testing::runUntil([&] {
                held = fake_.heldCalls(method);
                return !held.empty();
            })) {
            return std::nullopt;
        }
        EXPECT_EQ(held.size(), 1U) << method;
        return held.front();
    }

    // Requests stay listed after they were answered, in the order sent, so back() is the newest
    // one and an empty list means the method was never called.
    std::vector<std::string> historyRequests(const std::string& method) {
        std::vector<std::string> requests;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.method == method) requests.push_back(sent.request);
        }
        return requests;
    }

    // Answers the held read with `history` and waits until its task has
    // ended, the answer taken in or dropped.
    void answerRead(std::uint64_t id, const v1::GetHistoryResponse& history) {
        ASSERT_TRUE(fake_.release(id, false, history.SerializeAsString()));
        // Waiting for the scope to empty, and not for a signal, works for a dropped answer as
        // well, which changes nothing that could be waited for. It relies on reads being the only
        // tasks in owner_.
        ASSERT_TRUE(palomir::testing::runUntil([&] { return owner_.size() == 0; }));
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::optional<std::string> version_ = "v";
    std::vector<std::int32_t> reported_;
    // Reads run in this scope, which is handed to the history; snapshot calls are awaited by tasks
    // that the tests start in caller_. Cancelling one scope therefore reaches only its own kind of
    // call.
    client::TaskScope owner_;
    client::TaskScope caller_;
    // Declared last and so destroyed first, before the scope, the version and the list of errors
    // that it refers to.
    std::unique_ptr<VersionHistory> history_;
};

TEST_F(VersionHistoryTest, HistoryChangedTellsOnlyOfAHistoryThatDiffersAsAMessage) {
    QSignalSpy told(history_.get(), &VersionHistory::historyChanged);
    struct Step {
        const char* name;
        std::optional<v1::GetHistoryResponse> history;
        bool told;
    };
    const Step steps[] = {
        {"none while none", std::nullopt, false},
        {"an empty history", v1::GetHistoryResponse(), true},
        {"an equal empty one", v1::GetHistoryResponse(), false},
        {"one entry", historyAt(3), true},
        {"an equal copy", historyAt(3), false},
        {"another undo revision", historyAt(2), true},
        {"none again", std::nullopt, true},
        {"none while none again", std::nullopt, false},
    };
    // A running total, as the spy is never cleared. Over the steps it goes 0, 1, 1, 2, 2, 3, 4, 4,
    // so a signal too many or too few shows at the step that caused it.
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        history_->setHistory(step.history);
        expected += step.told ? 1 : 0;
        EXPECT_EQ(told.count(), expected);
        // An absent history and an empty one are different states, so presence is compared first;
        // it also guards the dereference below.
        ASSERT_EQ(history_->history().has_value(), step.history.has_value());
        if (step.history) {
            EXPECT_EQ(history_->history()->undo_revision(), step.history->undo_revision());
        }
    }
}

TEST_F(VersionHistoryTest, AReadAsksForTheOpenVersionAndAnEqualAnswerTellsNothing) {
    QSignalSpy told(history_.get(), &VersionHistory::historyChanged);
    version_.reset();
    history_->loadHistory();
    // The loop is run once so that a request wrongly started would have the chance to be sent
    // before its absence is checked.
    palomir::testing::runPending();
    EXPECT_TRUE(historyRequests(kHistoryGet).empty()) << "nothing is read without an open version";

    version_ = "v";
    // The first round turns no history into historyAt(4) and is told; the second brings the same
    // answer, so the count stays at 1 although a new request was sent.
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        history_->loadHistory();
        const std::optional<std::uint64_t> call = heldHistoryCall(kHistoryGet);
        ASSERT_TRUE(call.has_value());
        v1::GetHistoryRequest request;
        ASSERT_TRUE(request.ParseFromString(historyRequests(kHistoryGet).back()));
        EXPECT_EQ(request.version_id(), "v");
        EXPECT_FALSE(request.include_documents()) << "the drawer lists revisions, not documents";
        answerRead(*call, historyAt(4));
        ASSERT_TRUE(history_->history().has_value());
        EXPECT_EQ(history_->history()->undo_revision(), 4u);
        EXPECT_EQ(told.count(), 1) << "the second, equal answer tells nothing";
    }
    EXPECT_TRUE(reported_.empty());
}

TEST_F(VersionHistoryTest, ARefusedOrCancelledReadIsToldAndKeepsTheHistory) {
    // Set before the spy is attached, so this change is not counted and any signal seen later
    // comes from a failed read.
    history_->setHistory(historyAt(2));
    QSignalSpy told(history_.get(), &VersionHistory::historyChanged);
    struct Case {
        const char* name;
        bool cancelled;
        v1::ErrorCode code;
    };
    const Case cases[] = {
        {"refused", false, v1::ERROR_CODE_NOT_FOUND},
        {"cancelled with the owner's scope", true, v1::ERROR_CODE_CANCELLED},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        reported_.clear();
        history_->loadHistory();
        const std::optional<std::uint64_t> call = heldHistoryCall(kHistoryGet);
        ASSERT_TRUE(call.has_value());
        if (each.cancelled) {
            // The call is never released in this case; ending the scope alone has to produce the
            // cancelled code.
            owner_.cancelAll();
        } else {
            ASSERT_TRUE(fake_.release(*call, true, historyError(each.code)));
        }
        ASSERT_TRUE(palomir::testing::runUntil([&] { return !reported_.empty(); }));
        EXPECT_EQ(reported_, std::vector<std::int32_t>{each.code});
        ASSERT_TRUE(history_->history().has_value());
        EXPECT_EQ(history_->history()->undo_revision(), 2u) << "the history read before stays";
        EXPECT_EQ(told.count(), 0);
        // A cancelled call may still be listed as held for a moment. Waiting until none is left
        // keeps it from being mistaken for the call of a following round.
        ASSERT_TRUE(palomir::testing::runUntil([&] { return fake_.heldCalls().empty(); }));
    }
}

TEST_F(VersionHistoryTest, AnAnswerForAVersionNoLongerOpenIsDropped) {
    QSignalSpy told(history_.get(), &VersionHistory::historyChanged);
    // What is open when the answer comes.
    const std::optional<std::string> openedSince[] = {std::string("w"), std::nullopt};
    for (const std::optional<std::string>& since : openedSince) {
        SCOPED_TRACE(since.value_or("none"));
        version_ = "v";
        history_->loadHistory();
        const std::optional<std::uint64_t> call = heldHistoryCall(kHistoryGet);
        ASSERT_TRUE(call.has_value());
        // Changed after the request went out and before its answer, so the version asked for and
        // the one open at the answer differ. The history starts out absent and must stay so in
        // both rounds.
        version_ = since;
        answerRead(*call, historyAt(4));
        EXPECT_FALSE(history_->history().has_value());
        EXPECT_EQ(told.count(), 0);
        // Dropping a late answer is not a failure, so no error is told.
        EXPECT_TRUE(reported_.empty());
    }
}

TEST_F(VersionHistoryTest, SnapshotCallsThatAreRefusedOrCancelledAreTold) {
    // Each snapshot call started by its caller, and its method.
    struct Call {
        const char* name;
        const char* method;
        // Starts the call on the given history and yields a task without a value, so one loop can
        // drive all the calls. Listing returns snapshots and therefore needs a small coroutine of
        // its own to take them in.
        std::function<client::Task<>(VersionHistory&)> start;
    };
    const Call calls[] = {
        {"listing", kHistoryList,
         [](VersionHistory& history) -> client::Task<> {
             const std::vector<v1::Snapshot> listed = co_await history.listSnapshots();
             EXPECT_TRUE(listed.empty()) << "a failed listing lists nothing";
         }},
        {"making", kHistoryCreate,
         [](VersionHistory& history) { return history.createSnapshot("Before"); }},
        {"deleting", kHistoryDelete,
         [](VersionHistory& history) {
             v1::Snapshot snapshot;
             snapshot.set_snapshot_id("s");
             return history.deleteSnapshot(snapshot);
         }},
    };
    for (const bool cancelled : {false, true}) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.name) + (cancelled ? ", cancelled" : ", refused"));
            reported_.clear();
            bool done = false;
            // The flag is a local of this round, written through a pointer when the task ends; the
            // wait for done below keeps it alive until then.
            caller_.start(palomir::develop::testing::awaitDone(call.start(*history_), &done));
            const std::optional<std::uint64_t> id = heldHistoryCall(call.method);
            ASSERT_TRUE(id.has_value());
            if (cancelled) {
                // Both endings must report exactly one code and still let the awaiting task go on
                // to its end. The scope is used again in the next round, so cancelling must not
                // close it to new tasks.
                caller_.cancelAll();
            } else {
                ASSERT_TRUE(fake_.release(*id, true, historyError(v1::ERROR_CODE_INTERNAL)));
            }
            ASSERT_TRUE(palomir::testing::runUntil([&] { return !reported_.empty(); }));
            EXPECT_EQ(reported_, std::vector<std::int32_t>{cancelled ? v1::ERROR_CODE_CANCELLED
                                                                     : v1::ERROR_CODE_INTERNAL});
            ASSERT_TRUE(palomir::testing::runUntil([&] { return done; }))
                << "the caller's task runs to its end";
            ASSERT_TRUE(palomir::testing::runUntil([&] { return fake_.heldCalls().empty(); }));
        }
    }
}

}  // namespace
}  // namespace palomir::develop
