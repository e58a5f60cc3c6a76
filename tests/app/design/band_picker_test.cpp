/*
 * Tests a row of hue bands from three sides: single pixels of its painted image, mouse and tooltip
 * events, and its accessibility interface. A rig places the picker on a panel and records the ids
 * it reports. At the default width of 240 the eight cells are 30 wide each, and the fixed mouse
 * positions rely on that.
 */
#include "palomir/design/band_picker.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include "palomir/style/theme.hpp"
#include "value_controls.hpp"

namespace palomir::design {
namespace {

using namespace testing;

// The order matters, since the tests name bands by index, from 0 for red to 7 for magenta. The id
// doubles as the text key, and the tests expect that same word as tooltip and accessible name.
std::vector<HueBand> hslBands() {
    const struct {
        const char* id;
        double hue;
    } bands[] = {
        {"red", 0},    {"orange", 0.075}, {"yellow", 0.15}, {"green", 0.33},
        {"cyan", 0.5}, {"blue", 0.62},    {"purple", 0.75}, {"magenta", 0.88},
    };
    std::vector<HueBand> result;
    for (const auto& b : bands)
        result.emplace_back(b.id, b.hue, client::LocalizedText{"PalomirDevelopCore", b.id});
    return result;
}

// The picker is a child of the panel's root but also a member here. Declared last, it is destroyed
// first and leaves its parent before the root deletes its children. `writes` likewise has to
// outlive the picker, whose callback appends to it.
struct BandRig {
    BandRig(QString selection, QSet<QString> changed, int width = 240,
            style::Ground ground = style::Ground::night)
        : panel(ground, {width + 20, 50}),
          picker(
              hslBands(), selection, changed, [this](const QString& id) { writes.push_back(id); },
              &panel.root) {
        // Leaves a margin of 10 on each side: the panel is 20 wider and 20 taller than the picker.
        picker.setGeometry(10, 10, width, 30);
        panel.show();
    }
    // Colours at the parts of cell i.
    QColor dot(const QImage& image, int i) const { return image.pixelColor(centre(i).toPoint()); }
    // Samples the middle of the outline: a ring 21 across has an outer radius of 10.5, and half of
    // its 1.5 line inwards is 9.75.
    QColor ring(const QImage& image, int i) const {
        return image.pixelColor((centre(i) + QPointF(0, -9.75)).toPoint());
    }
    QColor mark(const QImage& image, int i) const {
        return image.pixelColor((centre(i) + QPointF(0, 14)).toPoint());
    }
    // Taken from the picker's own cell, so the probes follow the width: at 176 a cell is 22 wide,
    // and cell 7 has its centre at x = 7 × 22 + 11 = 165.
    QPointF centre(int i) const { return picker.cellRect(i).center(); }
    Panel panel;
    QStringList writes;
    BandPicker picker;
};

TEST(BandPicker, DotsRingsAndMarks) {
    // Supplies the ink to compare with, so its ground has to be the one the rig uses by default.
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    struct Case {
        const char* name;
        QString selection;
        QSet<QString> changed;
        int width;
        int ringed;  // -1 for none
        std::vector<int> marked;
    };
    // `ringed` and `marked` hold band indices. An id without a band adds nothing: {"teal", "red"}
    // marks cell 0 alone.
    const Case cases[] = {
        {"a selection and a changed band", "green", {"blue"}, 240, 3, {5}},
        {"a selection matching no band rings nothing", "teal", {}, 240, -1, {}},
        {"ids of no band are ignored", "red", {"teal", "red"}, 240, 0, {0}},
        {"selected and changed together", "cyan", {"cyan", "magenta"}, 240, 4, {4, 7}},
        {"a narrow row shrinks the cells alike", "magenta", {"red"}, 176, 7, {0}},
    };
    for (const Case& c : cases) {
        BandRig rig(c.selection, c.changed, c.width);
        const QImage image = paintedImage(rig.picker);
        // The corner of the first cell lies outside its dot, ring and mark, so it shows the bare
        // ground.
        const QColor ground = image.pixelColor(1, 1);
        for (int i = 0; i < 8; ++i) {
            EXPECT_DOUBLE_EQ(rig.picker.cellRect(i).width(), c.width / 8.0) << c.name;
            const QColor expected = BandPicker::dotColor(hslBands()[std::size_t(i)].hue);
            EXPECT_TRUE(nearRgb(rig.dot(image, i), expected, 3))
                << c.name << " dot " << i << rgb(rig.dot(image, i));
            // The ring is 21 across whatever the cell width, its 1.5-point outline inside.
            const bool ringed = i == c.ringed;
            // Comparing the match with `ringed` checks both directions: the ring is there on the
            // selected cell and absent on the others.
            EXPECT_EQ(nearRgb(rig.ring(image, i), theme.primaryInk(), 30), ringed)
                << c.name << " ring " << i;
            // Not being ink is too weak a check for an empty place; it must show the ground
            // itself.
            if (!ringed) {
                EXPECT_TRUE(nearRgb(rig.ring(image, i), ground, 3)) << c.name << " ring " << i;
            }
            const bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
            EXPECT_EQ(nearRgb(rig.mark(image, i), theme.primaryInk(), 40), marked)
                << c.name << " mark " << i;
        }
    }
    EXPECT_TRUE(nearRgb(BandPicker::dotColor(0), QColor::fromHsvF(0, 0.62f, 0.84f), 1));
    EXPECT_TRUE(nearRgb(BandPicker::dotColor(1.25), BandPicker::dotColor(0.25), 1)) << "hues wrap";
}

// Cells are found by x / 30: 5 falls in cell 0, red, and 3 × 30 + 29 = 119 is the last column of
// cell 3, green.
TEST(BandPicker, PressingACellWritesItsId) {
    BandRig rig("green", {});
    QTest::mouseClick(&rig.picker, Qt::LeftButton, {}, QPoint(5, 15));
    QTest::mouseClick(&rig.picker, Qt::LeftButton, {},
                      QPoint(3 * 30 + 29, 2));  // the cell's whole rectangle
    // A press released over another cell is no press.
    QTest::mousePress(&rig.picker, Qt::LeftButton, {}, QPoint(200, 15));
    // The press at 200 is in cell 6 and the release at 100 in cell 3, so neither "purple" nor a
    // second "green" is written.
    QTest::mouseRelease(&rig.picker, Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_EQ(rig.writes, (QStringList{"red", "green"}));
    // Like a binding, the written id is shown until the caller says otherwise.
    EXPECT_EQ(rig.picker.selection(), "green");
    EXPECT_TRUE(rig.picker.isSelected(3));
    // The caller can move the selection at any time; index 5 is blue.
    rig.picker.setSelection("blue");
    EXPECT_TRUE(rig.picker.isSelected(5));
}

TEST(BandPicker, TooltipsAndAccessibilityNameEachBand) {
    BandRig rig("yellow", {"red"});
    // x = 75 lies in cell 2, yellow. Sending the event directly skips the hover delay, so the
    // tooltip text can be read right after.
    QHelpEvent help(QEvent::ToolTip, QPoint(75, 15), rig.picker.mapToGlobal(QPoint(75, 15)));
    QApplication::sendEvent(&rig.picker, &help);
    EXPECT_EQ(QToolTip::text(), "yellow");
    QToolTip::hideText();
    // Qt's accessibility cache owns the interface, so the test does not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rig.picker);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 8);
    for (int i = 0; i < 8; ++i) {
        QAccessibleInterface* cell = face->child(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Button);
        EXPECT_EQ(cell->text(QAccessible::Name), hslBands()[std::size_t(i)].id);
        EXPECT_EQ(cell->state().selected, i == 2) << i;
        // indexOfChild must be the inverse of child(), so that a cell can be traced back to its
        // place in the row.
        EXPECT_EQ(face->indexOfChild(cell), i);
    }
    // The accessible press has the same effect as a click: the id is written once and the cell
    // becomes the selected one.
    face->child(6)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rig.writes, QStringList{"purple"});
    EXPECT_TRUE(face->child(6)->state().selected);
}

// Makes pictures to look at and holds no expectations of its own. The callback may be null here
// because nothing is pressed.
TEST(BandPicker, GrabsOnNightAndDay) {
    for (const auto ground : style::kAllGrounds) {
        Panel panel(ground, {260, 2 * 34 + 12});
        auto* first =
            new BandPicker(hslBands(), "orange", {"orange", "blue"}, nullptr, &panel.root);
        first->setGeometry(10, 8, 240, 30);
        // Hovered and pressed look the same as idle: the cells are plain buttons.
        auto* second = new BandPicker(hslBands(), "none", {"green"}, nullptr, &panel.root);
        // At 176 wide the cells shrink to 22, and "none" matches no band, so this row has no ring.
        second->setGeometry(10, 42, 176, 30);
        panel.show();
        saveShot(panel.root, ground == style::Ground::night ? "design_band_picker_night"
                                                            : "design_band_picker_day");
    }
}

}  // namespace
}  // namespace palomir::design

namespace palomir::design {
namespace {

// The expected colour is computed, not stored: the dot's normal colour at 0.4 opacity laid over
// the ground. With one band the single cell takes the full 60 × 30, which puts its dot at (30,
// 15).
TEST(ValueControls, DisabledControlsDrawAtFortyPerCent) {
    testing::Panel panel(style::Ground::night, {260, 50});
    auto* picker = new BandPicker({HueBand("red", 0, {"PalomirDevelopCore", "red"})}, "", {},
                                  nullptr, &panel.root);
    picker->setGeometry(10, 10, 60, 30);
    panel.show();
    const QColor ground = testing::paintedImage(*picker).pixelColor(1, 1);
    picker->setEnabled(false);
    const QColor dot = testing::paintedImage(*picker).pixelColor(30, 15);
    EXPECT_TRUE(testing::nearRgb(
        dot, testing::over(testing::withOpacity(BandPicker::dotColor(0), 0.4), ground), 3))
        << testing::rgb(dot);
}

}  // namespace
}  // namespace palomir::design
