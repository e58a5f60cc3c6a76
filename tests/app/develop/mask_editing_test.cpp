// The mask edits on their own, over a plain document and live drafts of the
// test's own: every property tells of a change and of nothing else, the
// setters the renderer must follow say whether they changed, and a new
// selected part puts what a drag does back to editing.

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
                              return document_;
                          },
                          .show = [this](v1::EditDocument shown) { document_ = std::move(shown); },
                          .commit = [this](const std::vector<v1::Operation>&) { ++commits_; },
                          .sendDraft = [] {},
                          .commitDrafts = [] {}},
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

    std::optional<v1::EditDocument> document_ = v1::EditDocument();
    int commits_ = 0;
    LiveDrafts drafts_;
    client::TaskScope scope_;
    MaskEditing masks_;
};

TEST_F(MaskEditingTest, EveryPropertyTellsOnlyOfAChangeAndTheRendererSettersSaySo) {
    QSignalSpy told(&masks_, &MaskEditing::masksChanged);
    v1::MaskImage image;
    image.set_image_id("i");
    // One set; `changed` is what a setter that says so answers (none for
    // the others).
    struct Step {
        const char* name;
        std::function<std::optional<bool>(MaskEditing&)> set;
        int told;
    };
    const auto quiet = [](auto set) {
        return [set](MaskEditing& masks) -> std::optional<bool> {
            set(masks);
            return std::nullopt;
        };
    };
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
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::optional<bool> changed = step.set(masks_);
        expected += step.told;
        EXPECT_EQ(told.count(), expected);
        if (changed) {
            EXPECT_EQ(*changed, step.told > 0);
        }
    }
    EXPECT_EQ(masks_.partAction(), PartAction::edit);
    EXPECT_EQ(masks_.selectedPartIndex(), 1);
    EXPECT_EQ(masks_.brush().size, 80);
    EXPECT_EQ(commits_, 0) << "properties edit no document";
}

}  // namespace
}  // namespace palomir::develop
