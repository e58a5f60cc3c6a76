/*
 * Tests the capsule-shaped text buttons, the square icon button and the pop-up button on a scene
 * with a known backdrop. Mouse and hover events put a button in a state, then a grab of the scene
 * is compared with the theme's colours. Translucent fills are first composited over the backdrop,
 * since that mix is what the grab contains. Buttons made with new belong to the scene's root;
 * those on the stack are declared after the scene, so they are gone before it is.
 */
#include "palomir/design/buttons.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "design_scene.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::design {
namespace {

using testing::composite;
using testing::describe;
using testing::near;
using testing::Scene;
using testing::withOpacity;

// A move into (or out of) a widget as the window system would deliver it, enter and leave included.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        // Qt 6 hands enterEvent a QEnterEvent with local, window and global positions, so a plain
        // QEvent of that type would not do. Leaving carries no position.
        QEnterEvent enter(QPointF(2, 2), widget->mapTo(widget->window(), QPointF(2, 2)),
                          widget->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

// Grabs the whole scene and not the widget alone, so that translucent parts show the backdrop
// through them. Each call grabs anew and therefore sees the state of that moment.
QColor pixelAt(Scene& scene, QWidget* widget, QPoint local) {
    return scene.grab().pixelColor(widget->mapTo(&scene.root, local));
}

TEST(TextButtons, SizesInsetsAndTheTwoLineLabel) {
    // All four buttons stay at the root's origin and overlap, which does not matter for sizes; the
    // one pixel check below grabs its button alone.
    Scene scene(style::Ground::night);
    PrimaryButton primary("Keep", &scene.root);
    SecondaryButton secondary("Remove", &scene.root);
    PrimaryButton twoLines("Copy into\nthe library", &scene.root);
    PrimaryButton threeLines("Copy\ninto the\nlibrary", &scene.root);
    EXPECT_EQ(primary.height(), 28);
    EXPECT_EQ(secondary.height(), 28);
    // Each width is measured in the button's own font: label for the primary, body for the
    // secondary. The insets are 16 and 14 on either side, hence 32 and 28 in all, and the sum is
    // rounded up to whole points.
    const double keepWidth = QFontMetricsF(style::Typography::label()).horizontalAdvance("Keep");
    const double removeWidth = QFontMetricsF(style::Typography::body()).horizontalAdvance("Remove");
    EXPECT_EQ(primary.sizeHint().width(), int(std::ceil(keepWidth + 32)));
    EXPECT_EQ(secondary.sizeHint().width(), int(std::ceil(removeWidth + 28)));
    // DejaVu Sans's lines are 14 points apart, so two lines just fill the
    // minimum height and three exceed it; the capsule follows the label.
    const auto linesHeight = [](const QString& text) {
        // The 1000 × 1000 area is far larger than the label, so only its own line breaks decide
        // the height.
        return int(std::ceil(QFontMetricsF(style::Typography::label())
                                 .boundingRect(QRectF(0, 0, 1000, 1000), Qt::AlignCenter, text)
                                 .height()));
    };
    // 28 is a minimum: it holds until the label is taller, then the label's height takes over with
    // no extra inset.
    EXPECT_EQ(twoLines.sizeHint().height(), std::max(28, linesHeight(twoLines.text())));
    EXPECT_GT(threeLines.sizeHint().height(), 28);
    EXPECT_EQ(threeLines.sizeHint().height(), linesHeight(threeLines.text()));
    scene.root.show();
    const QImage image = threeLines.grab().toImage();
    EXPECT_TRUE(testing::near(image.pixelColor(image.width() / 2, image.height() - 2),
                              style::Theme::accent()))
        << "the capsule reaches the label's bottom";
    EXPECT_EQ(primary.font(), style::Typography::label());
    EXPECT_EQ(secondary.font(), style::Typography::body());
}

// Takes the same two buttons through idle, hovered, pressed and disabled in that order. Each step
// starts from the state the one before left, so the steps cannot be reordered freely.
TEST(TextButtons, StatesPaintTheirFillsAndOpacities) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        const style::Theme theme = scene.context->theme();
        auto* primary = new PrimaryButton("Keep", &scene.root);
        auto* secondary = new SecondaryButton("Remove", &scene.root);
        primary->move(20, 20);
        secondary->move(20, 70);
        scene.root.show();
        const QPoint probe(6, 14);  // inside the capsule, clear of the label and the edge
        const QColor under = scene.backdrop();

        EXPECT_TRUE(near(pixelAt(scene, primary, probe), style::Theme::accent()))
            << describe(pixelAt(scene, primary, probe));
        // The secondary fill gets denser with each state: 0.7 of the control fill at rest, 0.9
        // hovered and the full fill while pressed.
        EXPECT_TRUE(near(pixelAt(scene, secondary, probe),
                         composite(withOpacity(theme.controlFill(), 0.7), under)));

        hover(primary, true);
        hover(secondary, true);
        EXPECT_TRUE(secondary->isHovering());
        EXPECT_TRUE(near(pixelAt(scene, primary, probe), style::Theme::accent()))
            << "no hover look";
        EXPECT_TRUE(near(pixelAt(scene, secondary, probe),
                         composite(withOpacity(theme.controlFill(), 0.9), under)));

        // Pressed while hovered: the pressed fill wins over the hover fill.
        QTest::mousePress(primary, Qt::LeftButton, {}, QPoint(20, 14));
        // The events go straight to each widget, so both buttons can be held down at once and
        // grabbed in that state.
        QTest::mousePress(secondary, Qt::LeftButton, {}, QPoint(20, 14));
        // Stops here if a press did not take, since the colours below would then be compared with
        // the wrong state.
        ASSERT_TRUE(primary->isDown() && secondary->isDown());
        float h, s, v, a;
        style::Theme::accent().getHsvF(&h, &s, &v, &a);
        // Pressing darkens the accent by 0.08 in HSV value, on a scale of 0 to 1, and keeps its
        // hue and saturation.
        const QColor pressed = QColor::fromHsvF(h, s, v - 0.08f);
        EXPECT_TRUE(near(pixelAt(scene, primary, probe), pressed))
            << describe(pixelAt(scene, primary, probe));
        EXPECT_TRUE(near(pixelAt(scene, secondary, probe), composite(theme.controlFill(), under)));
        testing::saveShot(scene.grab().copy(10, 10, 200, 100),
                          "design_buttons_pressed_" + testing::groundName(ground));
        // Released before disabling, so that the last checks see buttons that are up.
        QTest::mouseRelease(primary, Qt::LeftButton, {}, QPoint(20, 14));
        QTest::mouseRelease(secondary, Qt::LeftButton, {}, QPoint(20, 14));
        // The secondary must lose its hover look too: disabled while hovered it could show 0.9 ×
        // 0.4 = 0.36 of the fill. The primary looks the same either way.
        hover(secondary, false);
        EXPECT_FALSE(secondary->isHovering());

        // Disabled: the whole button at 0.4.
        primary->setEnabled(false);
        secondary->setEnabled(false);
        EXPECT_TRUE(near(pixelAt(scene, primary, probe),
                         composite(withOpacity(style::Theme::accent(), 0.4), under)))
            << describe(pixelAt(scene, primary, probe)) << " over " << describe(under);
        // The two opacities multiply: the resting fill's 0.7 times the button's 0.4 is 0.28.
        EXPECT_TRUE(near(pixelAt(scene, secondary, probe),
                         composite(withOpacity(theme.controlFill(), 0.7 * 0.4), under)));
    }
}

TEST(TextButtons, PrimaryInkIsTheSameDarkOnEveryGround) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        // The letter M has upright stems, which give the ink a chance to cover whole pixels; along
        // the edges of a stroke it mixes with the fill.
        auto* primary = new PrimaryButton("MMMM", &scene.root);
        primary->move(10, 10);
        scene.root.show();
        // The label's middle, clear of the rounded ends (which show the backdrop).
        const QImage image = scene.grab().copy(primary->geometry().adjusted(16, 6, -16, -6));
        // The darkest pixel lies on a stem of the label: the label's ink.
        QColor darkest = Qt::white;
        // Starts from white, so the search ends at the darkest pixel of the cut-out wherever the
        // font places the stems.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = image.pixelColor(x, y);
        EXPECT_TRUE(near(darkest, PrimaryButton::labelInk(), 3)) << describe(darkest);
    }
}

TEST(TextButtons, OnlyTheCapsuleTakesClicks) {
    Scene scene(style::Ground::night);
    SecondaryButton button("Remove", &scene.root);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    scene.root.show();
    // Inside the widget's rectangle but off the capsule: at height 28 the end has a radius of 14
    // around (14, 14), and (1, 1) is about 18.4 away from that centre.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded end
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, 14));
    EXPECT_EQ(clicks, 1);
}

// Produces one picture per ground for viewing, with idle, hovered, disabled and two-line buttons
// side by side, and expects nothing of it.
TEST(TextButtons, GrabsOnNightAndDay) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        scene.root.resize(420, 90);
        auto* a = new PrimaryButton("Keep photos", &scene.root);
        auto* b = new SecondaryButton("Remove", &scene.root);
        auto* c = new SecondaryButton("Hovered", &scene.root);
        auto* d = new PrimaryButton("Disabled", &scene.root);
        auto* e = new SecondaryButton("Disabled", &scene.root);
        auto* f = new PrimaryButton("Copy into\nthe library", &scene.root);
        a->move(10, 10);
        b->move(130, 10);
        c->move(230, 10);
        d->move(10, 50);
        e->move(130, 50);
        f->move(230, 46);
        d->setEnabled(false);
        e->setEnabled(false);
        scene.root.show();
        // The hover is sent by hand, so the picture does not depend on where the real pointer is.
        hover(c, true);
        testing::saveShot(scene.grab(), "design_buttons_" + testing::groundName(ground));
    }
}

// An off and an on button stand side by side so that both looks come from one grab. Just the off
// one gets an action, as it is the one clicked.
TEST(IconButton, PlatesBarAndInksByState) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        const style::Theme theme = scene.context->theme();
        int actions = 0;
        auto* off = new IconButton(
            style::symbol("xmark"), "Close", false, 28, [&] { ++actions; }, &scene.root);
        auto* on =
            new IconButton(style::symbol("checkmark"), "Guides", true, 28, nullptr, &scene.root);
        off->move(10, 10);
        on->move(50, 10);
        scene.root.show();
        const QColor under = scene.backdrop();
        const QPoint plate(3, 14);  // inside the plate, beside the glyph
        EXPECT_EQ(off->size(), QSize(28, 28));
        // The symbol's name can be read as a property, so the glyph can be told without looking at
        // pixels.
        EXPECT_EQ(off->property("symbol").toString(), "xmark");
        EXPECT_TRUE(near(pixelAt(scene, off, plate), under)) << "no plate while away";
        EXPECT_TRUE(near(pixelAt(scene, on, plate), composite(theme.controlFill(), under)));
        // The on bar: 10 × 2, its lower edge 3 points above the bottom.
        EXPECT_EQ(on->onBarRect(), QRectF(9, 23, 10, 2));
        // In a 28-point square the bar starts at x = (28 − 10) / 2 = 9 and y = 28 − 3 − 2 = 23,
        // covering rows 23 and 24. Row 26 is below it and shows the plate again.
        EXPECT_TRUE(near(pixelAt(scene, on, QPoint(14, 23)), style::Theme::accent(), 3))
            << describe(pixelAt(scene, on, QPoint(14, 23)));
        EXPECT_TRUE(
            near(pixelAt(scene, on, QPoint(14, 26)), composite(theme.controlFill(), under)));
        // The same point on the off button shows the backdrop: it has neither bar nor plate.
        EXPECT_TRUE(near(pixelAt(scene, off, QPoint(14, 23)), under));

        hover(off, true);
        EXPECT_TRUE(off->isHovering());
        // Hovering gives a fainter plate than being on: 0.6 of the fill against all of it.
        EXPECT_TRUE(near(pixelAt(scene, off, plate),
                         composite(withOpacity(theme.controlFill(), 0.6), under)));
        hover(off, false);
        EXPECT_TRUE(near(pixelAt(scene, off, plate), under)) << "leaving removes the plate at once";

        // The whole square is the hit area, its transparent corners included.
        QTest::mouseClick(off, Qt::LeftButton, {}, QPoint(0, 0));
        QTest::mouseClick(off, Qt::LeftButton, {}, QPoint(27, 27));
        EXPECT_EQ(actions, 2);
        testing::saveShot(scene.grab().copy(0, 0, 100, 50),
                          "design_icon_buttons_" + testing::groundName(ground));
    }
}

// Watches the ink through a custom glyph painter, which receives the colour as an argument; no
// pixel has to be read.
TEST(IconButton, GlyphInkFollowsHoverAndOn) {
    Scene scene(style::Ground::night);
    const style::Theme theme = scene.context->theme();
    std::vector<QColor> inks;
    // Runs on every paint and writes to `inks`, which is declared before the button so that it
    // outlives it. The frame is a 13-point glyph centred in 28: (28 − 13) / 2 = 7.5.
    const auto glyph = [&inks](QPainter&, const QRectF& frame, const QColor& ink) {
        inks.push_back(ink);
        EXPECT_EQ(frame, QRectF(7.5, 7.5, 13, 13));
    };
    IconButton button("Compare", false, 28, nullptr, glyph, &scene.root);
    scene.root.show();
    button.grab();
    hover(&button, true);
    button.grab();
    // The hover ends before the button is switched on, so the last ink is due to the on state
    // alone.
    hover(&button, false);
    button.setOn(true);
    button.grab();
    // Each grab() paints at once, giving at least three entries. Showing the window may add more
    // at the start, so the checks count from the ends: the first entry is idle, the last two are
    // hovered and on.
    ASSERT_GE(inks.size(), 3u);
    EXPECT_EQ(inks.front(), theme.ink());
    EXPECT_EQ(inks[inks.size() - 2], theme.primaryInk());
    EXPECT_EQ(inks.back(), theme.primaryInk());
}

TEST(IconButton, TooltipIsEscapedAndTheOnStateIsSelected) {
    Scene scene(style::Ground::night);
    IconButton button(style::symbol("xmark"), "<b>Reset</b> & go", false, 22, nullptr, &scene.root);
    // Qt shows a tooltip that looks like HTML as rich text; escaping makes the tags appear as
    // typed. The accessible name is plain text and keeps the label unescaped.
    EXPECT_EQ(button.toolTip(), "&lt;b&gt;Reset&lt;/b&gt; &amp; go");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "<b>Reset</b> & go");
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_FALSE(face->state().selected);
    button.setOn(true);
    // The interface obtained earlier follows the button: state() is asked again after each change.
    EXPECT_TRUE(face->state().selected);
    button.setOn(false);
    EXPECT_FALSE(face->state().selected);
}

TEST(PopUpButton, ShowsTheChosenTitleAndOffersCheckedItemsInSections) {
    Scene scene(style::Ground::night);
    QString chosen = "b";
    std::vector<QString> picks;
    PopUpButton* button = nullptr;
    // The first section has an empty title and gets no heading in the menu; the second is headed
    // by its title.
    button = new PopUpButton(
        {{"", {{"a", "Fit"}, {"b", "Fill & crop"}}}, {"Sizes", {{"c", "1:1"}, {"d", "2:1"}}}},
        chosen, [&](const QString& id) { picks.push_back(id); }, &scene.root);
    button->move(20, 20);
    button->resize(button->sizeHint());
    scene.root.show();
    EXPECT_EQ(button->shownTitle(), "Fill & crop");
    EXPECT_EQ(button->height(), 28);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    QMenu* menu = button->pickerMenu();
    QStringList texts;
    QAction* checked = nullptr;
    QAction* square = nullptr;
    // Collects the rows as they would appear, with headings in brackets. An action's data holds
    // the id, while its text is only for display, so items are identified by data.
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? "[" + action->text() + "]" : action->text());
        if (action->isChecked()) checked = action;
        if (action->data().toString() == "c") square = action;
    }
    // In a menu text a single & marks a shortcut letter, so the title's & has to be doubled there.
    // shownTitle() returns it as given, with one.
    EXPECT_EQ(texts, QStringList({"Fit", "Fill && crop", "[Sizes]", "1:1", "2:1"}));
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->data().toString(), "b");
    testing::saveShot(scene.grab().copy(0, 0, 200, 70), "design_pop_up_button_night");

    // Picking reports the id; the check follows only the caller's selection.
    ASSERT_NE(square, nullptr);
    // A checkable QAction toggles itself when triggered, yet the check must still be on "b"
    // afterwards: picking reports an id, and just setSelection moves the check and the title.
    square->trigger();
    EXPECT_EQ(picks, std::vector<QString>{"c"});
    EXPECT_TRUE(checked->isChecked());
    EXPECT_FALSE(square->isChecked());
    button->setSelection("c");
    EXPECT_TRUE(square->isChecked());
    EXPECT_FALSE(checked->isChecked());
    EXPECT_EQ(button->shownTitle(), "1:1");
    // An id that matches no item clears the title; the previous "1:1" does not linger.
    button->setSelection("none of them");
    EXPECT_EQ(button->shownTitle(), QString());
}

TEST(PopUpButton, APressOpensTheMenuAtOnce) {
    Scene scene(style::Ground::day);
    PopUpButton button({{"", {{"a", "Fit"}, {"b", "Fill"}}}}, "a", nullptr, &scene.root);
    button.resize(button.sizeHint());
    scene.root.show();
    // Shared with the timer's callback, so the flag exists for as long as either side needs it.
    auto shown = std::make_shared<bool>(false);
    // The menu runs until it closes; the timer looks, then closes it.
    QPointer<QMenu> menu = button.pickerMenu();
    // Has to be queued before the click, because the click does not return while the menu is open.
    // The zero timer then fires inside the menu's own event loop. The QPointer turns null if the
    // menu is deleted first.
    QTimer::singleShot(0, [shown, menu] {
        if (!menu) return;
        *shown = menu->isVisible();
        // Ends the menu's event loop; without this the click below would wait forever.
        menu->close();
    });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 14));
    EXPECT_TRUE(*shown);
}

}  // namespace
}  // namespace palomir::design
