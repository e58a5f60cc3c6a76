// The tool rail over the develop model on the scripted C interface: its
// widths and names, which buttons are on, the drawer buttons, the marks of a
// film look and an enhancement, pasting only with copied settings, and the
// film mark's shape.

#include "palomir/develop/screen/tool_rail.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBoxLayout>
#include <QTest>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "develop_screen_scene.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/design/card.hpp"

namespace palomir::develop::testing {
namespace {

using Member = ToolRail::Member;

// The rail's members in a fixed order. onMembers() reports in this order, so the expected lists
// below have to follow it too.
constexpr Member kAll[] = {Member::names, Member::edit, Member::crop,    Member::masks,
                           Member::heal,  Member::film, Member::enhance, Member::history,
                           Member::looks, Member::copy, Member::paste};

// Adds to the model fixture what the rail tests share: pressing a button as a user would, and
// reading back which buttons are on.
class ToolRailTest : public DevelopModelTest {
  protected:
    DevelopModel& openModel() {
        DevelopModel& model = makeModel();
        openAnswered("a", session("s"));
        return model;
    }
    // Clicks the middle of the label and not of the widget, since the label is the part known to
    // take the press. Events run afterwards so that the rail has its new size and state before the
    // caller checks.
    static void press(RailButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                          button->labelRect().center().toPoint());
        QApplication::processEvents();
    }
    // Gathers the buttons that are on into one list, so that a single comparison also catches a
    // button that should have gone off.
    static std::vector<Member> onMembers(const ToolRail& rail) {
        std::vector<Member> on;
        for (Member member : kAll)
            if (rail.button(member)->isOn()) on.push_back(member);
        return on;
    }
};

// Switches the names on and off again by pressing the rail's first button, and checks the widths,
// the labels and the foot that the scene was given.
TEST_F(ToolRailTest, NarrowWithoutNamesAndWideWithThem) {
    DevelopModel& model = openModel();
    // The rail's foot: two controls in a row, which the rail turns.
    auto* foot = new QWidget;
    // The row starts out horizontal. The checks on its direction below show that the rail turns
    // this very layout and does not replace it.
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        auto* control = new QWidget;
        control->setFixedSize(28, 28);
        row->addWidget(control);
    }
    // The foot comes last in the argument list, so the defaults for the size, the motion and the
    // filmstrip are written out before it.
    DevelopScreenScene scene(model, clock_, nullptr, QSize(1512, 945), true, nullptr, foot);
    ToolRail* rail = scene.view->rail();
    EXPECT_EQ(rail->width(), 48);
    EXPECT_EQ(rail->separators().size(), 4u);
    for (Member member : kAll) {
        RailButton* button = rail->button(member);
        EXPECT_FALSE(button->showsName());
        // Each icon fills the 32 points between the paddings.
        EXPECT_EQ(button->labelRect().width(), 32);
        // The label's corner is given in the button's coordinates and is mapped to the rail's,
        // where 8 is the padding: 48 - 2 × 8 leaves the 32 points of the label.
        EXPECT_EQ(button->mapTo(rail, button->labelRect().topLeft().toPoint()).x(), 8);
        EXPECT_EQ(button->height(), 32);
    }
    RailButton* names = rail->button(Member::names);
    EXPECT_EQ(names->symbol(), QStringLiteral("line.3.horizontal"));
    // The key does not depend on the language, while the tool tip is the text the user sees. Both
    // change with the state.
    EXPECT_EQ(names->title().key, QStringLiteral("develop.rail.showNames"));
    EXPECT_EQ(names->toolTip(), QStringLiteral("Show Names"));
    // Two controls of 28 points side by side need 56, more than the narrow rail's 48, so they
    // stand one above the other.
    EXPECT_EQ(qobject_cast<QBoxLayout*>(foot->layout())->direction(), QBoxLayout::TopToBottom);
    scene.shots(QStringLiteral("rail-narrow"));

    press(names);
    EXPECT_TRUE(model.arrangement().showsToolNames());
    // The rail itself and the card around it have to agree, otherwise the names would be cut off
    // or leave a gap.
    EXPECT_EQ(rail->width(), 184);
    EXPECT_EQ(scene.view->railCard()->width(), 184);
    for (Member member : kAll) EXPECT_TRUE(rail->button(member)->showsName());
    EXPECT_EQ(names->symbol(), QStringLiteral("sidebar.left"));
    EXPECT_EQ(names->title().key, QStringLiteral("develop.rail.hideNames"));
    // The padding of 8 stays on both sides: 184 - 16 = 168.
    EXPECT_EQ(rail->button(Member::edit)->labelRect().width(), 168);
    EXPECT_EQ(qobject_cast<QBoxLayout*>(foot->layout())->direction(), QBoxLayout::LeftToRight);
    scene.shots(QStringLiteral("rail-names"));

    // The same button takes the names away again, and the rail returns to its first width.
    press(names);
    EXPECT_FALSE(model.arrangement().showsToolNames());
    EXPECT_EQ(rail->width(), 48);
}

// Tools and drawers are kept separately by the model, and the rail shows both, so one tool and one
// drawer can be on together. The steps cover the cases where choosing one changes the other.
TEST_F(ToolRailTest, ToolsAndDrawersAreOnTogetherAndTheDrawerButtonsSwitch) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    ToolRail& rail = *scene.view->rail();
    // At the start the edit tool is chosen and no drawer is open.
    EXPECT_EQ(onMembers(rail), std::vector<Member>{Member::edit});

    // One press and the full state expected after it: the tool, the drawer, and the buttons that
    // are on in the order of kAll.
    struct Step {
        const char* name;
        Member pressed;
        Tool tool;
        std::optional<Drawer> drawer;
        std::vector<Member> on;
    };
    // Each step starts from the state the one before it left, so they cannot be reordered. Film
    // and enhance bring the edit tool with them: from crop, a press on film gives edit with the
    // film drawer. History and looks leave the tool alone, as under heal. Pressing an open
    // drawer's button closes it, and pressing another drawer's button switches without closing
    // first. Choosing masks or crop is checked with no drawer open.
    const std::vector<Step> steps{
        {"crop", Member::crop, Tool::crop, std::nullopt, {Member::crop}},
        {"film from crop switches to edit",
         Member::film,
         Tool::edit,
         Drawer::film,
         {Member::edit, Member::film}},
        {"film again closes and stays in edit",
         Member::film,
         Tool::edit,
         std::nullopt,
         {Member::edit}},
        {"heal", Member::heal, Tool::heal, std::nullopt, {Member::heal}},
        {"history keeps the tool",
         Member::history,
         Tool::heal,
         Drawer::history,
         {Member::heal, Member::history}},
        {"looks switches from history",
         Member::looks,
         Tool::heal,
         Drawer::looks,
         {Member::heal, Member::looks}},
        {"history switches back",
         Member::history,
         Tool::heal,
         Drawer::history,
         {Member::heal, Member::history}},
        {"history again closes", Member::history, Tool::heal, std::nullopt, {Member::heal}},
        {"masks", Member::masks, Tool::mask, std::nullopt, {Member::masks}},
        {"enhance switches to edit",
         Member::enhance,
         Tool::edit,
         Drawer::enhance,
         {Member::edit, Member::enhance}},
        {"edit", Member::edit, Tool::edit, Drawer::enhance, {Member::edit, Member::enhance}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        press(rail.button(step.pressed));
        EXPECT_EQ(model.tool(), step.tool);
        // The drawer is compared as an optional, so "closed" is checked as strictly as a
        // particular drawer.
        EXPECT_EQ(model.arrangement().drawer(), step.drawer);
        EXPECT_EQ(onMembers(rail), step.on);
    }
    // The on state is the selected state to accessibility.
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(rail.button(Member::edit));
    // Fatal, because the state and the name are read through this pointer next.
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->state().selected);
    EXPECT_EQ(edit->text(QAccessible::Name), QStringLiteral("Edit"));
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(rail.button(Member::crop))->state().selected);
    // The commands' drawers reach the rail too.
    model.toggleFilmDrawer();
    // The enhance drawer was open and no rail button was pressed here, so the rail has to follow
    // the model and not its own clicks.
    EXPECT_TRUE(rail.button(Member::film)->isOn());
    scene.shots(QStringLiteral("rail-on"));
}

// Pasting needs a clipboard, settings in it and an open version. The test adds them one after the
// other and then takes the version away.
TEST_F(ToolRailTest, PasteOnlyWithCopiedSettings) {
    DevelopModel& model = openModel();
    client::SettingsClipboard clipboard(host_);
    DevelopScreenScene scene(model, clock_, nullptr);
    RailButton* paste = scene.view->rail()->button(Member::paste);
    // The version is open, but the services have no clipboard yet.
    EXPECT_FALSE(paste->isEnabled());
    model.services().setClipboard(&clipboard);
    // A clipboard that holds nothing is not enough either.
    EXPECT_FALSE(paste->isEnabled());
    // The number of messages sent so far. A press on the disabled button must leave it unchanged,
    // which shows that nothing was asked of the library, whatever the button looks like.
    const std::size_t before = fake_.sent().size();
    press(paste);
    // Gives a request that was wrongly started the chance to go out before the count is compared.
    settle();
    EXPECT_EQ(fake_.sent().size(), before);

    clipboard.store(v1::Settings(), v1::LOCAL_ADJUSTMENTS_POLICY_UNSPECIFIED);
    // Even empty settings count once they have been stored. The button follows the clipboard
    // without being pressed or shown again.
    EXPECT_TRUE(paste->isEnabled());
    // Without a version nothing can be pasted onto.
    model.open(std::nullopt);
    settle();
    // The clipboard still holds its settings here, so it is the missing version that turns the
    // button off.
    EXPECT_FALSE(paste->isEnabled());
    // The clipboard is a local object, so the services must let go of it before the test ends.
    model.services().setClipboard(nullptr);
}

// The marks come from the document and not from an open drawer: they appear here although neither
// drawer is opened.
TEST_F(ToolRailTest, AFilmLookAndAnEnhancementMarkTheirButtons) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    ToolRail& rail = *scene.view->rail();
    EXPECT_EQ(rail.button(Member::film)->symbol(), QStringLiteral("palomir.film"));
    EXPECT_EQ(rail.button(Member::film)->mark(), std::nullopt);
    EXPECT_EQ(rail.button(Member::enhance)->mark(), std::nullopt);

    // Works on a copy and hands it over as a whole below, so the rail sees one change with both
    // adjustments in it.
    v1::EditDocument document = *model.document();
    // Indexing the map makes the entry if it is not there, and the reference lets the lines below
    // fill it in place.
    v1::AdjustmentState& film = (*document.mutable_adjustments())["film_simulation"];
    film.set_enabled(true);
    (*film.mutable_parameters())["film"].set_enumeration("portra");
    (*film.mutable_parameters())["amount"].set_number(60);
    (*document.mutable_adjustments())["super_resolution"].set_enabled(true);
    model.setDocument(document);
    // Each button has a mark of its own kind, so mixing up the two adjustments would fail here.
    EXPECT_EQ(rail.button(Member::film)->mark(), RailButton::Mark::spectrum);
    EXPECT_EQ(rail.button(Member::enhance)->mark(), RailButton::Mark::warmSpectrum);
    model.arrangement().setShowsToolNames(true);
    scene.shots(QStringLiteral("rail-marks"));
}

// Probes the path with single points, where contains() is true for filled parts and false for
// holes. With five perforations in each of two rows and three frames there are thirteen holes.
TEST(FilmMark, ThirteenHolesInARoundedStrip) {
    const QRectF box(0, 0, 17.5, 12.5);
    const QPainterPath mark = filmMark(box);
    // The box's height, in which the mark's vertical measures are given: the upper row of
    // perforations is centred at 0.12 × 12.5 = 1.5 from the top, the lower row 1.5 from the
    // bottom.
    const double h = 12.5;
    // Solid: the strip between the frames and the perforations.
    EXPECT_TRUE(mark.contains(QPointF(8.75 - 0.39 * h - 0.07 * h, 6.25)));
    // A fifth of the width is 3.5. The boundary between the first two fifths, at x = 3.5, is
    // solid, while the middle of the first, at 1.75, is a hole.
    EXPECT_TRUE(mark.contains(QPointF(17.5 / 5, 0.12 * h)));
    // Holes: the middle frame, an outer frame running off the strip, a perforation
    // of each row.
    EXPECT_FALSE(mark.contains(QPointF(8.75, 6.25)));
    // At x = 0.5 the point is almost on the box's left edge and still in a hole, so the outer
    // frame is open there and has no solid border.
    EXPECT_FALSE(mark.contains(QPointF(0.5, 6.25)));
    EXPECT_FALSE(mark.contains(QPointF(17.5 / 10, 0.12 * h)));
    // The middle of the last fifth, 17.5 × 0.9 = 15.75, in the lower row at 12.5 - 1.5 = 11.
    EXPECT_FALSE(mark.contains(QPointF(17.5 * 0.9, h - 0.12 * h)));
    // Cut to the rounded strip.
    EXPECT_FALSE(mark.contains(QPointF(0.1, 0.1)));
    // The outer frames run past the strip before they are cut, so a wider bounding box would mean
    // that their outlines are still in the path. The small allowance is for rounding.
    EXPECT_LE(mark.boundingRect().width(), 17.5 + 1e-9);
}

}  // namespace
}  // namespace palomir::develop::testing
