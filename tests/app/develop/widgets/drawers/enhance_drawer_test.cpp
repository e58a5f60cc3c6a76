// The enhance drawer over the develop model on the scripted C interface: one
// adjustment block per adjustment of the quality group, in its order, none
// without the group, and the whole drawer disabled by the document, compare
// and tool rule. Grabs go under test-shots/.

#include "palomir/develop/drawers/enhance_drawer.hpp"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "develop_model_fixture.hpp"
#include "drawer_scene.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::viewport::testing::saveShot;
using testing::DrawerScene;

// A number parameter in 0...100, so the blocks have a control to show.
v1::Adjustment withAmount(v1::Adjustment adjustment) {
    // `adjustment` is the function's own copy and owns the new parameter, so the pointer is good
    // until the return. Only the upper ends are set; the lower ones stay at protobuf's default of
    // 0.
    v1::Parameter* amount = adjustment.add_parameters();
    amount->set_id("amount");
    amount->set_label_en("Amount");
    amount->mutable_number()->set_hard_maximum(100);
    amount->mutable_number()->set_soft_maximum(100);
    amount->mutable_number()->set_step(1);
    return adjustment;
}

class EnhanceDrawerTest : public testing::DevelopModelTest {
  protected:
    // The drawer is built over `*model_`, so the scene goes first, while the base fixture's model
    // is still there.
    void TearDown() override {
        scene.reset();
        DevelopModelTest::TearDown();
    }

    // Call makeModel() first, since the drawer is built on `*model_`. The cast holds because the
    // lambda makes an EnhanceDrawer, and the reference is good until the scene is reset or
    // replaced.
    EnhanceDrawer& show() {
        scene = std::make_unique<DrawerScene>(
            [this](QWidget* parent) { return new EnhanceDrawer(*model_, parent, nullptr); },
            Drawer::enhance, 420);
        return *static_cast<EnhanceDrawer*>(scene->drawer);
    }

    std::unique_ptr<DrawerScene> scene;
};

TEST_F(EnhanceDrawerTest, OneBlockPerQualityAdjustmentInTheGroupsOrder) {
    DevelopModel& model = makeModel();
    // "exposure" belongs to the light group and is there to be left out: four adjustments go in,
    // three blocks are expected.
    model.catalogue().setLayout(InspectorLayout(
        {withAmount(testing::definition("exposure", v1::UI_GROUP_LIGHT)),
         withAmount(testing::definition("denoise", v1::UI_GROUP_QUALITY, "Denoise")),
         withAmount(testing::definition("sharpen_ai", v1::UI_GROUP_QUALITY, "Sharpen")),
         withAmount(testing::definition("upscale", v1::UI_GROUP_QUALITY, "Upscale"))}));
    EnhanceDrawer& drawer = show();
    ASSERT_NE(drawer.list(), nullptr);
    std::vector<std::string> ids;
    for (AdjustmentBlock* block : drawer.blocks()) {
        ids.push_back(block->adjustment().id());
        EXPECT_TRUE(block->showsHeader());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"denoise", "sharpen_ai", "upscale"}));
    // An empty document is still a document, so the drawer is enabled for the grab.
    model.setDocument(v1::EditDocument());
    saveShot(scene->root, "enhance-drawer-night");

    // A new catalogue rebuilds the list; one without the group leaves only
    // the title and the separator.
    model.catalogue().setLayout(
        InspectorLayout({testing::definition("exposure", v1::UI_GROUP_LIGHT)}));
    // No event loop runs between the new layout and these checks, so the drawer has to rebuild
    // within setLayout.
    EXPECT_EQ(drawer.list(), nullptr);
    EXPECT_TRUE(drawer.blocks().empty());
    EXPECT_TRUE(drawer.title()->isVisible());
    saveShot(scene->root, "enhance-drawer-without-group");
}

TEST_F(EnhanceDrawerTest, DisabledWithoutADocumentThenInCompareBeforeThenOutsideTheEditTool) {
    DevelopModel& model = makeModel();
    model.catalogue().setLayout(
        InspectorLayout({withAmount(testing::definition("denoise", v1::UI_GROUP_QUALITY))}));
    EnhanceDrawer& drawer = show();
    struct Case {
        const char* name;
        bool document;
        Compare compare;
        Tool tool;
        bool enabled;
    };
    // The drawer is enabled when there is a document, compare is not "before" and the tool is
    // edit. Each disabled row breaks just one of these, so a failure points to its condition.
    // Split alone does not disable, as the eighth row shows.
    const std::vector<Case> cases = {
        {"no document", false, Compare::off, Tool::edit, false},
        {"no document, whatever the rest", false, Compare::split, Tool::edit, false},
        {"compare before", true, Compare::before, Tool::edit, false},
        {"crop", true, Compare::off, Tool::crop, false},
        {"mask", true, Compare::off, Tool::mask, false},
        {"heal", true, Compare::off, Tool::heal, false},
        {"edit, compare off", true, Compare::off, Tool::edit, true},
        {"edit, split", true, Compare::split, Tool::edit, true},
        {"edit, side by side", true, Compare::sideBySide, Tool::edit, true},
    };
    // One drawer goes through all the rows in turn. The step from "heal" to "edit, compare off"
    // therefore also checks that it comes back to life.
    for (const Case& c : cases) {
        model.setDocument(c.document ? std::optional<v1::EditDocument>(v1::EditDocument())
                                     : std::nullopt);
        model.setCompare(c.compare);
        model.setTool(c.tool);
        // The rule, the drawer and a block inside it are checked apart: the rule could be right
        // while the widget was not updated.
        EXPECT_EQ(drawerIsDisabled(model), !c.enabled) << c.name;
        EXPECT_EQ(drawer.isEnabled(), c.enabled) << c.name;
        ASSERT_FALSE(drawer.blocks().empty());
        EXPECT_EQ(drawer.blocks().front()->isEnabled(), c.enabled) << c.name;
    }
}

}  // namespace
}  // namespace palomir::develop
