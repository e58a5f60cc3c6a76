// The mask edits on their own, over a plain document and live drafts of the
// test's own: every property tells of a change and of nothing else, the
// setters the renderer must follow say whether they changed, and a new
// selected part puts what a drag does back to editing; a mask's value set
// while dragging goes to its live draft, a value set at once edits the
// document (0 removes the entry), and an unknown mask is left alone.

#include "palomir/develop/mask_editing.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/develop/live_drafts.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

class MaskEditingTest : public ::testing::Test {
  protected:
    MaskEditingTest()
        : masks_(
              nullptr, {},
              MaskEditing::Photo{
                  .edits =
                      DocumentEdits{
                          .document = [this]() -> const std::optional<v1::EditDocument>& {
                              // Hands out a reference to the fixture's document, so each read sees
                              // what `show` last wrote.
                              return document_;
                          },
                          .show = [this](v1::EditDocument shown) { document_ = std::move(shown); },
                          .commit =
                              [this](std::vector<v1::Operation> operations) {
                                  // Committing only counts and records; it applies nothing to
                                  // `document_`. A new value found there after an edit can
                                  // therefore only have come through `show`.
                                  ++commits_;
                                  // Each commit replaces the batch before it, so `committed_`
                                  // tells what was sent last and `commits_` how often.
                                  committed_ = std::move(operations);
                              },
                          .sendDraft = [this] { ++draftsSent_; },
                          .commitDrafts = [this] { ++draftCommits_; }},
                  .drafts = &drafts_,
                  .selectMaskID = [](const std::optional<std::string>&) {},
                  .showFlash = [](const std::optional<SelectionFlash>&) {},
                  .setDraftMasks = [](const std::map<std::string, v1::LocalAdjustment>&) {},
                  .refreshMaskDisplay = [] {},
                  .session = [] { return std::optional<std::string>(); },
                  .aiModels = [] { return static_cast<client::ModelsModel*>(nullptr); },
                  .mapPoints = {},
                  .clock = nullptr,
                  .scope = &scope_}) {}

    // Starts as an empty document rather than as none, since the tests add masks through
    // `document_->` without a check.
    std::optional<v1::EditDocument> document_ = v1::EditDocument();
    int commits_ = 0;
    std::vector<v1::Operation> committed_;
    int draftsSent_ = 0;
    int draftCommits_ = 0;
    LiveDrafts drafts_;
    client::TaskScope scope_;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // document, drafts and scope that `masks_` points to exist before it and outlive it.
    MaskEditing masks_;
};

// All steps run on the same object, so their order matters: a "same" step tells of nothing only
// because the step before it already set that value.
TEST_F(MaskEditingTest, EveryPropertyTellsOnlyOfAChangeAndTheRendererSettersSaySo) {
    QSignalSpy told(&masks_, &MaskEditing::masksChanged);
    v1::MaskImage image;
    image.set_image_id("i");
    // One set; `changed` is what a setter that says so answers (none for
    // the others).
    struct Step {
        const char* name;
        // An empty answer means that the setter reports nothing, which is different from a setter
        // that answers false.
        std::function<std::optional<bool>(MaskEditing&)> set;
        // How many signals this step alone adds, not the total so far.
        int told;
    };
    // Adapts a setter without an answer to the signature the table needs; the empty result makes
    // the loop skip the check of the answer.
    const auto quiet = [](auto set) {
        return [set](MaskEditing& masks) -> std::optional<bool> {
            set(masks);
            return std::nullopt;
        };
    };
    // Selecting part 0 during an erasing drag tells twice, as the action goes back to editing too.
    // Selecting part 1 later tells once, because the action is already `edit`. The whole table
    // adds up to 14 signals.
    const std::vector<Step> steps = {
        {"settled parts", quiet([](MaskEditing& m) {
             m.setSettledParts({{"a", 1}});
         }),
         1},
        {"the same settled parts", quiet([](MaskEditing& m) {
             m.setSettledParts({{"a", 1}});
         }),
         0},
        {"a mask selected", [](MaskEditing& m) { return m.setSelectedMaskID("a"); }, 1},
        {"the same mask", [](MaskEditing& m) { return m.setSelectedMaskID("a"); }, 0},
        {"a drag that erases", quiet([](MaskEditing& m) { m.setPartAction(PartAction::erase); }),
         1},
        {"a part selected, the drag back to editing",
         quiet([](MaskEditing& m) { m.setSelectedPartIndex(0); }), 2},
        {"the same part", quiet([](MaskEditing& m) { m.setSelectedPartIndex(0); }), 0},
        {"another part while editing", quiet([](MaskEditing& m) { m.setSelectedPartIndex(1); }), 1},
        {"the brush previewed", quiet([](MaskEditing& m) { m.setPreviewsBrush(true); }), 1},
        {"a bigger brush", quiet([](MaskEditing& m) { m.setBrush(BrushSettings{.size = 80}); }), 1},
        {"the same brush", quiet([](MaskEditing& m) { m.setBrush(BrushSettings{.size = 80}); }), 0},
        {"a part waiting", quiet([](MaskEditing& m) {
             m.setPendingPart(PendingPart(PartKind::colorRange, "a", v1::SELECTION_MODE_ADD));
         }),
         1},
        {"the same part waiting", quiet([](MaskEditing& m) {
             m.setPendingPart(PendingPart(PartKind::colorRange, "a", v1::SELECTION_MODE_ADD));
         }),
         0},
        {"a picture", quiet([&](MaskEditing& m) { m.setMaskImages({image}); }), 1},
        {"an equal picture", quiet([&](MaskEditing& m) { m.setMaskImages({image}); }), 0},
        {"the selection kept shown", [](MaskEditing& m) { return m.setKeepsSelectionShown(true); },
         1},
        {"kept shown again", [](MaskEditing& m) { return m.setKeepsSelectionShown(true); }, 0},
        {"a highlight",
         [](MaskEditing& m) { return m.setSelectionFlash(SelectionFlash("a", 0, 50)); }, 1},
        {"the same highlight",
         [](MaskEditing& m) { return m.setSelectionFlash(SelectionFlash("a", 0, 50)); }, 0},
        {"a fainter highlight",
         [](MaskEditing& m) { return m.setSelectionFlash(SelectionFlash("a", 0, 20)); }, 1},
        {"no highlight", [](MaskEditing& m) { return m.setSelectionFlash(std::nullopt); }, 1},
    };
    // The spy never resets, so the expected count is a running total. Comparing it after each step
    // pins a missing or surplus signal to the step that caused it.
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::optional<bool> changed = step.set(masks_);
        expected += step.told;
        EXPECT_EQ(told.count(), expected);
        if (changed) {
            // The answer and the signal must agree: true exactly when the step told of a change.
            EXPECT_EQ(*changed, step.told > 0);
        }
    }
    // No step sets the action after `erase`, so finding `edit` here shows that selecting a part
    // reset it.
    EXPECT_EQ(masks_.partAction(), PartAction::edit);
    EXPECT_EQ(masks_.selectedPartIndex(), 1);
    EXPECT_EQ(masks_.brush().size, 80);
    EXPECT_EQ(commits_, 0) << "properties edit no document";
}

// The cases share one mask and build on each other. Exposure starts at 1, the unknown id leaves
// it, the next case makes it 2, 0 removes the entry, and the drag then shows 3 from the draft
// while the document still has no entry.
TEST_F(MaskEditingTest, AValueDraggedIsDraftedAValueSetEditsTheDocumentAndAnUnknownMaskNothing) {
    v1::LocalAdjustment mask;
    mask.set_id("m");
    (*mask.mutable_settings())["exposure"] = 1;
    *document_->add_local_adjustments() = mask;
    struct Case {
        const char* name;
        const char* id;
        double value;
        style::ChangePhase phase;
        // Both counts are what this one case adds, as the fixture's counters run on through the
        // test.
        int draftsSent;
        int commits;
        std::optional<double> shown;  // the exposure shown after; none: no entry
    };
    const Case cases[] = {
        {"an unknown mask", "x", 2, style::ChangePhase::ended, 0, 0, 1},
        {"set at once", "m", 2, style::ChangePhase::ended, 0, 1, 2},
        {"set to 0", "m", 0, style::ChangePhase::ended, 0, 1, std::nullopt},
        {"dragged", "m", 3, style::ChangePhase::ongoing, 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sentBefore = draftsSent_;
        const int commitsBefore = commits_;
        masks_.setMaskParameter(c.id, "exposure", c.value, c.phase);
        EXPECT_EQ(draftsSent_ - sentBefore, c.draftsSent);
        EXPECT_EQ(commits_ - commitsBefore, c.commits);
        if (c.commits > 0) {
            // Must stop the test when it fails, because `front()` on an empty batch is undefined.
            ASSERT_EQ(committed_.size(), 1u);
            EXPECT_EQ(committed_.front().update_local_adjustment().local_adjustment().id(), "m")
                << "the whole mask goes as one update";
        }
        // Reads the masks as the tool shows them, with live drafts laid over the document; the
        // document alone would not show the dragged 3.
        const std::vector<v1::LocalAdjustment> shown = masks_.masks();
        ASSERT_EQ(shown.size(), 1u);
        const auto& settings = shown.front().settings();
        EXPECT_EQ(settings.contains("exposure"), c.shown.has_value());
        // The second condition repeats the check above because `at()` on a missing key would end
        // the whole run instead of failing this case.
        if (c.shown && settings.contains("exposure")) {
            EXPECT_EQ(settings.at("exposure"), *c.shown);
        }
    }
    EXPECT_EQ(draftCommits_, 0) << "a drag not ended commits no draft";
    // The entry is missing because the case "set to 0" removed it; a drag that wrote to the
    // document would have put it back.
    EXPECT_EQ(document_->local_adjustments(0).settings().contains("exposure"), false)
        << "the drag leaves the document as set before";
}

}  // namespace
}  // namespace palomir::develop
