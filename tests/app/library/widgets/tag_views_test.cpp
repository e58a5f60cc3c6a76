/*
 * Checks the tag field's highlight and the tag chips' layout and removal on real widgets in a test
 * scene. Animation runs on the scene's clock, so tests step through it without waiting. Looks are
 * checked by sampling pixels from a saved grab. Removing a chip is a round trip: the click reports
 * the tag to the owner, and the chips change when the owner calls `setTags`.
 */
#include "palomir/library/tag_views.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <chrono>

#include "library_scene.hpp"
#include "palomir/style/rim_painter.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using testing::Scene;

// The colour at the middle of the field's left border, in grab pixels.
QColor leftBorder(const QImage& grab, const QWidget& field) {
    // Widget positions are in points but the grab is in device pixels. At a ratio of 2, a field at
    // (20, 20) and 24 high is sampled at pixel (40, 64). The grab must cover the whole window,
    // since the point is mapped to it.
    const double ratio = grab.devicePixelRatio();
    const QPoint at = field.mapTo(field.window(), QPoint(0, field.height() / 2));
    return grab.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

// Sums the channel differences, from 0 for equal colours to 765 for black against white; alpha is
// left out.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST(TagFieldAtEachScale, LightsUpWithTheQuickSpringAndAtOnceUnderReduceMotion) {
    for (const bool reduceMotion : {false, true}) {
        Scene scene(style::Ground::night, reduceMotion);
        auto* field = new TagField(scene.ticker, &scene.root);
        field->setGeometry(20, 20, 200, TagField::kHeight);
        scene.root.show();
        EXPECT_EQ(field->height(), 24);
        EXPECT_EQ(field->placeholderText(), "Add Tag");
        EXPECT_DOUBLE_EQ(field->litFraction(), 0);
        field->setLit(true);
        if (reduceMotion) {
            EXPECT_DOUBLE_EQ(field->litFraction(), 1) << "at once";
            continue;
        }
        // Fill, border colour and width move together, along the spring.
        scene.clock.advance(50ms);
        const double partway = field->litFraction();
        // The wide bounds show that the change is under way without fixing the spring's exact
        // curve.
        EXPECT_GT(partway, 0.05);
        EXPECT_LT(partway, 0.95);
        scene.clock.advance(2s);
        EXPECT_NEAR(field->litFraction(), 1, 1e-3);
        field->setLit(false);
        scene.clock.advance(2s);
        EXPECT_NEAR(field->litFraction(), 0, 1e-3);
    }
}

TEST(TagFieldAtEachScale, LitAndUnlitLooks) {
    for (const style::Ground ground : style::kAllGrounds) {
        // Reduced motion makes `setLit` take effect at once, so the grab shows the final look with
        // no clock to advance.
        Scene scene(ground, true);
        scene.root.resize(260, 110);
        auto* unlit = new TagField(scene.ticker, &scene.root);
        unlit->setGeometry(20, 20, 200, TagField::kHeight);
        auto* lit = new TagField(scene.ticker, &scene.root);
        lit->setGeometry(20, 60, 200, TagField::kHeight);
        lit->setText("Harbour & Sea");
        lit->setLit(true);
        scene.root.show();
        const QImage grab =
            testing::saveShot(scene.root, "tag-field-" + testing::groundName(ground));
        const QColor accent = style::rimAccent();
        EXPECT_LT(distance(leftBorder(grab, *lit), accent), 60)
            << "lit border in the accent yellow";
        EXPECT_GT(distance(leftBorder(grab, *unlit), accent), 150)
            << "unlit border in the hairline";
    }
}

TEST(TagChipsAtEachScale, RemovingAChipTellsItsTagOnlyAndTheOwnerChangesTheList) {
    for (const style::Ground ground : style::kAllGrounds) {
        Scene scene(ground);
        scene.root.resize(240, 120);
        QStringList removed;
        // The third tag looks like markup; the grab shows how it is drawn.
        auto* chips = new TagChips({"Sea", "Harbour at dusk", "<b>bold</b>", "Boats"},
                                   [&](const QString& tag) { removed.append(tag); });
        auto* column = new QVBoxLayout(&scene.root);
        column->setContentsMargins(12, 12, 12, 12);
        column->addWidget(chips);
        column->addStretch(1);
        scene.root.show();
        // Runs the pending layout, without which the chips' positions below would not be settled.
        QCoreApplication::processEvents();
        const std::vector<TagChip*> shown = chips->chips();
        ASSERT_EQ(shown.size(), 4u);
        for (TagChip* chip : shown) EXPECT_EQ(chip->height(), TagChip::kHeight);
        // Wrapped into more than one line at this width, 6 points apart.
        EXPECT_EQ(shown[0]->y(), shown[1]->y());
        EXPECT_GT(shown[3]->y(), shown[0]->y());
        // `QRect::right()` is one less than the true edge, hence the 1; the 6 is the gap. A chip
        // at 12 and 40 wide has its right at 51, so the next starts at 58.
        EXPECT_EQ(shown[1]->x(), shown[0]->geometry().right() + 1 + 6);
        EXPECT_EQ(shown[1]->removeButton()->toolTip(), "Remove Tag");
        testing::saveShot(scene.root, "tag-chips-" + testing::groundName(ground));

        QTest::mouseClick(shown[1]->removeButton(), Qt::LeftButton);
        EXPECT_EQ(removed, QStringList{"Harbour at dusk"});
        EXPECT_EQ(chips->chips().size(), 4u) << "the list changes only with the owner's tags";
        TagChip* kept = shown[3];
        // Boats moves from last to first and must keep its widget. The pointers in `shown` for
        // dropped tags should not be used after this.
        chips->setTags({"Boats", "Sea"});
        ASSERT_EQ(chips->chips().size(), 2u);
        EXPECT_EQ(chips->chips()[0], kept) << "a chip is identified by its tag";
        EXPECT_EQ(chips->chips()[1]->tag(), "Sea");
    }
}

}  // namespace
}  // namespace palomir::library
