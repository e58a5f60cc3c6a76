// The catalog settings model over a scripted C interface: the one reading,
// updates shown at once and saved whole, and the paths of a save.

#include "palomir/client/catalog_settings_model.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using google::protobuf::util::MessageDifferencer;
using palomir::testing::ModelHarness;
using palomir::v1::CatalogSettings;

// Drives a CatalogSettingsModel against a harness that holds its calls until the test answers
// them, so the test decides when and how a reading or a save ends. A new model sends one reading;
// update() changes the shown record through a callback and sends the whole record, and a failed
// save leads to another reading. Answers therefore have to come in that order: kGet, then kSet,
// then kGet again where the save failed. The fixture counts the model's signals, while the tests
// that loop over cases build a harness and a model for each case.
constexpr const char* kGet = "palomir.v1.CatalogService/GetCatalogSettings";
constexpr const char* kSet = "palomir.v1.CatalogService/SetCatalogSettings";

CatalogSettings record(bool addNewFiles, bool writeSidecars, std::uint32_t historySteps) {
    CatalogSettings settings;
    settings.set_add_new_files(addNewFiles);
    settings.set_write_sidecars(writeSidecars);
    settings.set_history_steps(historySteps);
    return settings;
}

// How the backend answers one call: with a failure, a record, or a response
// that carries no record.
struct Reply {
    static Reply failing(int code) { return Reply{code, std::nullopt}; }
    static Reply with(CatalogSettings settings) { return Reply{std::nullopt, std::move(settings)}; }
    static Reply empty() { return Reply{std::nullopt, std::nullopt}; }
    // Looked at first by the answering code: when it is set, `settings` is ignored. With both
    // none, the response goes out with its record unset.
    std::optional<int> failure;
    std::optional<CatalogSettings> settings;
};

// Protobuf messages have no operator==, so the optionals are compared by hand: two nones are
// equal, and one none differs from any record, even one with every field at its default.
bool same(const std::optional<CatalogSettings>& a, const std::optional<CatalogSettings>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || MessageDifferencer::Equals(*a, *b);
}

class CatalogSettingsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = std::make_unique<CatalogSettingsModel>(harness_.host());
        // Connected after the model is made and before the reading is answered, so that the first
        // reading counts as one in shown_.
        QObject::connect(model_.get(), &CatalogSettingsModel::settingsChanged,
                         [this] { ++shown_; });
        QObject::connect(model_.get(), &CatalogSettingsModel::failureChanged,
                         [this] { ++failed_; });
    }

    // Answers the one held call of `method` as `reply` says.
    template <typename Response>
    void reply(const char* method, const Reply& reply) {
        // A failed assertion here leaves only this helper; the calling test goes on.
        const std::vector<std::uint64_t> held = harness_.held(method);
        ASSERT_EQ(held.size(), 1u) << method;
        if (reply.failure) {
            harness_.fail(held.front(), *reply.failure, "refused");
            return;
        }
        Response response;
        if (reply.settings) *response.mutable_settings() = *reply.settings;
        harness_.answer(held.front(), response);
    }

    void read(const Reply& answer) { reply<palomir::v1::GetCatalogSettingsResponse>(kGet, answer); }
    void saved(const Reply& answer) {
        reply<palomir::v1::SetCatalogSettingsResponse>(kSet, answer);
    }

    std::vector<palomir::v1::SetCatalogSettingsRequest> saves() {
        return harness_.requests<palomir::v1::SetCatalogSettingsRequest>(kSet);
    }

    // Declared before the model, so the model is destroyed first, while the harness that gave it
    // its host still exists.
    ModelHarness harness_;
    std::unique_ptr<CatalogSettingsModel> model_;
    int shown_ = 0;
    int failed_ = 0;
};

// One save played from start to end, with the members in the order the test uses them. `sent` is
// the record expected in the request; `settings` and `failure` are what the model holds once the
// last answer is in. `readingAgain` is none where no second reading is expected.
struct SaveCase {
    const char* name;
    Reply reading;
    CatalogSettingsModel::Change change;
    CatalogSettings sent;
    Reply save;
    std::optional<Reply> readingAgain;
    std::optional<CatalogSettings> settings;
    std::optional<int> failure;
};

TEST(CatalogSettingsModelSaves, EachPathOfASaveSettlesSettingsAndFailure) {
    const auto steps = [](std::uint32_t n) {
        return [n](CatalogSettings& settings) { settings.set_history_steps(n); };
    };
    // In the first case 100 steps are read, the update makes them 200 and 200 is sent, but the
    // backend answers 150, and 150 is what stays: the answer replaces the edit. The last two cases
    // tell the two errors apart: the save fails with 700 and the reading after it succeeds or
    // fails with 4, yet 700 remains in both.
    const std::vector<SaveCase> cases = {
        {"the whole record is sent and the backend's answer shown",
         Reply::with(record(true, false, 100)), steps(200), record(true, false, 200),
         Reply::with(record(true, false, 150)), std::nullopt, record(true, false, 150),
         std::nullopt},
        {"answers without a record read as every field at its default", Reply::empty(),
         [](CatalogSettings& settings) { settings.set_add_new_files(true); },
         record(true, false, 0), Reply::empty(), std::nullopt, record(false, false, 0),
         std::nullopt},
        {"a failed save reads the stored values again and keeps its error",
         Reply::with(record(true, true, 100)),
         [](CatalogSettings& settings) { settings.set_write_sidecars(false); },
         record(true, false, 100), Reply::failing(700), Reply::with(record(true, true, 100)),
         record(true, true, 100), 700},
        {"a failed save whose reading fails too shows no settings and the save's error",
         Reply::with(record(false, false, 50)), steps(60), record(false, false, 60),
         Reply::failing(700), Reply::failing(4), std::nullopt, 700},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        CatalogSettingsModel model(harness.host());
        // `response` is passed by value and empty: its type chooses the message to answer with,
        // and the lambda fills its own copy.
        const auto answer = [&](const char* method, const Reply& reply, auto response) {
            const std::vector<std::uint64_t> held = harness.held(method);
            ASSERT_EQ(held.size(), 1u) << method;
            if (reply.failure) {
                harness.fail(held.front(), *reply.failure, "refused");
                return;
            }
            if (reply.settings) *response.mutable_settings() = *reply.settings;
            harness.answer(held.front(), response);
        };
        answer(kGet, c.reading, palomir::v1::GetCatalogSettingsResponse());
        // A copy, because the model's own record changes in update() and the expected edit is
        // built from the earlier one.
        const std::optional<CatalogSettings> before = model.settings();
        ASSERT_TRUE(before.has_value());
        model.update(c.change);
        // Shown before the backend has answered.
        CatalogSettings edited = *before;
        // The same callback runs on the copy, so the expected record needs no second description
        // in the table.
        c.change(edited);
        EXPECT_TRUE(same(model.settings(), edited));
        answer(kSet, c.save, palomir::v1::SetCatalogSettingsResponse());
        if (c.readingAgain)
            answer(kGet, *c.readingAgain, palomir::v1::GetCatalogSettingsResponse());
        const auto sent = harness.requests<palomir::v1::SetCatalogSettingsRequest>(kSet);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].has_settings());
        EXPECT_TRUE(MessageDifferencer::Equals(sent[0].settings(), c.sent));
        EXPECT_TRUE(same(model.settings(), c.settings));
        EXPECT_EQ(model.failure() ? std::optional<int>(model.failure()->code) : std::nullopt,
                  c.failure);
        // The count includes the first reading: 1 after a save that succeeded, 2 after one that
        // failed.
        EXPECT_EQ(harness.requests<palomir::v1::GetCatalogSettingsRequest>(kGet).size(),
                  c.readingAgain ? 2u : 1u);
    }
}

TEST_F(CatalogSettingsModelTest, AnUpdateBeforeTheReadingChangesAndSendsNothing) {
    // The result is dropped on purpose: the reading stays unanswered while update() runs.
    harness_.held(kGet);
    model_->update([](CatalogSettings& settings) { settings.set_history_steps(500); });
    // Gives a wrongly sent save the chance to show up before the list is checked for being empty.
    harness_.settle();
    EXPECT_EQ(model_->settings(), std::nullopt);
    EXPECT_TRUE(saves().empty());
    read(Reply::with(record(true, true, 100)));
    EXPECT_TRUE(same(model_->settings(), record(true, true, 100)));
    // The one signal is the reading's; the update that came too early added none.
    EXPECT_EQ(shown_, 1);
}

TEST_F(CatalogSettingsModelTest, AnEqualUpdateIsStillSentWithoutAnnouncingAChange) {
    read(Reply::with(record(true, false, 100)));
    ASSERT_EQ(shown_, 1);
    // The first update touches nothing and the second writes the 100 already there. Both must be
    // sent although the record stays equal.
    model_->update([](CatalogSettings&) {});
    model_->update([](CatalogSettings& settings) { settings.set_history_steps(100); });
    // Both saves are held before either is answered, so the second one does not wait for the first
    // one's answer.
    const std::vector<std::uint64_t> held = harness_.held(kSet, 2);
    ASSERT_EQ(held.size(), 2u);
    for (const std::uint64_t id : held) {
        palomir::v1::SetCatalogSettingsResponse response;
        *response.mutable_settings() = record(true, false, 100);
        harness_.answer(id, response);
    }
    ASSERT_EQ(saves().size(), 2u);
    for (const auto& request : saves()) {
        EXPECT_TRUE(MessageDifferencer::Equals(request.settings(), record(true, false, 100)));
    }
    // Still the 1 from the reading: neither the updates nor the equal answers may signal.
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(failed_, 0);
}

TEST_F(CatalogSettingsModelTest, ASuccessfulSaveClearsAnEarlierFailure) {
    read(Reply::with(record(false, false, 100)));
    model_->update([](CatalogSettings& settings) { settings.set_add_new_files(true); });
    saved(Reply::failing(700));
    // The failed save has made the model read again. Without this answer there would be no record
    // for the next update to change.
    read(Reply::with(record(false, false, 100)));
    ASSERT_TRUE(model_->failure().has_value());
    EXPECT_EQ(model_->failure()->code, 700);
    EXPECT_EQ(model_->failure()->message, "refused");
    model_->update([](CatalogSettings& settings) { settings.set_history_steps(120); });
    saved(Reply::with(record(false, false, 120)));
    EXPECT_EQ(model_->failure(), std::nullopt);
    EXPECT_TRUE(same(model_->settings(), record(false, false, 120)));
    // One signal when the 700 was set and one when the later save cleared it.
    EXPECT_EQ(failed_, 2);
}

TEST_F(CatalogSettingsModelTest, UnreadableSettingsStayNoneAndUpdatesDoNothing) {
    // Two ways to end without settings: the first reading fails, or a save fails and then the
    // reading after it fails too.
    for (const bool firstReading : {true, false}) {
        SCOPED_TRACE(firstReading ? "the first reading failed" : "a failed save's reading failed");
        ModelHarness harness;
        CatalogSettingsModel model(harness.host());
        const auto fail = [&](const char* method, int code) {
            const std::vector<std::uint64_t> held = harness.held(method);
            ASSERT_EQ(held.size(), 1u);
            harness.fail(held.front(), code, "refused");
        };
        if (firstReading) {
            fail(kGet, 4);
        } else {
            palomir::v1::GetCatalogSettingsResponse response;
            *response.mutable_settings() = record(true, true, 100);
            harness.answer(harness.held(kGet).front(), response);
            model.update([](CatalogSettings& settings) { settings.set_history_steps(60); });
            fail(kSet, 700);
            fail(kGet, 4);
        }
        ASSERT_EQ(model.settings(), std::nullopt);
        // 0 when the first reading failed, 1 when a save was already sent, so the check below
        // compares with this count rather than with zero.
        const int sentBefore =
            static_cast<int>(harness.requests<palomir::v1::SetCatalogSettingsRequest>(kSet).size());
        model.update([](CatalogSettings& settings) { settings.set_history_steps(70); });
        harness.settle();
        EXPECT_EQ(model.settings(), std::nullopt);
        EXPECT_EQ(
            static_cast<int>(harness.requests<palomir::v1::SetCatalogSettingsRequest>(kSet).size()),
            sentBefore);
        ASSERT_TRUE(model.failure().has_value());
        // The update that did nothing leaves the earlier error in place: 4 from the first reading,
        // or 700 from the save, not the 4 of the reading that followed it.
        EXPECT_EQ(model.failure()->code, firstReading ? 4 : 700);
        // The screen sets the failure back to none.
        model.setFailure(std::nullopt);
        EXPECT_EQ(model.failure(), std::nullopt);
    }
}

// The flag turns true only after the task has run to its end, so a test can check in between that
// it is still waiting. `done` has to stay valid until then.
Task<> awaitDone(Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

TEST_F(CatalogSettingsModelTest, FinishingWaitsForASaveSentJustBeforeButNoLongerThanItsBound) {
    using namespace std::chrono_literals;
    // Time moves only through advance(), so the five-second bound is tested without waiting for
    // it.
    VirtualClock clock;
    TaskScope scope;
    read(Reply::with(record(true, false, 100)));
    model_->update([](CatalogSettings& settings) { settings.set_add_new_files(false); });
    bool finished = false;
    scope.start(awaitDone(model_->finishChanges(clock, 5s), &finished));
    // Lets the started task reach its wait before the clock moves.
    harness_.settle();
    clock.advance(4s);
    harness_.settle();
    EXPECT_FALSE(finished) << "the save is in flight";
    saved(Reply::with(record(false, false, 100)));
    EXPECT_TRUE(finished) << "the answer ends the wait";

    model_->update([](CatalogSettings& settings) { settings.set_history_steps(20); });
    bool bounded = false;
    scope.start(awaitDone(model_->finishChanges(clock, 5s), &bounded));
    harness_.settle();
    // The bound counts from the second call, made when the clock stood at 4 s: this step brings it
    // to 8.9 s, and the next 100 ms reach the end at 9 s.
    clock.advance(4900ms);
    harness_.settle();
    EXPECT_FALSE(bounded);
    clock.advance(100ms);
    harness_.settle();
    EXPECT_TRUE(bounded);
    // The wait ended at its bound, not through an answer, so the save still counts as unfinished.
    EXPECT_EQ(model_->unfinishedChanges(), 1);
}

}  // namespace
}  // namespace palomir::client
