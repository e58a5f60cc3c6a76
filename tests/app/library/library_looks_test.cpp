// The library's looks on their own over a scripted host, with a send, a
// selector and a current photo of the test's own: a look applied and
// settings pasted are handed to `send` and call the backend only when the
// owner runs them, for the photos named when the command was given, their
// failure the owner's to show; the presets are told only when they differ;
// the clipboard is told on every set and copies the given photo, else the
// current one.

#include "palomir/library/library_looks.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_harness.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;

// `held` finds waiting calls by these full method names, so a name that does not match the one
// sent finds no call and the size checks fail.
constexpr const char* kLooksApplyCall = "palomir.v1.PresetService/ApplyPreset";
constexpr const char* kLooksPasteCall = "palomir.v1.EditService/PasteSettings";
constexpr const char* kLooksListCall = "palomir.v1.PresetService/ListPresets";

// Builds a new message on every call, so two presets with the same id and name are equal by
// content without being the same object.
palomir::v1::Preset looksPreset(const std::string& id, const std::string& name) {
    palomir::v1::Preset made;
    made.set_preset_id(id);
    made.set_name(name);
    return made;
}

// Keeps the outcome of a sent task where the test can see it. `sent` is taken by value and so
// lives as long as the coroutine, but `into` is a reference, and its variable must outlive the
// run. It stays empty until the task has finished.
client::Task<> runSent(client::Task<client::Status> sent, std::optional<client::Status>& into) {
    into = co_await std::move(sent);
}

// Stands in for the owner of the looks. Commands arrive in `sent_` as tasks that have not started,
// so a test can decide when, or whether, each one runs. Failures told through the report callback
// are gathered apart from them, in `reported_`.
class LibraryLooksTest : public ::testing::Test {
  protected:
    LibraryLooksTest()
        : looks_(
              harness_.host(),
              [this](client::Task<client::Status> task) { sent_.push_back(std::move(task)); },
              [this](const client::PalomirError& error) { reported_.push_back(error); },
              [this](const std::optional<QString>& only) {
                  // The given photo wins over the scope, and `scope_` is read at the moment of
                  // asking. This lets a test tell a selector made with the command from one made
                  // when the task runs.
                  palomir::v1::AssetSelector selector;
                  selector.mutable_versions()->add_version_ids(only ? only->toStdString()
                                                                    : scope_.toStdString());
                  return selector;
              },
              [this] { return current_; }) {}

    std::vector<std::string> namedBy(const palomir::v1::AssetSelector& selector) {
        return std::vector<std::string>(selector.versions().version_ids().begin(),
                                        selector.versions().version_ids().end());
    }

    ModelHarness harness_;
    client::TaskScope tasks_;
    std::vector<client::Task<client::Status>> sent_;
    std::vector<client::PalomirError> reported_;
    QString scope_ = QStringLiteral("selected");
    std::optional<QString> current_;
    // Declared last because its callbacks reach into the members above: they exist before it is
    // built and are destroyed after it.
    LibraryLooks looks_;
};

TEST_F(LibraryLooksTest, ChangesGoThroughSendForThePhotosNamedWhenGivenTheirFailureUnshown) {
    client::SettingsClipboard clipboard(harness_.host());
    palomir::v1::Settings copied;
    (*copied.mutable_adjustments())["exposure"].set_enabled(true);
    // The policy here is append, while applying a preset is expected to send replace. The pasted
    // request must therefore carry the policy stored with the settings and not a fixed one.
    clipboard.store(copied, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    looks_.setClipboard(&clipboard);
    struct Case {
        const char* name;
        const char* method;
        std::optional<QString> only;
        // Gives the command. Its partner `selectorOf` parses the bytes of the request that
        // results, so one loop can serve two different message types.
        std::function<void(LibraryLooks&, const std::optional<QString>&)> give;
        std::function<palomir::v1::AssetSelector(const std::string&)> selectorOf;
    };
    const auto applied = [](const std::string& bytes) {
        palomir::v1::ApplyPresetRequest request;
        // EXPECT and not ASSERT, as a fatal assertion returns without a value and cannot be used
        // in a function that has to return a selector.
        EXPECT_TRUE(request.ParseFromString(bytes));
        EXPECT_EQ(request.preset_id(), "p1");
        EXPECT_EQ(request.local_policy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
        EXPECT_EQ(request.actor(), palomir::v1::ACTOR_USER);
        return request.selector();
    };
    const auto pasted = [](const std::string& bytes) {
        palomir::v1::PasteSettingsRequest request;
        EXPECT_TRUE(request.ParseFromString(bytes));
        EXPECT_EQ(request.local_policy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
        return request.selector();
    };
    const auto apply = [](LibraryLooks& looks, const std::optional<QString>& only) {
        looks.applyPreset(looksPreset("p1", "Warm"), only);
    };
    const auto paste = [](LibraryLooks& looks, const std::optional<QString>& only) {
        looks.pasteSettings(only);
    };
    const std::vector<Case> cases = {
        {"a look applied to the selection", kLooksApplyCall, std::nullopt, apply, applied},
        {"a look applied to one photo", kLooksApplyCall, QStringLiteral("v3"), apply, applied},
        {"settings pasted onto the selection", kLooksPasteCall, std::nullopt, paste, pasted},
        {"settings pasted onto one photo", kLooksPasteCall, QStringLiteral("v3"), paste, pasted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope_ = QStringLiteral("selected");
        const std::size_t before = harness_.fake().sent().size();
        c.give(looks_, c.only);
        // One command makes one task. The list is emptied in every round, so the count does not
        // grow with the cases.
        ASSERT_EQ(sent_.size(), 1U);
        // The scope changes before the owner runs the change.
        scope_ = QStringLiteral("later");
        harness_.settle();
        EXPECT_EQ(harness_.fake().sent().size(), before) << "nothing leaves before it runs";

        std::optional<client::Status> status;
        // Now the owner runs the change. The task is moved out first, and the emptied entry is
        // then cleared away.
        tasks_.start(runSent(std::move(sent_.front()), status));
        sent_.clear();
        const std::vector<std::uint64_t> held = harness_.held(c.method);
        ASSERT_EQ(held.size(), 1U);
        const palomir::v1::AssetSelector named =
            c.selectorOf(harness_.fake().sent().back().request);
        // Without a photo of its own the command must still name "selected", although the scope
        // has been "later" for a while: the selector is fixed when the command is given.
        EXPECT_EQ(namedBy(named),
                  std::vector<std::string>{c.only ? c.only->toStdString() : "selected"});
        // Ends the waiting call, which lets the task finish and fill `status` with the error.
        harness_.fail(held[0], palomir::v1::ERROR_CODE_REVISION_CONFLICT, "changed meanwhile");
        ASSERT_TRUE(status.has_value());
        ASSERT_FALSE(status->ok());
        EXPECT_EQ(status->error().message, "changed meanwhile");
        EXPECT_TRUE(reported_.empty()) << "shown by the owner's send, not here";
    }
    // `clipboard` is local to this test and is destroyed before `looks_`, so the pointer is taken
    // back here. Pasting then makes no task at all, not even one that fails.
    looks_.setClipboard(nullptr);
    looks_.pasteSettings(std::nullopt);
    EXPECT_TRUE(sent_.empty()) << "nothing to paste without a clipboard";
}

TEST_F(LibraryLooksTest, ThePresetsAreToldOnlyWhenTheyDifferAndAFailedLoadKeepsThem) {
    QSignalSpy told(&looks_, &LibraryLooks::presetsChanged);
    const palomir::v1::Preset warm = looksPreset("1", "Warm");
    const palomir::v1::Preset cold = looksPreset("2", "Cold");
    struct Step {
        const char* name;
        std::vector<palomir::v1::Preset> presets;
        bool told;
    };
    // Each step is compared with the one before it, so their order matters. The total of signals
    // runs 0, 1, 1, 2, 3, 4: order and names count as differences, fresh but equal copies do not.
    const std::vector<Step> steps = {
        {"none at first", {}, false},
        {"two", {warm, cold}, true},
        {"equal copies", {looksPreset("1", "Warm"), looksPreset("2", "Cold")}, false},
        {"another order", {cold, warm}, true},
        {"one renamed", {cold, looksPreset("1", "Warmer")}, true},
        {"one fewer", {cold}, true},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        looks_.setPresets(step.presets);
        expected += step.told ? 1 : 0;
        EXPECT_EQ(told.count(), expected);
        ASSERT_EQ(looks_.presets().size(), step.presets.size());
    }

    // Loading reports its own failure, unlike the changes above, whose failure goes back to the
    // sender. The one preset left by the last step stays, and no signal is sent.
    tasks_.start(looks_.loadPresets());
    harness_.fail(harness_.held(kLooksListCall).at(0), palomir::v1::ERROR_CODE_INTERNAL,
                  "no presets");
    ASSERT_EQ(reported_.size(), 1U);
    EXPECT_EQ(reported_[0].message, "no presets");
    ASSERT_EQ(looks_.presets().size(), 1U);
    EXPECT_EQ(told.count(), expected);
}

TEST_F(LibraryLooksTest, TheClipboardIsToldOnEverySetAndCopiesTheGivenElseTheCurrentPhoto) {
    client::SettingsClipboard clipboard(harness_.host());
    QSignalSpy told(&looks_, &LibraryLooks::clipboardChanged);
    looks_.setClipboard(&clipboard);
    looks_.setClipboard(&clipboard);
    // Setting the same clipboard again is told as well, in contrast to the presets, which are
    // compared first.
    EXPECT_EQ(told.count(), 2);
    // A clipboard being set is not enough: `hasClipboard` is true only once something has been
    // stored in it.
    EXPECT_FALSE(looks_.hasClipboard()) << "nothing copied yet";

    struct Case {
        const char* name;
        std::optional<QString> only;
        std::optional<QString> current;
        std::optional<std::string> asked;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"the current photo", std::nullopt, QStringLiteral("v2"), "v2"},
        {"the given photo before the current one", QStringLiteral("v3"), QStringLiteral("v2"),
         "v3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the request of the round before, which could otherwise pass for this one's.
        clipboard.setRequest(std::nullopt);
        current_ = c.current;
        looks_.copySettings(c.only);
        ASSERT_EQ(clipboard.request().has_value(), c.asked.has_value());
        if (c.asked) {
            EXPECT_EQ(clipboard.request()->versionID, *c.asked);
        }
    }
    // Settings without a single adjustment count as something copied, since it is the storing that
    // matters.
    clipboard.store(palomir::v1::Settings(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_TRUE(looks_.hasClipboard());
    looks_.setClipboard(nullptr);
    // The two sets at the start and this one to null. Neither storing nor asking for a copy added
    // to the count.
    EXPECT_EQ(told.count(), 3);
    EXPECT_FALSE(looks_.hasClipboard());
    clipboard.setRequest(std::nullopt);
    looks_.copySettings(QStringLiteral("v3"));
    EXPECT_FALSE(clipboard.request().has_value()) << "no clipboard to ask";
}

}  // namespace
}  // namespace palomir::library
