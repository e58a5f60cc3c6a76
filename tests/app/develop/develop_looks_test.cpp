// The develop looks on their own over the scripted C interface, with a task
// scope and unfinished changes of the test's own: every change counts until
// its answer, a failed one too, and a look applied or settings pasted from
// the call on; the owner's scope ending cancels them and ends their count,
// the cancellation told like any failure; and what needs the open version or
// the clipboard does nothing without it, also when the clipboard goes before
// the paste has run.

#include "palomir/develop/develop_looks.hpp"

#include <gtest/gtest.h>

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/v1/error.pb.h"
#include "task_waits.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

// The same names script the fake backend in SetUp and pick the calls out of its record afterwards.
constexpr const char* kLooksApply = "palomir.v1.PresetService/ApplyPreset";
constexpr const char* kLooksSave = "palomir.v1.PresetService/SavePreset";
constexpr const char* kLooksImport = "palomir.v1.LutService/ImportLut";
constexpr const char* kLooksPaste = "palomir.v1.EditService/PasteSettings";

// A refused call carries a serialized Error as its bytes. The tests compare the code alone, since
// the reporter given to the looks keeps nothing else.
std::string looksError(v1::ErrorCode code) {
    v1::Error error;
    error.set_code(code);
    error.set_message("refused");
    return error.SerializeAsString();
}

// Works on DevelopLooks without a model around it. The test owns what the looks lean on: the
// version and the clipboard, the scope their tasks run in, the count of unfinished changes and the
// list of reported error codes. A second scope, caller_, plays the part of whoever awaits a save
// or an import, so the two lifetimes can be ended apart.
class DevelopLooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* method : {kLooksApply, kLooksSave, kLooksImport, kLooksPaste}) {
            // Calls stay held until a test releases them, which gives it time to look at the count
            // while they are in flight. An empty answer is enough, because protobuf reads no bytes
            // as a message with default values.
            fake_.script(method, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        }
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        clipboard_ = std::make_unique<client::SettingsClipboard>(host_);
        // The version and the clipboard are passed as functions that read the fixture's members
        // when called, so a test can change version_, withClipboard_ or clipboard_ later without
        // building the looks anew.
        looks_ = std::make_unique<DevelopLooks>(
            host_, [this](const client::PalomirError& error) { reported_.push_back(error.code); },
            owner_, unfinished_,
            DevelopLooks::Photo{[this] { return version_; },
                                [this] { return withClipboard_ ? clipboard_.get() : nullptr; }});
    }

    // The order matters. The looks go first, as they hold callbacks into this fixture, and then
    // both scopes end. The pending events run while the clipboard and the host still exist, so
    // cancelled tasks can finish against them. The host closes last.
    void TearDown() override {
        looks_.reset();
        caller_.reset();
        owner_.cancelAll();
        palomir::testing::runPending();
        clipboard_.reset();
        host_->close();
    }

    // The one call of `method` held, once it came.
    std::optional<std::uint64_t> heldCall(const std::string& method) {
        // Expects a single held call, so a test releases one before it sends the same method
        // again. Without a call in time the result is empty and the caller's ASSERT ends the test.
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

    // Covers all calls since the fixture was made. A test that loops takes the number before a
    // round and compares the difference.
    std::size_t sentCount(const std::string& method) {
        std::size_t count = 0;
        for (const FakeBackend::Sent& sent : fake_.sent()) count += sent.method == method ? 1 : 0;
        return count;
    }

    // Is true at once when nothing was counted to begin with, so it proves something only after a
    // check that the count had risen.
    bool noneUnfinished() {
        return palomir::testing::runUntil([&] { return unfinished_.count() == 0; });
    }

    // Each change as the screen sends it; a save or an import is awaited by
    // the caller's own scope, as a drawer or a panel awaits it, and counts
    // once the caller's task runs.
    struct Change {
        const char* name;
        const char* method;
        std::function<void(DevelopLooks&, client::TaskScope&)> send;
        // True where the looks start the task themselves and count within the call. A save or an
        // import hands a task back, and its count begins when that task runs.
        bool countsAtOnce;
    };
    // The two tests that loop over this list rely on its four entries using four different
    // methods, so that heldCall finds one call for each.
    static std::vector<Change> changes() {
        return {
            {"a look applied", kLooksApply,
             [](DevelopLooks& looks, client::TaskScope&) {
                 v1::Preset preset;
                 preset.set_preset_id("p1");
                 looks.apply(preset);
             },
             true},
            {"settings pasted", kLooksPaste,
             [](DevelopLooks& looks, client::TaskScope&) { looks.pasteSettings(); }, true},
            {"a look saved", kLooksSave,
             [](DevelopLooks& looks, client::TaskScope& caller) {
                 // The looks hand back a task here, and the caller's scope has to start it.
                 caller.start(looks.savePreset("Warm"));
             },
             false},
            {"a LUT imported", kLooksImport,
             [](DevelopLooks& looks, client::TaskScope& caller) {
                 caller.start(looks.importLUT(QUrl::fromLocalFile("/tmp/a.cube"), "log", "srgb"));
             },
             false},
        };
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::SettingsClipboard> clipboard_;
    bool withClipboard_ = true;
    // Empty stands for no version open; the looks ask for it through the function given in SetUp.
    std::optional<std::string> version_ = "v";
    std::vector<std::int32_t> reported_;
    // Declared before looks_, as is unfinished_, so both outlive the looks, which were built with
    // them.
    client::TaskScope owner_;
    // Held by pointer so that a test can end the waiting caller by itself and leave owner_
    // running.
    std::unique_ptr<client::TaskScope> caller_ = std::make_unique<client::TaskScope>();
    client::UnfinishedChanges unfinished_;
    std::unique_ptr<DevelopLooks> looks_;
};

TEST_F(DevelopLooksTest, EveryChangeCountsUntilItsAnswerAFailedOneToo) {
    // Without stored settings the paste would end without a call, and its round would wait for one
    // in vain.
    clipboard_->store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    // Makes eight rounds, four changes answered and then refused. Each has to bring the count back
    // to 0, or the next one's check for 1 fails.
    for (const bool fails : {false, true}) {
        for (const Change& change : changes()) {
            SCOPED_TRACE(std::string(change.name) + (fails ? ", refused" : ", answered"));
            reported_.clear();
            change.send(*looks_, *caller_);
            if (change.countsAtOnce) {
                // No event has run since send, so this 1 can come only from the call itself.
                EXPECT_EQ(unfinished_.count(), 1) << "counted at once, before its task has run";
            }
            const std::optional<std::uint64_t> call = heldCall(change.method);
            ASSERT_TRUE(call.has_value());
            // Gives a count that ends too early the chance to show before it is checked again.
            palomir::testing::runPending();
            EXPECT_EQ(unfinished_.count(), 1) << "in flight";
            ASSERT_TRUE(fake_.release(*call, fails,
                                      fails ? looksError(v1::ERROR_CODE_INTERNAL) : std::string()));
            EXPECT_TRUE(noneUnfinished());
            // Read without a further wait: a refusal must have been reported by the time the count
            // is back at 0. An answered change must report nothing.
            EXPECT_EQ(reported_, fails ? std::vector<std::int32_t>{v1::ERROR_CODE_INTERNAL}
                                       : std::vector<std::int32_t>{});
        }
    }
}

TEST_F(DevelopLooksTest, TheOwnersScopeEndingCancelsEveryChangeAndEndsItsCountTellingOfIt) {
    clipboard_->store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    // All four are in flight together here, so the count reaches 4 and the cancellations can be
    // told by number.
    for (const Change& change : changes()) change.send(*looks_, *caller_);
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.name);
        // Waits until the calls have reached the backend. A change whose call had not been sent
        // would have nothing to cancel there, and the four cancels expected below would not come.
        ASSERT_TRUE(heldCall(change.method).has_value());
    }
    // The caller stopping to wait ends nothing: the changes are the owner's.
    caller_.reset();
    // Runs what the end of the caller's scope set off, so a wrongly cancelled call would show in
    // the next two checks.
    palomir::testing::runPending();
    EXPECT_TRUE(fake_.counts().cancels.empty());
    EXPECT_EQ(unfinished_.count(), 4);

    owner_.cancelAll();
    ASSERT_TRUE(palomir::testing::runUntil([&] { return fake_.counts().cancels.size() == 4; }));
    EXPECT_TRUE(noneUnfinished());
    // Reports are awaited separately from the count, so the test does not depend on which of the
    // two comes first.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return reported_.size() == 4; }));
    for (const std::int32_t code : reported_) EXPECT_EQ(code, v1::ERROR_CODE_CANCELLED);
}

TEST_F(DevelopLooksTest, WithoutTheOpenVersionOrTheClipboardNothingIsSentOrCounted) {
    struct Case {
        const char* name;
        bool version;
        bool clipboard;
        // Whether the clipboard already holds settings, as opposed to being there at all.
        bool stored;
        bool canPaste;
        bool copies;
        bool pastes;
    };
    // canPaste needs the version, the clipboard and stored settings. Copying and pasting need the
    // first two, so in the second row pasting is not offered, yet the call is still accepted and
    // ends without sending anything.
    const Case cases[] = {
        {"all there", true, true, true, true, true, true},
        {"nothing copied", true, true, false, false, true, true},
        {"no clipboard", true, false, true, false, false, false},
        {"no version open", false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clipboard for each row, so a copy request from the row before cannot be taken for
        // this row's. The looks see it because they ask for the pointer anew.
        clipboard_ = std::make_unique<client::SettingsClipboard>(host_);
        if (c.stored) clipboard_->store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
        withClipboard_ = c.clipboard;
        version_ = c.version ? std::optional<std::string>("v") : std::nullopt;
        const std::size_t pastesBefore = sentCount(kLooksPaste);
        const std::size_t appliesBefore = sentCount(kLooksApply);
        const std::size_t savesBefore = sentCount(kLooksSave);

        // Asked before copySettings, which changes what the clipboard holds.
        EXPECT_EQ(looks_->canPasteSettings(), c.canPaste);
        looks_->copySettings();
        // Looks at the clipboard itself. In the row without one the object still exists but is
        // kept from the looks, so it must stay without a request.
        EXPECT_EQ(clipboard_->request().has_value(), c.copies);
        if (c.copies) {
            EXPECT_EQ(clipboard_->request()->versionID, "v");
        }
        looks_->pasteSettings();
        EXPECT_EQ(unfinished_.count(), c.pastes ? 1 : 0);
        // The call goes out when settings are stored. In the row with nothing copied the paste was
        // counted above and has to end by itself.
        if (c.pastes && c.stored) {
            const std::optional<std::uint64_t> call = heldCall(kLooksPaste);
            ASSERT_TRUE(call.has_value());
            ASSERT_TRUE(fake_.release(*call, false, ""));
        }
        // Settings never copied paste as nothing, without a call.
        EXPECT_TRUE(noneUnfinished());
        EXPECT_EQ(sentCount(kLooksPaste) - pastesBefore, c.pastes && c.stored ? 1U : 0U);

        // Applying and saving need only the version.
        looks_->apply(v1::Preset());
        std::optional<bool> saved;
        caller_->start(testing::awaitInto(looks_->savePreset("Warm"), &saved));
        // The 1 is the applied look. The save is started but its task has not run, so it does not
        // count yet.
        EXPECT_EQ(unfinished_.count(), c.version ? 1 : 0);
        if (c.version) {
            for (const char* method : {kLooksApply, kLooksSave}) {
                const std::optional<std::uint64_t> call = heldCall(method);
                ASSERT_TRUE(call.has_value()) << method;
                ASSERT_TRUE(fake_.release(*call, false, ""));
            }
        }
        // The save gives its caller an answer in all rows: true once the backend has replied,
        // false when no version is open.
        ASSERT_TRUE(palomir::testing::runUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, c.version);
        EXPECT_TRUE(noneUnfinished());
        EXPECT_EQ(sentCount(kLooksApply) - appliesBefore, c.version ? 1U : 0U);
        EXPECT_EQ(sentCount(kLooksSave) - savesBefore, c.version ? 1U : 0U);
        // Doing nothing for want of a version or a clipboard is no failure, so no error is told.
        EXPECT_TRUE(reported_.empty());
    }
}

TEST_F(DevelopLooksTest, AClipboardGoneBeforeThePasteRunsSendsNothingAndEndsTheChange) {
    // With settings stored, a paste would normally send its call, so the missing call below is due
    // to the clipboard being gone.
    clipboard_->store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    looks_->pasteSettings();
    EXPECT_EQ(unfinished_.count(), 1);
    // The application drops its clipboard before the paste's task has run.
    clipboard_.reset();
    // The count has to end although no answer will come, or the change would stay unfinished for
    // good.
    EXPECT_TRUE(noneUnfinished());
    // Gives a call sent late the time to arrive before the record is checked for none.
    palomir::testing::runPending();
    fake_.drain();
    EXPECT_EQ(sentCount(kLooksPaste), 0U);
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace palomir::develop
