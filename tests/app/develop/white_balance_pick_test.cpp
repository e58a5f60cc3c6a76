// The white-balance eyedropper on its own over the scripted C interface and
// plain callbacks for the photo: picking starts in the edit tool and each
// start or end is told once; a tap ends picking and samples the open session
// there, and the answer commits a custom white balance only while the
// version of the tap is still open; a refused or cancelled pick is told and
// commits nothing, and without a session a tap only ends picking.

#include "palomir/develop/white_balance_pick.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "sent_requests.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

constexpr const char* kWhiteBalancePickCall = "palomir.v1.RenderService/PickWhiteBalance";

// Stands in for the photo with plain members: the callbacks read the session and version from them
// and write down what the picker tells. A pick stays held at the backend until released, so the
// version can change between tap and answer.
class WhiteBalancePickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_.script(kWhiteBalancePickCall,
                     FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        // picksChanged asks the picker for its current value, so the value has to be updated
        // before the callback runs; otherwise a start would be recorded as "stops". The session
        // and version are read at each call and follow later assignments.
        pick_ = std::make_unique<WhiteBalancePick>(
            host_, [this](const client::PalomirError& error) { reported_.push_back(error.code); },
            owner_,
            WhiteBalancePick::Photo{
                .session = [this] { return session_; },
                .versionID = [this] { return version_; },
                .selectEditTool = [this] { told_.emplace_back("edit tool"); },
                .picksChanged =
                    [this] { told_.emplace_back(pick_->picksWhiteBalance() ? "picks" : "stops"); },
                .commit =
                    [this](std::vector<v1::Operation> operations) {
                        // Each commit is kept as its own list, so the tests can tell one edit of
                        // three operations from three edits of one.
                        committed_.push_back(std::move(operations));
                    }});
    }

    void TearDown() override {
        // Pending picks are cancelled and run to their end while the picker still exists, because
        // their tasks report through callbacks bound to this fixture. The picker goes next and the
        // host is closed last.
        owner_.cancelAll();
        palomir::testing::runPending();
        pick_.reset();
        host_->close();
    }

    // The one pick held, once it came.
    std::optional<std::uint64_t> heldPick() {
        std::vector<std::uint64_t> held;
        if (!palomir::testing::runUntil([&] {
                held = fake_.heldCalls(kWhiteBalancePickCall);
                return !held.empty();
            })) {
            return std::nullopt;
        }
        // More than one held pick fails the test, though the first is still returned so that the
        // rest can run.
        EXPECT_EQ(held.size(), 1U);
        return held.front();
    }

    std::vector<v1::PickWhiteBalanceRequest> sentPicks() {
        return palomir::testing::sentRequests<v1::PickWhiteBalanceRequest>(fake_,
                                                                           kWhiteBalancePickCall);
    }

    static std::string pickedBytes(double temperature, double tint) {
        v1::PickWhiteBalanceResponse picked;
        picked.set_temperature_k(temperature);
        picked.set_tint(tint);
        return picked.SerializeAsString();
    }

    // Runs until every pick's task has ended.
    void settlePick() {
        // The backend is drained on every poll until the owner's scope holds no task. With no pick
        // under way the scope is already empty, so this also serves tests that expect none.
        EXPECT_TRUE(palomir::testing::runUntil([&] {
            fake_.drain();
            return owner_.size() == 0;
        }));
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::optional<std::string> session_ = "main";
    std::optional<std::string> version_ = "v";
    // Tool changes and picking changes go into the same list, which is what makes their order
    // relative to each other visible.
    std::vector<std::string> told_;
    std::vector<std::int32_t> reported_;
    std::vector<std::vector<v1::Operation>> committed_;
    client::TaskScope owner_;
    std::unique_ptr<WhiteBalancePick> pick_;
};

TEST_F(WhiteBalancePickTest, PickingStartsInTheEditToolAndEachStartOrEndIsToldOnce) {
    pick_->togglePicksWhiteBalance();
    EXPECT_TRUE(pick_->picksWhiteBalance());
    EXPECT_EQ(told_, (std::vector<std::string>{"edit tool", "picks"}))
        << "the edit tool is on before picking is told";
    // Picking is already on, so neither the tool callback nor the change callback may run again;
    // the list stays at its two entries.
    pick_->setPicksWhiteBalance(true);
    EXPECT_EQ(told_.size(), 2U) << "the same value again tells nothing";
    told_.clear();
    pick_->togglePicksWhiteBalance();
    EXPECT_FALSE(pick_->picksWhiteBalance());
    EXPECT_EQ(told_, std::vector<std::string>{"stops"}) << "ending keeps the tool";
    pick_->setPicksWhiteBalance(false);
    EXPECT_EQ(told_.size(), 1U);
    EXPECT_TRUE(fake_.sent().empty()) << "starting and ending ask the backend nothing";
}

TEST_F(WhiteBalancePickTest, ATapEndsPickingAndTheAnswerCommitsOnlyToTheVersionOfTheTap) {
    struct Case {
        const char* name;
        // What is open when the answer arrives; the tap itself is made with "v" in every case.
        std::optional<std::string> versionAtAnswer;
        bool commits;
    };
    const Case cases[] = {
        {"the same version", "v", true},
        {"another version", "w", false},
        {"no version", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        version_ = "v";
        committed_.clear();
        pick_->setPicksWhiteBalance(true);
        pick_->pickWhiteBalance(0.25, 0.75);
        // Checked before any answer has been released, so picking ends with the tap and does not
        // wait for the backend.
        EXPECT_FALSE(pick_->picksWhiteBalance()) << "one tap picks once";
        const std::optional<std::uint64_t> call = heldPick();
        ASSERT_TRUE(call.has_value());
        const v1::PickWhiteBalanceRequest sent = sentPicks().back();
        EXPECT_EQ(sent.session_id(), "main");
        EXPECT_EQ(sent.point().x(), 0.25);
        EXPECT_EQ(sent.point().y(), 0.75);

        // Set between request and answer. With "w" or no version the sampled values belong to a
        // photo version that is no longer open, and committing them would edit the wrong one.
        version_ = c.versionAtAnswer;
        ASSERT_TRUE(fake_.release(*call, false, pickedBytes(5600, 12)));
        settlePick();
        // An answer that is dropped because the version changed is not told as an error.
        EXPECT_TRUE(reported_.empty());
        if (!c.commits) {
            EXPECT_TRUE(committed_.empty());
            continue;
        }
        ASSERT_EQ(committed_.size(), 1U) << "the three values as one edit";
        const std::vector<v1::Operation>& operations = committed_.front();
        // The order is fixed as mode, temperature, tint. The answer of 5600 and 12 therefore gives
        // mode "custom", temperature_k 5600 and tint 12, all for the adjustment white_balance and
        // all in one commit.
        ASSERT_EQ(operations.size(), 3U);
        for (const v1::Operation& operation : operations) {
            EXPECT_EQ(operation.set_parameter().adjustment(), "white_balance");
        }
        EXPECT_EQ(operations[0].set_parameter().parameter(), "mode");
        EXPECT_EQ(operations[0].set_parameter().value().enumeration(), "custom");
        EXPECT_EQ(operations[1].set_parameter().parameter(), "temperature_k");
        EXPECT_EQ(operations[1].set_parameter().value().number(), 5600);
        EXPECT_EQ(operations[2].set_parameter().parameter(), "tint");
        EXPECT_EQ(operations[2].set_parameter().value().number(), 12);
    }
}

TEST_F(WhiteBalancePickTest, ARefusedOrCancelledPickIsToldAndCommitsNothing) {
    v1::Error refusal;
    refusal.set_code(v1::ERROR_CODE_INTERNAL);
    refusal.set_message("no sample");
    // Picking was never switched on here: the call samples all the same, as it depends on the
    // session and not on the picking state.
    pick_->pickWhiteBalance(0.5, 0.5);
    std::optional<std::uint64_t> call = heldPick();
    ASSERT_TRUE(call.has_value());
    ASSERT_TRUE(fake_.release(*call, true, refusal.SerializeAsString()));
    settlePick();
    EXPECT_EQ(reported_, std::vector<std::int32_t>{v1::ERROR_CODE_INTERNAL});
    EXPECT_TRUE(committed_.empty());

    // The owner's scope ending cancels a pick in flight.
    reported_.clear();
    pick_->pickWhiteBalance(0.5, 0.5);
    call = heldPick();
    ASSERT_TRUE(call.has_value());
    owner_.cancelAll();
    ASSERT_TRUE(palomir::testing::runUntil([&] { return !reported_.empty(); }));
    // The backend must be told to cancel this very call. The refused pick was answered before and
    // so does not appear in the list.
    EXPECT_EQ(fake_.counts().cancels, std::vector<std::uint64_t>{*call});
    EXPECT_EQ(reported_, std::vector<std::int32_t>{v1::ERROR_CODE_CANCELLED});
    EXPECT_TRUE(committed_.empty());
}

TEST_F(WhiteBalancePickTest, WithoutASessionATapOnlyEndsPicking) {
    session_ = std::nullopt;
    pick_->setPicksWhiteBalance(true);
    // Starting has already recorded "edit tool" and "picks"; clearing them leaves only what the
    // tap tells.
    told_.clear();
    pick_->pickWhiteBalance(0.5, 0.5);
    EXPECT_FALSE(pick_->picksWhiteBalance());
    EXPECT_EQ(told_, std::vector<std::string>{"stops"});
    settlePick();
    // No session means no request at all, and the missing session is not told as an error either.
    EXPECT_TRUE(sentPicks().empty());
    EXPECT_TRUE(committed_.empty());
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace palomir::develop
