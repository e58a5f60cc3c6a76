/*
 * Checks a row of exclusive segments with a sliding thumb, bound to its caller's value through a
 * getter and a setter. A press writes an option's id through the setter and the thumb then moves
 * to the segment the getter's value names; a change made elsewhere has to be announced with
 * selectionChanged. Animation runs on the scene's clock, so tests stop it midway or run it out by
 * advancing time. Geometry, sampled pixels and accessibility states are compared with values
 * computed from the theme and fonts.
 */
#include "palomir/design/segmented_control.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "design_scene.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;
using testing::composite;
using testing::describe;
using testing::near;
using testing::Scene;
using testing::withOpacity;

// The caller's value and every write the control makes to it.
struct Bound {
    // The closures below capture this, so a Bound must stay alive and in place for as long as the
    // control may call them.
    QString value;
    std::vector<QString> writes = {};
    SegmentedControl::Get get() {
        return [this] { return value; };
    }
    SegmentedControl::Set set() {
        return [this](const QString& v) {
            // The value changes along with the log, so the control reads its own write back
            // through get.
            value = v;
            writes.push_back(v);
        };
    }
};

// Each option is an id, a title and optional help. Only the third title can vary and its id stays
// "map", so bound values keep matching.
std::vector<SegmentOption> workspaces(const QString& third = "Map") {
    return {{"library", "Library", std::nullopt},
            {"develop", "Develop", std::nullopt},
            {"map", third, std::nullopt}};
}

TEST(SegmentedControl, LayoutOfSegmentsWellAndInsets) {
    Scene scene(style::Ground::night);
    Bound bound{"develop"};
    SegmentedControl control(workspaces(), bound.get(), bound.set(), false, scene.ticker,
                             &scene.root);
    EXPECT_EQ(control.height(), 28);
    // Segments start after an inset of 2 and are 2 apart. Each is its title's advance rounded up
    // plus 20, and the height is 2 + 24 + 2 = 28. After the loop x includes the right inset, so it
    // equals the control's whole width.
    double x = 2;
    for (int i = 0; i < 3; ++i) {
        const QRectF r = control.segmentRect(i);
        // The selected segment is measured in the label font and the others in the body font, so
        // the selection affects the widths.
        const QFont font = i == 1 ? style::Typography::label() : style::Typography::body();
        EXPECT_DOUBLE_EQ(r.left(), x) << i;
        EXPECT_DOUBLE_EQ(r.top(), 2);
        EXPECT_DOUBLE_EQ(r.height(), 24);
        EXPECT_DOUBLE_EQ(
            r.width(), std::ceil(QFontMetricsF(font).horizontalAdvance(control.shownTitle(i))) + 20)
            << i;
        EXPECT_EQ(control.segmentFont(i == 1), font);
        x = r.right() + 2;
    }
    EXPECT_EQ(control.width(), int(std::ceil(x)));
    // thumbRect is empty when nothing is selected, so it is tested before being dereferenced.
    ASSERT_TRUE(control.thumbRect());
    EXPECT_EQ(*control.thumbRect(), control.segmentRect(1));
    // The caption look: upper case in the caption font.
    SegmentedControl caption(workspaces(), bound.get(), bound.set(), true, scene.ticker,
                             &scene.root);
    EXPECT_EQ(caption.shownTitle(0), "LIBRARY");
    EXPECT_NEAR(caption.segmentFont(true).letterSpacing(), 1.1, 0.01);
}

TEST(SegmentedControl, ALongTitleWidensOnlyItsOwnSegment) {
    Scene scene(style::Ground::night);
    Bound bound{"library"};
    SegmentedControl shortOne(workspaces(), bound.get(), bound.set(), false, scene.ticker,
                              &scene.root);
    SegmentedControl longOne(workspaces("A much longer title than the others"), bound.get(),
                             bound.set(), false, scene.ticker, &scene.root);
    // Both controls select "library", so the first two segments use the same fonts in each and
    // only the third title can cause a difference.
    EXPECT_EQ(longOne.segmentRect(0), shortOne.segmentRect(0));
    EXPECT_EQ(longOne.segmentRect(1), shortOne.segmentRect(1));
    EXPECT_GT(longOne.segmentRect(2).width(), shortOne.segmentRect(2).width() + 100);
    // Both controls share the root, so the short one is hidden to keep it out of the picture.
    shortOne.hide();
    scene.root.show();
    longOne.move(10, 10);
    // The control sits at 10, 10 and is 28 high, so width + 20 by 48 leaves a margin of 10 on each
    // side.
    testing::saveShot(scene.grab().copy(0, 0, longOne.width() + 20, 48),
                      "design_segmented_long_title_night");
}

TEST(SegmentedControl, ThumbSlidesWithTheQuickSpring) {
    Scene scene(style::Ground::night);
    Bound bound{"library"};
    SegmentedControl control(workspaces(), bound.get(), bound.set(), false, scene.ticker,
                             &scene.root);
    scene.root.show();
    const QRectF from = *control.thumbRect();
    QTest::mouseClick(control.segment(2), Qt::LeftButton, {},
                      QPoint(3, 3));  // a corner of the segment
    // What is written is the option's id, not its title.
    EXPECT_EQ(bound.writes, std::vector<QString>{"map"});
    EXPECT_EQ(control.selectedIndex(), 2);
    EXPECT_TRUE(control.isThumbMoving());
    const QRectF to = control.segmentRect(2);
    // Long enough for the spring to have left the start and too short for it to arrive; two more
    // seconds let it settle exactly on the target.
    scene.clock.advance(50ms);
    const QRectF mid = *control.thumbRect();
    EXPECT_GT(mid.left(), from.left());
    EXPECT_LT(mid.left(), to.left());
    scene.clock.advance(2s);
    EXPECT_FALSE(control.isThumbMoving());
    EXPECT_EQ(*control.thumbRect(), to);

    // The selected segment again: the same value written, nothing moves.
    QTest::mouseClick(control.segment(2), Qt::LeftButton, {}, QPoint(5, 12));
    EXPECT_EQ(bound.writes, (std::vector<QString>{"map", "map"}));
    EXPECT_FALSE(control.isThumbMoving());
}

TEST(SegmentedControl, ThumbJumpsUnderReduceMotion) {
    Scene scene(style::Ground::night, true);
    Bound bound{"library"};
    SegmentedControl control(workspaces(), bound.get(), bound.set(), false, scene.ticker,
                             &scene.root);
    scene.root.show();
    QTest::mouseClick(control.segment(1), Qt::LeftButton, {}, QPoint(20, 12));
    // The clock has not been advanced, so the thumb must have reached the target within the click
    // itself.
    EXPECT_FALSE(control.isThumbMoving());
    EXPECT_EQ(*control.thumbRect(), control.segmentRect(1));
}

TEST(SegmentedControl, AValueMatchingNoOptionDrawsNoThumb) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        const style::Theme theme = scene.context->theme();
        Bound bound{"nothing"};
        // The scene's root owns this control, so it goes with the scene at the end of each pass.
        auto* control = new SegmentedControl(workspaces(), bound.get(), bound.set(), false,
                                             scene.ticker, &scene.root);
        control->move(10, 10);
        scene.root.show();
        EXPECT_FALSE(control->selectedIndex());
        EXPECT_FALSE(control->thumbRect());
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(control->segment(i)->isSelectedSegment());
        // The well alone, in the gap between two segments.
        const QColor well =
            composite(withOpacity(theme.wellFill(), ground == style::Ground::day ? 0.2 : 0.6),
                      scene.backdrop());
        // The gap is 2 wide, so one past the segment's right edge is still inside it; 14 is half
        // the height.
        const QPoint gap =
            control->mapTo(&scene.root, QPoint(int(control->segmentRect(0).right()) + 1, 14));
        EXPECT_TRUE(near(scene.grab().pixelColor(gap), well))
            << describe(scene.grab().pixelColor(gap));
        const QPoint inSegment =
            control->mapTo(&scene.root, QPoint(int(control->segmentRect(1).left()) + 4, 14));
        // With no thumb, a segment's background has the same colour as the gap.
        EXPECT_TRUE(near(scene.grab().pixelColor(inSegment), well));
        testing::saveShot(scene.grab().copy(0, 0, control->width() + 20, 48),
                          "design_segmented_unmatched_" + testing::groundName(ground));

        // Pressing selects; the thumb appears there at once (it has nowhere to slide from).
        QTest::mouseClick(control->segment(1), Qt::LeftButton, {}, QPoint(20, 12));
        EXPECT_FALSE(control->isThumbMoving());
        ASSERT_TRUE(control->thumbRect());
        EXPECT_EQ(*control->thumbRect(), control->segmentRect(1));
        const QPoint thumb =
            control->mapTo(&scene.root, QPoint(int(control->segmentRect(1).left()) + 5, 14));
        // Colours stack in paint order: the backdrop, the well over it, then the thumb's fill over
        // both.
        EXPECT_TRUE(near(scene.grab().pixelColor(thumb), composite(theme.controlFill(), well)))
            << describe(scene.grab().pixelColor(thumb));
        testing::saveShot(scene.grab().copy(0, 0, control->width() + 20, 48),
                          "design_segmented_" + testing::groundName(ground));
    }
}

TEST(SegmentedControl, AChangeMadeElsewhereMovesUnderItsOwnMotion) {
    Scene scene(style::Ground::night);
    Bound bound{"library"};
    SegmentedControl control(workspaces(), bound.get(), bound.set(), false, scene.ticker,
                             &scene.root);
    // Assigning the value directly bypasses the setter, so the thumb stays where it is until
    // selectionChanged makes the control read the getter again.
    bound.value = "map";
    control.selectionChanged();  // no surrounding motion: at once
    EXPECT_FALSE(control.isThumbMoving());
    EXPECT_EQ(*control.thumbRect(), control.segmentRect(2));
    bound.value = "library";
    // The motion in force around the call decides how the thumb travels. The clock stands still
    // here, so the thumb is still on its way when checked.
    style::withMotion(style::Motion::gentle(), false, [&] { control.selectionChanged(); });
    EXPECT_TRUE(control.isThumbMoving());
    EXPECT_TRUE(bound.writes.empty()) << "the control writes only when pressed";
}

TEST(SegmentedControl, HelpTooltipsAndTheSelectedState) {
    Scene scene(style::Ground::night);
    Bound bound{"heal"};
    SegmentedControl control(
        {{"heal", "Heal", QString("Blends <texture>")}, {"clone", "Clone", std::nullopt}},
        bound.get(), bound.set(), false, scene.ticker, &scene.root);
    // Qt tooltips can render text as markup, so the help is escaped to show its angle brackets
    // literally. An option without help gets no tooltip.
    EXPECT_EQ(control.segment(0)->toolTip(), "Blends &lt;texture&gt;");
    EXPECT_TRUE(control.segment(1)->toolTip().isEmpty());
    QAccessibleInterface* heal = QAccessible::queryAccessibleInterface(control.segment(0));
    QAccessibleInterface* clone = QAccessible::queryAccessibleInterface(control.segment(1));
    ASSERT_TRUE(heal && clone);
    EXPECT_EQ(heal->text(QAccessible::Name), "Heal");
    EXPECT_TRUE(heal->state().selected);
    EXPECT_FALSE(clone->state().selected);
    // Pressing through accessibility writes the value just as a click does. The same two
    // interfaces are then read again, which shows that their selected state is live.
    clone->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(bound.value, "clone");
    EXPECT_FALSE(heal->state().selected);
    EXPECT_TRUE(clone->state().selected);
}

}  // namespace
}  // namespace palomir::design
