// The settings clipboard over a scripted C interface: what fetch and paste
// send and hand back, what store and request announce.

#include "palomir/client/settings_clipboard.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using google::protobuf::util::MessageDifferencer;
using palomir::testing::ModelHarness;
using palomir::testing::runUntil;

// Exercises SettingsClipboard against a ModelHarness that holds each call until the test answers
// or fails it. A test starts a paste or fetch through a small coroutine that stores the outcome in
// an optional, takes the held call's id, answers it, and waits for the optional to fill. Counters
// fed by the two change signals show what was announced, and the requests recorded by the harness
// show what was sent. Holding the calls lets a test change the clipboard while a paste is still
// under way.
constexpr const char* kCopy = "palomir.v1.EditService/CopySettings";
constexpr const char* kPaste = "palomir.v1.EditService/PasteSettings";

// Builds settings with one enabled adjustment. Two results are equal exactly when their stops are,
// so a test can tell stored contents apart by that one number.
palomir::v1::Settings exposure(double stops) {
    palomir::v1::Settings settings;
    palomir::v1::AdjustmentState& state = (*settings.mutable_adjustments())["exposure"];
    state.set_version(1);
    state.set_enabled(true);
    (*state.mutable_parameters())["exposure_ev"].set_number(stops);
    return settings;
}

// Selects versions by id. With no ids the versions part is left unset, since only the loop touches
// it.
palomir::v1::AssetSelector versions(const std::vector<std::string>& ids) {
    palomir::v1::AssetSelector selector;
    for (const std::string& id : ids) selector.mutable_versions()->add_version_ids(id);
    return selector;
}

// Awaits a paste that is already made and keeps its Status. The task is moved in, so the coroutine
// owns it while the call is held.
Task<> runPaste(Task<Status> paste, std::optional<Status>* out) {
    Status status = co_await std::move(paste);
    out->emplace(std::move(status));
}

// Does the same for a fetch. The whole Result is kept, so a test can look at the response or at
// the error.
Task<> runFetch(Task<Result<palomir::v1::CopySettingsResponse>> fetch,
                std::optional<Result<palomir::v1::CopySettingsResponse>>* out) {
    Result<palomir::v1::CopySettingsResponse> result = co_await std::move(fetch);
    out->emplace(std::move(result));
}

// Members are declared in the order they depend on each other: the clipboard is built from the
// harness's host, and the scope that runs the pastes comes last.
class SettingsClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Signals are counted from here on. The tests compare the counters with totals, so an
        // announcement too many fails just like a missing one.
        QObject::connect(&clipboard_, &SettingsClipboard::contentsChanged, [this] { ++contents_; });
        QObject::connect(&clipboard_, &SettingsClipboard::requestChanged, [this] { ++requests_; });
    }

    // Starts a paste of the clipboard onto `selector`; its call is held.
    std::optional<Status>* startPaste(const palomir::v1::AssetSelector& selector) {
        // The coroutine writes through a pointer to this element. A deque keeps its elements in
        // place when it grows at the end, so earlier pointers stay valid when a test starts
        // several pastes; a vector could move them.
        pastes_.emplace_back();
        scope_.start(runPaste(clipboard_.paste(selector), &pastes_.back()));
        return &pastes_.back();
    }

    ModelHarness harness_;
    SettingsClipboard clipboard_{harness_.host()};
    int contents_ = 0;
    int requests_ = 0;
    std::deque<std::optional<Status>> pastes_;
    // Last, so it is destroyed first, before the results its tasks write to and the clipboard they
    // use.
    TaskScope scope_;
};

// Pasting from an empty clipboard is a success that does nothing, not an error. The policy has a
// value even then, REPLACE, while the request is absent.
TEST_F(SettingsClipboardTest, StartsEmptyAndPastesNothingWithoutACall) {
    EXPECT_FALSE(clipboard_.hasSettings());
    EXPECT_EQ(clipboard_.localPolicy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_EQ(clipboard_.request(), std::nullopt);
    std::optional<Status>* pasted = startPaste(versions({"1"}));
    ASSERT_TRUE(runUntil([&] { return pasted->has_value(); }));
    EXPECT_TRUE(pasted->value().ok());
    harness_.settle();
    EXPECT_TRUE(harness_.requests<palomir::v1::PasteSettingsRequest>(kPaste).empty());
}

TEST_F(SettingsClipboardTest, AStoreAnnouncesOnlyAChangeOfSettingsOrPolicy) {
    struct Store {
        double stops;
        palomir::v1::LocalAdjustmentsPolicy policy;
        // The total number of announcements after this store, not the number it adds.
        int announced;
    };
    // The first store fills the empty clipboard and counts 1, and its repeat adds nothing. Then
    // the policy alone changes (2), the stops alone (3), and both together (4), which is still one
    // announcement. The last repeat stays at 4.
    const std::vector<Store> stores = {
        {0.5, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE, 1},
        {0.5, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE, 1},
        {0.5, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND, 2},
        {1.0, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND, 3},
        {-1.0, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE, 4},
        {-1.0, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE, 4},
    };
    for (const Store& store : stores) {
        clipboard_.store(exposure(store.stops), store.policy);
        EXPECT_EQ(contents_, store.announced) << store.stops;
        ASSERT_TRUE(clipboard_.hasSettings());
        EXPECT_TRUE(MessageDifferencer::Equals(*clipboard_.settings(), exposure(store.stops)));
        EXPECT_EQ(clipboard_.localPolicy(), store.policy);
    }
}

// Unlike store, setRequest does not compare with the old value. Asking twice for "7" must be heard
// twice, and so must clearing a request that is already cleared. Requests do not touch the
// contents counter.
TEST_F(SettingsClipboardTest, EveryWriteOfTheRequestIsAnnouncedAlsoOfAnEqualOne) {
    clipboard_.setRequest(SettingsClipboard::Request("7"));
    clipboard_.setRequest(SettingsClipboard::Request("7"));
    EXPECT_EQ(requests_, 2);
    EXPECT_EQ(clipboard_.request(), SettingsClipboard::Request("7"));
    clipboard_.setRequest(std::nullopt);
    clipboard_.setRequest(std::nullopt);
    EXPECT_EQ(requests_, 4);
    EXPECT_EQ(contents_, 0);
}

TEST_F(SettingsClipboardTest, APasteSendsWhatWasHeldWhenItStartedAndKeepsIt) {
    clipboard_.store(exposure(0.5), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    palomir::v1::AssetSelector selector = versions({"2", "3"});
    std::optional<Status>* first = startPaste(selector);
    std::vector<std::uint64_t> held = harness_.held(kPaste);
    // An answered call no longer counts as held, so this list has one entry for the paste just
    // started. The loop below relies on that too.
    ASSERT_EQ(held.size(), 1u);
    // A store while the call runs changes nothing that was sent.
    clipboard_.store(exposure(2.0), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    palomir::v1::PasteSettingsResponse response;
    response.set_job_id("12");
    harness_.answer(held.front(), response);
    ASSERT_TRUE(runUntil([&] { return first->has_value(); }));
    EXPECT_TRUE(first->value().ok());

    // Twice more with the same contents: two requests alike.
    for (int n = 0; n < 2; ++n) {
        std::optional<Status>* again = startPaste(selector);
        held = harness_.held(kPaste);
        ASSERT_EQ(held.size(), 1u);
        harness_.answer(held.front(), response);
        ASSERT_TRUE(runUntil([&] { return again->has_value(); }));
        EXPECT_TRUE(again->value().ok());
    }
    const auto requests = harness_.requests<palomir::v1::PasteSettingsRequest>(kPaste);
    ASSERT_EQ(requests.size(), 3u);
    struct Sent {
        double stops;
        palomir::v1::LocalAdjustmentsPolicy policy;
    };
    // The first paste was started with 0.5 and APPEND, before the store of 2.0 and REPLACE, and
    // must have gone out with the old pair although it was answered later. The two repeats carry
    // the new pair.
    const Sent expected[] = {{0.5, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND},
                             {2.0, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE},
                             {2.0, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(
            MessageDifferencer::Equals(requests[i].settings(), exposure(expected[i].stops)));
        EXPECT_EQ(requests[i].local_policy(), expected[i].policy);
        EXPECT_TRUE(MessageDifferencer::Equals(requests[i].selector(), selector));
        EXPECT_EQ(requests[i].actor(), palomir::v1::ACTOR_USER);
    }
    // Pasting does not use the contents up, which is what made the repeated pastes possible.
    EXPECT_TRUE(clipboard_.hasSettings());
}

// The code and message given to the call come out of paste unchanged. Settings, policy and request
// stay as they were, so the user's contents are still there for another try.
TEST_F(SettingsClipboardTest, AFailedPasteHandsItsErrorOnAndChangesNothing) {
    clipboard_.store(exposure(0.5), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    clipboard_.setRequest(SettingsClipboard::Request("4"));
    // The store and the request above have already been announced, so the test compares with the
    // counts at this point and not with zero.
    const int contents = contents_;
    const int requests = requests_;
    std::optional<Status>* pasted = startPaste(versions({"2"}));
    const std::vector<std::uint64_t> held = harness_.held(kPaste);
    ASSERT_EQ(held.size(), 1u);
    harness_.fail(held.front(), 1, "the settings hold nothing");
    ASSERT_TRUE(runUntil([&] { return pasted->has_value(); }));
    ASSERT_FALSE(pasted->value().ok());
    EXPECT_EQ(pasted->value().error(), PalomirError(1, "the settings hold nothing"));
    EXPECT_TRUE(MessageDifferencer::Equals(*clipboard_.settings(), exposure(0.5)));
    EXPECT_EQ(clipboard_.localPolicy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    EXPECT_EQ(clipboard_.request(), SettingsClipboard::Request("4"));
    EXPECT_EQ(contents_, contents);
    EXPECT_EQ(requests_, requests);
}

// A fetch gives its result to the caller and leaves the clipboard alone. Putting the settings on
// the clipboard takes a separate store, so an answer does not replace the contents by itself.
TEST_F(SettingsClipboardTest, AFetchAsksForTheChangedSettingsAndTouchesNothingEitherWay) {
    clipboard_.setRequest(SettingsClipboard::Request("9"));
    const int requests = requests_;
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "answered" : "failed");
        std::optional<Result<palomir::v1::CopySettingsResponse>> fetched;
        scope_.start(runFetch(
            clipboard_.fetch("9", {"white_balance", "exposure", "local_adjustments"}), &fetched));
        const std::vector<std::uint64_t> held = harness_.held(kCopy);
        ASSERT_EQ(held.size(), 1u);
        palomir::v1::CopySettingsResponse response;
        *response.mutable_settings() = exposure(1.5);
        // A field outside the settings, so that comparing whole messages shows the response is
        // passed on complete and not cut down to its settings.
        response.add_photo_specific_local_adjustments("mask-1");
        if (succeeds) {
            harness_.answer(held.front(), response);
        } else {
            harness_.fail(held.front(), 200, "no such version");
        }
        ASSERT_TRUE(runUntil([&] { return fetched.has_value(); }));
        if (succeeds) {
            ASSERT_TRUE(fetched->ok());
            EXPECT_TRUE(MessageDifferencer::Equals(fetched->value(), response));
        } else {
            ASSERT_FALSE(fetched->ok());
            EXPECT_EQ(fetched->error().code, 200);
        }
        // Checked after the answered round as well as the failed one: the clipboard is still
        // empty, and the earlier request "9" is neither cleared nor announced again.
        EXPECT_FALSE(clipboard_.hasSettings());
        EXPECT_EQ(clipboard_.request(), SettingsClipboard::Request("9"));
        EXPECT_EQ(contents_, 0);
        EXPECT_EQ(requests_, requests);
    }
    const auto sent = harness_.requests<palomir::v1::CopySettingsRequest>(kCopy);
    // One call from each round; the failed one was not repeated.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].version_id(), "9");
    // The adjustment names go out in the order given. The repeated field is copied into a vector
    // for the comparison, and the extra parentheses keep the commas in the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(std::vector<std::string>(sent[0].selection().adjustments().begin(),
                                       sent[0].selection().adjustments().end()),
              (std::vector<std::string>{"white_balance", "exposure", "local_adjustments"}));
    EXPECT_TRUE(sent[0].changed_only());
}

}  // namespace
}  // namespace palomir::client
