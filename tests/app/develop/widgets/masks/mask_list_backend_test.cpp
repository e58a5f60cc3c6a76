// The mask list and its kind picker over the real library: the popover's
// ten kinds in four groups, each kind added from it (colour range and mask
// picture waiting instead), the list's heights and scrolling, selecting by
// click, the eye as one committed edit, and removing the selected mask.

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <map>
#include <vector>

#include "mask_tool_fixture.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/masks/add_part_button.hpp"
#include "palomir/develop/masks/mask_kind_picker.hpp"
#include "palomir/develop/masks/mask_list.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

using testing::MaskToolOverTheBackend;

// Exercises the add button with its popover, the mask list and the symbol of a mask, mostly by
// clicks on the real widgets. Picks travel from a popover row through the button's action into the
// model, from there to the backend as a commit, and back into the list's rows. Selection and the
// waiting part live in the model, so a test reads them there and then checks that the rows agree.
// Since a pick runs after its popover has closed and a commit is answered later still, the tests
// wait with runUntil or quiet() before they read counts or the document.
class MaskListOverTheBackend : public MaskToolOverTheBackend {
  protected:
    MaskList* makeList() { return place(new MaskList(*model), QSize(292, 220)); }

    // Adds masks of luminance ranges until the document holds `count`.
    void fill(int count) {
        // Relies on addMask putting the mask into masks() at once, because nothing inside the loop
        // handles events. It never removes masks, so successive calls need rising counts.
        while (int(model->maskEditing().masks().size()) < count)
            model->maskEditing().addMask(PartKind::luminanceRange);
        // The rows' layout, the scroll area's and its bar's follow one another.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

TEST_F(MaskListOverTheBackend, ThePopoverOffersTenKindsInFourGroupsAndClosesBeforeTheAction) {
    ENTER_MASKS_OR_SKIP();
    std::vector<PartKind> added;
    bool popoverGone = false;
    // Declared before it is built because the action below captures it by reference and asks it
    // for its popover.
    AddPartButton* button = nullptr;
    button = place(new AddPartButton(std::nullopt, style::symbol("plus"), std::nullopt,
                                     [&](PartKind kind) {
                                         added.push_back(kind);
                                         // Recorded inside the action, as that is the one moment
                                         // which tells the order of closing and acting; a check
                                         // after the click would pass either way.
                                         popoverGone =
                                             !button->popover() || !button->popover()->isVisible();
                                     }),
                   QSize(24, 24));
    EXPECT_EQ(button->button()->toolTip(), QStringLiteral("Add Mask"))
        << "the icon form's tooltip without help";
    click(button->button());
    ASSERT_TRUE(button->popover());
    EXPECT_TRUE(button->isChoosing());
    EXPECT_TRUE(static_cast<design::IconButton*>(button->button())->isOn())
        << "on while its popover is open";
    std::vector<QString> groups;
    // findChildren walks the object tree, so what is compared here, and for the rows below, is the
    // order in which the widgets sit in that tree.
    for (SectionTitle* title : button->popover()->findChildren<SectionTitle*>())
        groups.push_back(title->text());
    EXPECT_EQ(groups, (std::vector<QString>{"Detected", "Drawn", "Range", "Picture"}));
    std::vector<PartKind> kinds;
    for (KindRow* row : button->popover()->findChildren<KindRow*>()) kinds.push_back(row->kind());
    EXPECT_EQ(kinds, (std::vector<PartKind>{
                         PartKind::subject, PartKind::person, PartKind::sky, PartKind::ground,
                         PartKind::brush, PartKind::linearGradient, PartKind::radialGradient,
                         PartKind::luminanceRange, PartKind::colorRange, PartKind::imageMask}));
    shot(*button->popover(), QStringLiteral("mask-kind-popover"));

    // Hovering a row tints it; leaving clears it.
    KindRow* sky = button->popover()->findChildren<KindRow*>()[2];
    // The event is sent by hand, so the result does not depend on where the platform's pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), sky->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(sky, &enter);
    EXPECT_TRUE(sky->isHovering());
    shot(*button->popover(), QStringLiteral("mask-kind-popover-hover"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(sky, &leave);
    EXPECT_FALSE(sky->isHovering());

    click(sky);
    EXPECT_EQ(added, std::vector<PartKind>{PartKind::sky});
    EXPECT_TRUE(popoverGone) << "the popover closes before the action runs";
    EXPECT_FALSE(button->isChoosing());
    EXPECT_FALSE(static_cast<design::IconButton*>(button->button())->isOn());

    // Escape closes it without an action.
    click(button->button());
    ASSERT_TRUE(button->popover());
    QTest::keyClick(button->popover(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(button->isChoosing());
    // Still the one pick from before: Escape added nothing.
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(MaskListOverTheBackend, EveryKindPickedInTheListIsAddedOrWaits) {
    ENTER_MASKS_OR_SKIP();
    MaskList* list = makeList();
    shot(*list, QStringLiteral("mask-list-empty"));
    EXPECT_TRUE(list->firstAdd()->isVisible());
    EXPECT_FALSE(list->headerAdd()->isVisible()) << "the header has only its title";
    EXPECT_FALSE(list->scroll()->isVisible());
    EXPECT_EQ(list->firstAdd()->button()->toolTip(), QStringLiteral("Add a Mask"))
        << "a titled button shows its title";

    for (const PartKind kind : allPartKinds()) {
        SCOPED_TRACE(rawValue(kind));
        // Clears the part left waiting by a colour range or mask picture. With it still set, the
        // wait further down would be satisfied at once, before the new pick had run.
        model->maskEditing().setPendingPart(std::nullopt);
        // The last add's commit answered first, so that the count is read from
        // a settled list.
        ASSERT_TRUE(quiet());
        const std::size_t before = model->maskEditing().masks().size();
        // The empty list offers its own button; as soon as one mask exists, the header's button
        // takes over. The first pass uses the former and later ones the latter.
        AddPartButton* add = before == 0 ? list->firstAdd() : list->headerAdd();
        click(add->button());
        ASSERT_TRUE(add->popover());
        KindRow* row = nullptr;
        for (KindRow* candidate : add->popover()->findChildren<KindRow*>())
            if (candidate->kind() == kind) row = candidate;
        // Also guards the click that follows, as the pointer stays null when the popover has no
        // row of this kind.
        ASSERT_TRUE(row);
        click(row);
        // The pick runs once the popover has closed, a turn or more later.
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] {
                // Either outcome ends the wait: a mask added, or a part waiting for its colour or
                // picture. The branches below then check that it was the right one for the kind.
                return model->maskEditing().masks().size() > before ||
                       model->maskEditing().pendingPart().has_value();
            },
            kGenerous));
        if (kind == PartKind::colorRange || kind == PartKind::imageMask) {
            ASSERT_TRUE(model->maskEditing().pendingPart());
            EXPECT_EQ(model->maskEditing().pendingPart()->kind, kind);
            EXPECT_FALSE(model->maskEditing().pendingPart()->maskID) << "a part of a new mask";
            EXPECT_EQ(model->maskEditing().masks().size(), before);
        } else {
            ASSERT_EQ(model->maskEditing().masks().size(), before + 1);
            // New masks go to the end, so back() is the one just added, and its first part must
            // have the kind that was picked.
            EXPECT_EQ(partKind(model->maskEditing().masks().back().selection().parts(0)), kind);
            EXPECT_EQ(model->maskEditing().selectedMaskID(),
                      model->maskEditing().masks().back().id());
        }
    }
    model->maskEditing().setPendingPart(std::nullopt);
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    // Ten kinds were picked and two of them wait for more input, which leaves eight masks.
    EXPECT_EQ(committed().document().local_adjustments_size(), 8);
    ASSERT_EQ(list->rows().size(), 8u);
    EXPECT_EQ(list->rows()[0]->symbolName(), QStringLiteral("person.and.background.dotted"));
    // The rows follow the order of adding, which is that of allPartKinds() and not the popover's:
    // the brush is the fifth kind in the popover but the seventh mask here.
    EXPECT_EQ(list->rows()[6]->symbolName(), QStringLiteral("paintbrush"));
}

// Until their models can be had, the detected kinds say why in the picker and
// picking one adds nothing: no mask is left without its selection.
TEST_F(MaskListOverTheBackend, DetectedKindsWhoseModelsCannotBeHadSayWhyAndAddNothing) {
    ENTER_MASKS_OR_SKIP();
    client::ModelsModel models(real.host(), *real.backend().events());
    // The models arrive with an answer from the backend. Without this wait the reasons would be
    // read from an empty list.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return !models.models().empty(); }, kGenerous));
    // The services get a pointer to a local object, so it is taken back at the end of the test,
    // before that object is destroyed.
    model->services().setAIModels(&models);
    MaskList* list = makeList();
    click(list->firstAdd()->button());
    ASSERT_TRUE(list->firstAdd()->popover());
    // Looking up a kind that has no row gives a null pointer here, which the assertions below
    // catch before it is used.
    std::map<PartKind, KindRow*> rows;
    for (KindRow* row : list->firstAdd()->popover()->findChildren<KindRow*>())
        rows[row->kind()] = row;
    for (const PartKind kind : {PartKind::sky, PartKind::ground}) {
        SCOPED_TRACE(rawValue(kind));
        ASSERT_TRUE(rows[kind]);
        ASSERT_TRUE(rows[kind]->unavailable().has_value());
        // The row must repeat the model's own reason word for word, so that the picker and the
        // model cannot disagree about a kind.
        EXPECT_EQ(*rows[kind]->unavailable(), *model->maskEditing().unavailableReason(kind));
        EXPECT_FALSE(rows[kind]->isEnabled());
        EXPECT_GT(rows[kind]->height(), int(KindRow::kHeight)) << "room for why";
    }
    // The scene's reason names its model. The subject and the people can be had:
    // the detector that stands in for the carried models installs from the
    // Models tab, so they are offered as any installable model's kinds are.
    EXPECT_TRUE(rows[PartKind::sky]->unavailable()->contains(QStringLiteral("UperNet ConvNeXt")));
    for (const PartKind kind : {PartKind::subject, PartKind::person}) {
        SCOPED_TRACE(rawValue(kind));
        ASSERT_TRUE(rows[kind]);
        EXPECT_FALSE(rows[kind]->unavailable().has_value());
        EXPECT_TRUE(rows[kind]->isEnabled());
    }
    EXPECT_FALSE(rows[PartKind::brush]->unavailable().has_value());
    EXPECT_TRUE(rows[PartKind::brush]->isEnabled());
    shot(*list->firstAdd()->popover(), QStringLiteral("mask-kind-popover-unavailable"));

    click(rows[PartKind::sky]);
    // A pick runs some turns after the click, so a few turns are given to let a wrongly accepted
    // one show itself.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // The same kind is now asked of the model directly. The disabled row stops just the click;
    // this shows that the model refuses as well.
    model->maskEditing().addMask(PartKind::sky);
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(model->maskEditing().masks().empty()) << "no empty sky mask";
    EXPECT_EQ(committed().document().local_adjustments_size(), 0);
    model->services().setAIModels(nullptr);
}

TEST_F(MaskListOverTheBackend, TheListShowsFourRowsAtMostAndScrollsBeyond) {
    ENTER_MASKS_OR_SKIP();
    MaskList* list = makeList();
    struct Case {
        int masks;
        int height;
        bool scrolls;
    };
    // A row is 28 high, so four take 4 * 28 = 112. The fifth leaves the height at 112 and makes
    // the content longer than the view. The cases rise because fill() adds to the masks of the
    // case before.
    for (const Case c : {Case{1, 28, false}, Case{4, 112, false}, Case{5, 112, true}}) {
        SCOPED_TRACE(c.masks);
        fill(c.masks);
        ASSERT_EQ(list->rows().size(), std::size_t(c.masks));
        EXPECT_TRUE(list->scroll()->isVisible());
        EXPECT_FALSE(list->firstAdd()->isVisible());
        EXPECT_TRUE(list->headerAdd()->isVisible());
        EXPECT_EQ(list->scroll()->height(), c.height);
        // A scroll bar's maximum above 0 means that there is content beyond the visible height.
        EXPECT_EQ(list->scroll()->verticalScrollBar()->maximum() > 0, c.scrolls);
        if (c.masks == 4) shot(*list, QStringLiteral("mask-list-filled"));
        if (c.scrolls) {
            EXPECT_EQ(list->scroll()->verticalScrollBar()->value(),
                      list->scroll()->verticalScrollBar()->maximum())
                << "the new, selected mask scrolls into view";
            shot(*list, QStringLiteral("mask-list-scrolled"));
        }
    }
}

TEST_F(MaskListOverTheBackend, AClickSelectsTheEyeCommitsOnceAndRemovingTheSelectedSelectsTheLast) {
    ENTER_MASKS_OR_SKIP();
    MaskList* list = makeList();
    fill(3);
    ASSERT_TRUE(quiet());
    // A copy, so that the ids of the three masks stay at hand after the clicks and removals have
    // changed the model's list.
    const std::vector<v1::LocalAdjustment> masks = model->maskEditing().masks();

    click(list->rows()[0]);
    EXPECT_EQ(model->maskEditing().selectedMaskID(), masks[0].id());
    EXPECT_TRUE(list->rows()[0]->isSelected());
    EXPECT_FALSE(list->rows()[1]->isSelected());
    shot(*list, QStringLiteral("mask-list-selected"));
    context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
    shot(root, QStringLiteral("mask-list-selected-day"));
    // Back to night, so that the rest of the test runs on the ground it began with.
    context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);

    // The eye takes its own click: one committed edit, the row in its place
    // and still selected, the selection unchanged.
    const std::uint32_t before = committed().revision();
    click(list->rows()[0]->eye());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(committed().revision(), before + 1);
    EXPECT_FALSE(committed().document().local_adjustments(0).enabled());
    // The row is taken from the list again after each commit, which keeps the test independent of
    // whether rows are reused or rebuilt.
    EXPECT_EQ(list->rows()[0]->eye()->symbolName(), QStringLiteral("eye.slash"));
    EXPECT_EQ(list->rows()[0]->maskID(), masks[0].id());
    EXPECT_EQ(model->maskEditing().selectedMaskID(), masks[0].id());
    click(list->rows()[0]->eye());
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(committed().document().local_adjustments(0).enabled());
    EXPECT_EQ(list->rows()[0]->eye()->symbolName(), QStringLiteral("eye"));

    // Removing an unselected mask keeps the selection; removing the selected
    // one selects the last that remains.
    QMenu* menu = list->rows()[1]->makeMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Delete Mask"));
    menu->actions()[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(model->maskEditing().selectedMaskID(), masks[0].id());
    // After the first removal the rows stand for masks 0 and 2, so row 0 is still the selected
    // mask. Removing it leaves mask 2 as the last one.
    list->rows()[0]->makeMenu()->actions()[0]->trigger();
    QApplication::processEvents();
    // Read before the commits are waited for: the selection moves in the model without the
    // backend's final answer.
    EXPECT_EQ(model->maskEditing().selectedMaskID(), masks[2].id());
    ASSERT_TRUE(quiet());
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_EQ(committed().document().local_adjustments_size(), 1);
    EXPECT_EQ(committed().document().local_adjustments(0).id(), masks[2].id());
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_TRUE(list->rows()[0]->isSelected());
}

// A plain test without the fixture, since maskSymbol needs nothing but the message. Only the first
// part decides: its mode does not matter, and when its task has no symbol, the next part is not
// tried.
TEST(MaskSymbol, FollowsTheFirstPartOnly) {
    struct Case {
        const char* name;
        std::vector<v1::SelectionPart> parts;
        QString symbol;
    };
    v1::SelectionPart brush;
    // In protobuf, calling the mutable accessor is enough to mark the field as set, so this is a
    // brush part without strokes.
    brush.mutable_brush();
    v1::SelectionPart subtractingSky;
    subtractingSky.set_mode(v1::SELECTION_MODE_SUBTRACT);
    subtractingSky.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_SKY);
    v1::SelectionPart unspecifiedTask;
    // The selection is present but its task keeps the default value, which is a different case
    // from a mask without parts.
    unspecifiedTask.mutable_ai_selection();
    v1::SelectionPart unknownTask;
    unknownTask.mutable_ai_selection()->set_task(v1::AiSelectionTask(42));
    // The third case has a brush behind the sky and must still give the cloud; the fourth has a
    // brush behind an unspecified task and must still give the dashed circle.
    const std::vector<Case> cases = {
        {"no parts", {}, QStringLiteral("circle.dashed")},
        {"a brush", {brush}, QStringLiteral("paintbrush")},
        {"a subtracting sky first", {subtractingSky, brush}, QStringLiteral("cloud")},
        {"an unspecified task", {unspecifiedTask, brush}, QStringLiteral("circle.dashed")},
        {"a task the enumeration does not name", {unknownTask}, QStringLiteral("circle.dashed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::LocalAdjustment mask;
        for (const v1::SelectionPart& part : c.parts) *mask.mutable_selection()->add_parts() = part;
        EXPECT_EQ(maskSymbol(mask), c.symbol);
    }
}

}  // namespace
}  // namespace palomir::develop
