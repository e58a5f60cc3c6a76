// Presets, LUTs and settings paste of the develop model over the scripted
// host: the requests each operation sends, its fallbacks after a failure, and
// the version each is bound to when it starts.

#include <chrono>
#include <functional>
#include <vector>

#include "develop_edits_fixture.hpp"
#include "palomir/client/settings_clipboard.hpp"

namespace palomir::develop::testing {
namespace {

// Drives preset, LUT, save and paste calls of a develop model against a scripted backend, and
// checks both the requests that leave it and the values its tasks give back. A test scripts its
// answers by method path before it runs the operation; an answer is either given at once or held
// until the test releases it. Held calls let a test open another photo, close a scope or move the
// clock while a request is in flight. The paths below key both the scripts and the recorded
// requests.
inline constexpr const char* kListPresets = "palomir.v1.PresetService/ListPresets";
inline constexpr const char* kApplyPreset = "palomir.v1.PresetService/ApplyPreset";
inline constexpr const char* kSavePreset = "palomir.v1.PresetService/SavePreset";
inline constexpr const char* kListLuts = "palomir.v1.LutService/ListLuts";
inline constexpr const char* kListEncodings = "palomir.v1.LutService/ListLutEncodings";
inline constexpr const char* kImportLut = "palomir.v1.LutService/ImportLut";
inline constexpr const char* kPaste = "palomir.v1.EditService/PasteSettings";

// Fails the call before it returns, so a test using this has nothing to release. The true flag
// marks the payload as an error; the releases of good answers further down pass false there.
FakeBackend::Answer failNow(v1::ErrorCode code) {
    return FakeBackend::Answer(FakeBackend::When::beforeReturn, true, wireError(code));
}

class LooksTest : public DevelopEditsTest {};

TEST_F(LooksTest, ApplyingAPresetNamesOnlyTheVersionOpenWhenCalled) {
    // Held, so that the request is still unanswered when the second photo opens.
    fake_.script(kApplyPreset, held());
    DevelopModel& model = makeModel();
    v1::Preset preset;
    preset.set_preset_id("p1");
    model.looks().apply(preset);
    // Without this, a request still queued would not be counted yet and the zero below would prove
    // nothing.
    settle();
    EXPECT_EQ(count(kApplyPreset), 0u) << "no photo open";
    openAnswered("v", session("main"));
    model.looks().apply(preset);
    // Nothing settles between apply() and this open. If the version were read when the task first
    // runs instead of when apply() is called, the selector below would name "w".
    model.open("w");
    answerOpen(1, session("other"));
    const auto sent = requests<v1::ApplyPresetRequest>(kApplyPreset);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].preset_id(), "p1");
    ASSERT_TRUE(sent[0].selector().has_versions());
    EXPECT_EQ(std::vector<std::string>(sent[0].selector().versions().version_ids().begin(),
                                       sent[0].selector().versions().version_ids().end()),
              std::vector<std::string>{"v"});
    EXPECT_EQ(sent[0].local_policy(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_EQ(sent[0].actor(), v1::ACTOR_USER);
    // By now "w" is open, yet the failure of a call bound to "v" must still reach the model.
    failOldest(kApplyPreset, v1::ERROR_CODE_INTERNAL);
    ASSERT_TRUE(model.failure()) << "the task reports its failure";
}

// One outcome shared by all four calls of the test. An empty error means a normal answer. The
// shows field is kept apart from error because a cancellation has an error and still must not be
// reported.
struct ListCase {
    const char* name;
    std::optional<v1::ErrorCode> error;
    bool shows;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ListFailureTest : public LooksTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFailureTest, ListsFallBackToNothingAndReportAllButACancellation) {
    v1::ListPresetsResponse presets;
    presets.add_presets()->set_preset_id("p1");
    presets.add_presets()->set_preset_id("p2");
    v1::ListLutsResponse luts;
    luts.add_luts()->set_lut_id("l1");
    v1::ListLutEncodingsResponse encodings;
    encodings.add_encodings()->set_id("log");
    encodings.add_encodings()->set_id("srgb");
    const auto& error = GetParam().error;
    fake_.script(kListPresets, error ? failNow(*error) : answerNow(presets));
    fake_.script(kListLuts, error ? failNow(*error) : answerNow(luts));
    fake_.script(kListEncodings, error ? failNow(*error) : answerNow(encodings));
    fake_.script(kSavePreset, error ? failNow(*error) : answerNow(v1::SavePresetResponse()));
    DevelopModel& model = openMain();

    const std::vector<v1::Preset> listed = finish(model.looks().presets());
    const std::vector<v1::Lut> listedLuts = finish(model.looks().luts());
    const std::vector<v1::LutEncoding> listedEncodings = finish(model.looks().lutEncodings());
    const bool saved = finish(model.looks().savePreset("Warm"));
    // One check after all four calls. In the cancelled case it shows that none of them left a
    // failure behind, although each one fell back to nothing.
    EXPECT_EQ(model.failure().has_value(), GetParam().shows);
    if (error) {
        EXPECT_TRUE(listed.empty());
        EXPECT_TRUE(listedLuts.empty());
        EXPECT_TRUE(listedEncodings.empty());
        EXPECT_FALSE(saved);
    } else {
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[1].preset_id(), "p2") << "in the order received";
        EXPECT_EQ(listedLuts.size(), 1u);
        ASSERT_EQ(listedEncodings.size(), 2u);
        EXPECT_TRUE(saved);
    }
    // The request does not depend on the answer, so these checks stand outside the branch. The
    // name comes from the caller and the version from the open photo, while the group stays empty
    // and the selection unset.
    const auto saves = requests<v1::SavePresetRequest>(kSavePreset);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].group(), "");
    EXPECT_EQ(saves[0].name(), "Warm");
    EXPECT_EQ(saves[0].version_id(), "v");
    EXPECT_FALSE(saves[0].has_selection());
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFailureTest,
                         ::testing::Values(ListCase{"Answered", std::nullopt, false},
                                           ListCase{"Failed", v1::ERROR_CODE_INTERNAL, true},
                                           ListCase{"Cancelled", v1::ERROR_CODE_CANCELLED, false}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so a case name must not hold spaces.
                             return std::string(info.param.name);
                         });

TEST_F(LooksTest, SavingWithoutAVersionSendsNothing) {
    // With a good answer ready, a save that was sent after all would give true, so the false below
    // can only come from the missing version.
    fake_.script(kSavePreset, answerNow(v1::SavePresetResponse()));
    DevelopModel& model = makeModel();
    EXPECT_FALSE(finish(model.looks().savePreset("Warm")));
    EXPECT_EQ(count(kSavePreset), 0u);
}

TEST_F(LooksTest, ImportingALutSendsThePlainPathAndGivesAnEmptyLutForNone) {
    // The response has no LUT set, so reading it yields a default message. An engaged optional
    // therefore means that the call succeeded, not that a LUT came back.
    fake_.script(kImportLut, answerNow(v1::ImportLutResponse()));
    DevelopModel& model = makeModel();
    // Encoded, "my looks" becomes "my%20looks" and "50%" becomes "50%25". The request must carry
    // the local path with neither change.
    const QUrl file = QUrl::fromLocalFile("/tmp/my looks/warm 50%.cube");
    ASSERT_TRUE(file.toEncoded().contains("%20")) << "the URL itself is percent-encoded";
    const std::optional<v1::Lut> lut = finish(model.looks().importLUT(file, "log", "srgb"));
    ASSERT_TRUE(lut.has_value());
    EXPECT_EQ(lut->lut_id(), "");
    const auto sent = requests<v1::ImportLutRequest>(kImportLut);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path(), "/tmp/my looks/warm 50%.cube");
    EXPECT_EQ(sent[0].name(), "");
    EXPECT_EQ(sent[0].input_encoding(), "log");
    EXPECT_EQ(sent[0].output_encoding(), "srgb");

    // Replaces the scripted answer for later calls. A failure gives no value at all, unlike the
    // empty LUT above.
    fake_.script(kImportLut, failNow(v1::ERROR_CODE_INVALID_ARGUMENT));
    EXPECT_FALSE(finish(model.looks().importLUT(file, "log", "srgb")).has_value());
    EXPECT_TRUE(model.failure());
}

TEST_F(LooksTest, ASaveAndAnImportGoOnWhenTheCallerStopsWaiting) {
    fake_.script(kSavePreset, held());
    fake_.script(kImportLut, held());
    DevelopModel& model = openMain();
    {
        // The drawer's scope, closed while both calls are under way.
        client::TaskScope drawer;
        std::optional<bool> saved;
        std::optional<std::optional<v1::Lut>> imported;
        drawer.start(awaitInto(model.looks().savePreset("Warm"), &saved));
        drawer.start(awaitInto(
            model.looks().importLUT(QUrl::fromLocalFile("/tmp/a.cube"), "log", "srgb"), &imported));
        // Both calls must have reached the backend before the scope closes; otherwise the test
        // would cover tasks stopped before they sent anything.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return heldCount(kSavePreset) == 1 && heldCount(kImportLut) == 1;
        }));
    }
    // Lets whatever the closing scope set off run first, so that a cancel would already be
    // recorded.
    settle();
    EXPECT_TRUE(fake_.counts().cancels.empty()) << "neither call is cancelled";
    v1::ImportLutResponse answer;
    answer.mutable_lut()->set_lut_id("l1");
    // The answers arrive in the reverse of the order the calls were started, and with no caller
    // waiting. The model must take both without reporting a failure.
    answerOldest(kImportLut, answer);
    answerOldest(kSavePreset, v1::SavePresetResponse());
    EXPECT_FALSE(model.failure());
}

TEST_F(LooksTest, CopyAndPasteGoThroughTheClipboardForTheOpenVersion) {
    fake_.script(kPaste, held());
    client::SettingsClipboard clipboard(host_);
    DevelopModel& model = makeModel();
    // No clipboard is attached yet, so copy and paste must pass without effect.
    model.looks().copySettings();
    model.looks().pasteSettings();
    EXPECT_FALSE(model.looks().canPasteSettings());
    model.services().setClipboard(&clipboard);
    model.looks().copySettings();
    EXPECT_FALSE(clipboard.request()) << "no photo open";
    openAnswered("v", session("main"));
    EXPECT_FALSE(model.looks().canPasteSettings()) << "nothing copied yet";
    model.looks().copySettings();
    ASSERT_TRUE(clipboard.request());
    EXPECT_EQ(clipboard.request()->versionID, "v");

    v1::Settings settings;
    // Copying only leaves a request that names the version. Storing settings is what makes pasting
    // possible, and the test does that itself here. Even settings with no entries count as
    // something to paste.
    clipboard.store(settings, v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_TRUE(model.looks().canPasteSettings());
    model.looks().pasteSettings();
    // As with a preset, the photo changes before anything has settled, so the paste must have
    // taken its version when it was called.
    model.open("w");
    answerOpen(1, session("other"));
    const auto sent = requests<v1::PasteSettingsRequest>(kPaste);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].selector().has_versions());
    EXPECT_EQ(sent[0].selector().versions().version_ids(0), "v")
        << "the version open when the command ran";
    EXPECT_EQ(sent[0].selector().versions().version_ids_size(), 1);
    failOldest(kPaste, v1::ERROR_CODE_INTERNAL);
    EXPECT_TRUE(model.failure());
    // The clipboard is a local of this test while the model is held elsewhere, so the pointer is
    // taken back before the clipboard is destroyed.
    model.services().setClipboard(nullptr);
}

TEST_F(LooksTest, QuittingWaitsForEachLookPasteSaveAndImportSentJustBefore) {
    using namespace std::chrono_literals;
    // One kind of change: send starts it and method is the path whose held call the loop waits
    // for. Only saves and imports use the scope, because they return a task that the caller must
    // start; apply and paste start their own work.
    struct Change {
        const char* name;
        const char* method;
        std::function<void(DevelopModel&, client::TaskScope&)> send;
    };
    const std::vector<Change> changes = {
        {"a look applied", kApplyPreset,
         [](DevelopModel& m, client::TaskScope&) {
             v1::Preset preset;
             preset.set_preset_id("p1");
             m.looks().apply(preset);
         }},
        {"settings pasted", kPaste,
         [](DevelopModel& m, client::TaskScope&) { m.looks().pasteSettings(); }},
        {"a look saved", kSavePreset,
         [](DevelopModel& m, client::TaskScope& drawer) {
             drawer.start(m.looks().savePreset("Warm"));
         }},
        {"a LUT imported", kImportLut,
         [](DevelopModel& m, client::TaskScope& panel) {
             panel.start(m.looks().importLUT(QUrl::fromLocalFile("/tmp/a.cube"), "log", "srgb"));
         }},
    };
    for (const Change& change : changes) fake_.script(change.method, held());
    client::SettingsClipboard clipboard(host_);
    DevelopModel& model = openMain();
    model.services().setClipboard(&clipboard);
    // Gives the paste row something to send.
    clipboard.store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        client::TaskScope view;
        change.send(model, view);
        bool finished = false;
        // Started right after the change, before the loop has run, so the request may not have
        // gone out yet. The change must already count as unfinished, or the wait would end at
        // once.
        scope_.start(awaitDone(model.finishEdits(5s), &finished));
        ASSERT_TRUE(runUntil([&] {
            settle();
            return heldCount(change.method) == 1;
        }));
        // 4 s is inside the 5 s limit, so a wait that has ended here ended too early. The clock
        // does not move again, which leaves 1 s unspent: the later finish comes from the answer
        // and not from the limit.
        clock_.advance(4s);
        settle();
        EXPECT_FALSE(finished) << "the change is in flight";
        fake_.release(oldestHeld(change.method), false, "");
        ASSERT_TRUE(runUntil([&] {
            settle();
            return finished;
        })) << "the answer ends the wait";
        // Back at zero, so the next row's wait depends on its own change alone.
        EXPECT_EQ(model.unfinishedEdits(), 0);
    }
    model.services().setClipboard(nullptr);
}

}  // namespace
}  // namespace palomir::develop::testing
