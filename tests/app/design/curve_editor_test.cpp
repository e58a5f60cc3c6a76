/*
 * Drives a CurveEditor with a simulated pointer and a clock moved by hand, and compares what it
 * reports, holds and paints with values worked out from pixel positions. The rig turns each
 * reported list into one line of text, so a whole gesture reads as a list of strings. Points are
 * matched by id, not by position, which tells a point made by the editor from the caller's. The
 * rig does not hand reports back to the editor, so the gesture's own list and the caller's list
 * can be told apart.
 */
#include "palomir/design/curve_editor.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <cmath>

#include "palomir/style/style_texts.hpp"
#include "palomir/style/theme.hpp"
#include "value_controls.hpp"

namespace palomir::design {
namespace {

using namespace testing;
using style::ChangePhase;
using style::CurvePoint;
using Points = CurveEditor::Points;

// Points are named by the caller's ids "a", "b", ... so reports read as text.
QUuid idOf(char name) { return QUuid::createUuidV5(QUuid(), QByteArray(1, name)); }

Points pointsOf(std::initializer_list<std::tuple<char, double, double>> list) {
    Points points;
    for (const auto& [name, x, y] : list) points.emplace_back(idOf(name), x, y);
    return points;
}

// "a(0.25,0.5) b(…) ongoing"; a point the editor added reads "+".
std::string curveText(const Points& points, ChangePhase phase) {
    std::string out;
    for (const CurvePoint& p : points) {
        // A version 5 UUID is computed from its name, so a letter gives the same id on each call
        // and can be found again by trying them in turn. Names must lie in 'a' to 'h'; another one
        // would read as +, like a point the editor added.
        char name = '+';
        for (char c = 'a'; c <= 'h'; ++c)
            if (idOf(c) == p.id()) name = c;
        out += name;
        // Six significant digits hide rounding noise and drop trailing zeros: 0.30000000000000004
        // reads 0.3, so the texts can be compared exactly.
        out += "(" + QString::number(p.x, 'g', 6).toStdString() + "," +
               QString::number(p.y, 'g', 6).toStdString() + ") ";
    }
    return out + phaseName(phase);
}

// A 200 × 100 editor: value (x, y) sits at (200 x, 100 (1 − y)).
struct CurveRig {
    // The panel is 20 larger than the editor each way, which leaves a margin of 10 around it. The
    // callback captures this, so a rig has to stay where it was built.
    explicit CurveRig(Points points, QSize size = {200, 100},
                      style::Ground ground = style::Ground::night)
        : panel(ground, size + QSize(20, 20)),
          editor(
              std::move(points), style::CurveInterpolation::monotoneSpline, {}, std::nullopt,
              [this](const Points& p, ChangePhase phase) {
                  reports.push_back(curveText(p, phase));
              },
              &panel.root) {
        editor.setClock(&panel.clock);
        editor.setGeometry(10, 10, size.width(), size.height());
        panel.show();
    }
    // The order of these members matters. The editor takes the panel's root as its parent, so the
    // panel must be built first. It must also be destroyed last, because a Qt parent deletes the
    // children it still has, and the editor is a member, not a heap object. reports has to exist
    // before the editor whose callback fills it.
    Panel panel;
    std::vector<std::string> reports;
    CurveEditor editor;
    Pointer pointer{&editor};
};

struct CurveStep {
    enum Kind { press, move, release, wait } kind;
    // Pixels inside the editor for the pointer steps. A wait step reads x as milliseconds and
    // ignores y.
    double x = 0, y = 0;
};

void run(CurveRig& rig, const std::vector<CurveStep>& steps) {
    for (const CurveStep& s : steps) {
        const QPoint at(int(std::lround(s.x)), int(std::lround(s.y)));
        switch (s.kind) {
            case CurveStep::press:
                rig.pointer.press(at);
                break;
            case CurveStep::move:
                rig.pointer.move(at);
                break;
            case CurveStep::release:
                rig.pointer.release(at);
                break;
            case CurveStep::wait:
                rig.panel.clock.advance(std::chrono::milliseconds(int(s.x)));
                break;
        }
    }
}

// A press sends an ongoing report and the release an ended one. A press at (104, 50) means x = 104
// / 200 = 0.52 and y = 1 − 50 / 100 = 0.5; b sits at pixel (100, 50), only 4 away, so it is taken
// and moves to 0.52 at once. A press at (100, 80) is 30 from b, so it adds a point at x = 0.5,
// which goes behind b and is pushed to 0.52.
TEST(CurveEditor, GesturesReportTheWholeListInOrder) {
    const Points three = pointsOf({{'a', 0, 0}, {'b', 0.5, 0.5}, {'c', 1, 1}});
    struct Case {
        const char* name;
        Points points;
        std::vector<CurveStep> steps;
        std::vector<std::string> expected;
    };
    // Limits apply in two steps: a move to (300, -40) is first pinned to (1, 1), then held 0.02
    // short of c, which gives 0.98. A first or last point keeps its x instead, so dragging a from
    // (0, 100) to (60, 80) changes only y, to 0.2. A second click removes an inner point after a
    // wait of 200 ms, but not after 400 ms.
    const Case cases[] = {
        {"an empty list: a press adds a first point, which then moves only vertically",
         {},
         {{CurveStep::press, 50, 50}, {CurveStep::move, 150, 20}, {CurveStep::release, 150, 20}},
         {"+(0.25,0.5) ongoing", "+(0.25,0.8) ongoing", "+(0.25,0.8) ended"}},
        {"a grab jumps to the pointer; the neighbour limit holds it 0.02 short",
         three,
         {{CurveStep::press, 104, 50},
          {CurveStep::move, 190, 30},
          {CurveStep::move, 10, 30},
          {CurveStep::release, 10, 30}},
         {"a(0,0) b(0.52,0.5) c(1,1) ongoing", "a(0,0) b(0.95,0.7) c(1,1) ongoing",
          "a(0,0) b(0.05,0.7) c(1,1) ongoing", "a(0,0) b(0.05,0.7) c(1,1) ended"}},
        {"the end points keep their x",
         three,
         {{CurveStep::press, 0, 100}, {CurveStep::move, 60, 80}, {CurveStep::release, 60, 80}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0.2) b(0.5,0.5) c(1,1) ongoing",
          "a(0,0.2) b(0.5,0.5) c(1,1) ended"}},
        {"beyond the edges pins x and y before the neighbour limits",
         three,
         {{CurveStep::press, 100, 50},
          {CurveStep::move, 300, -40},
          {CurveStep::move, -50, 160},
          {CurveStep::release, -50, 160}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.98,1) c(1,1) ongoing",
          "a(0,0) b(0.02,0) c(1,1) ongoing", "a(0,0) b(0.02,0) c(1,1) ended"}},
        {"a press left of the first point makes a new first point",
         pointsOf({{'a', 0.2, 0.2}, {'c', 1, 1}}),
         {{CurveStep::press, 10, 90}, {CurveStep::move, 80, 90}, {CurveStep::release, 80, 90}},
         {"+(0.05,0.1) a(0.2,0.2) c(1,1) ongoing", "+(0.05,0.1) a(0.2,0.2) c(1,1) ongoing",
          "+(0.05,0.1) a(0.2,0.2) c(1,1) ended"}},
        {"a new point at the x of an existing one comes after it",
         three,
         {{CurveStep::press, 100, 80}, {CurveStep::release, 100, 80}},
         // …and, being an inner point, keeps 0.02 from it.
         {"a(0,0) b(0.5,0.5) +(0.52,0.2) c(1,1) ongoing",
          "a(0,0) b(0.5,0.5) +(0.52,0.2) c(1,1) ended"}},
        {"two clicks on an inner point remove it with one ended report",
         three,
         {{CurveStep::press, 100, 50},
          {CurveStep::release, 100, 50},
          {CurveStep::wait, 200},
          {CurveStep::press, 101, 51},
          {CurveStep::release, 101, 51}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.5) c(1,1) ended",
          "a(0,0) b(0.505,0.49) c(1,1) ongoing", "a(0,0) c(1,1) ended"}},
        // This caller does not feed the list back, so b is back at 0.5.
        {"a click after a drag of the same point removes it",
         three,
         {{CurveStep::press, 100, 50},
          {CurveStep::move, 120, 50},
          {CurveStep::release, 120, 50},
          {CurveStep::wait, 100},
          {CurveStep::press, 100, 50},
          {CurveStep::release, 100, 50}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.6,0.5) c(1,1) ongoing",
          "a(0,0) b(0.6,0.5) c(1,1) ended", "a(0,0) b(0.5,0.5) c(1,1) ongoing",
          "a(0,0) c(1,1) ended"}},
        {"two clicks slower than the interval keep the point",
         three,
         {{CurveStep::press, 100, 50},
          {CurveStep::release, 100, 50},
          {CurveStep::wait, 400},
          {CurveStep::press, 100, 50},
          {CurveStep::release, 100, 50}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.5) c(1,1) ended",
          "a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.5) c(1,1) ended"}},
        {"a double click on an end point is a single click",
         three,
         {{CurveStep::press, 200, 0},
          {CurveStep::release, 200, 0},
          {CurveStep::wait, 100},
          {CurveStep::press, 200, 0},
          {CurveStep::release, 200, 0}},
         {"a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.5) c(1,1) ended",
          "a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.5) c(1,1) ended"}},
    };
    for (const Case& c : cases) {
        // With a new rig for each case, a click cannot pair with the last click of the case
        // before.
        CurveRig rig(c.points);
        run(rig, c.steps);
        EXPECT_EQ(rig.reports, c.expected) << c.name;
        EXPECT_FALSE(rig.editor.dragged()) << c.name;
        // The rig never passes a reported list to setPoints, so after the release the editor falls
        // back to the list it was built with, even when a point was added, moved or removed.
        EXPECT_EQ(rig.editor.currentPoints(), c.points)
            << c.name << ": the caller's list is shown again";
    }
}

// A point is grabbed when it is less than 10 pixels away. In the ties b sits at pixel 100 and c at
// 104, so a press at 102 is 2 from each, and the one that comes first in the list wins, whatever
// its x.
TEST(CurveEditor, GrabDistanceAndTies) {
    struct Case {
        const char* name;
        Points points;
        QPointF press;
        const char* grabbed;  // "+" for a new point
    };
    // The press is sent as a fractional point straight to the recogniser's
    // start, so the distances are exact.
    const Case cases[] = {
        {"exactly 10 points away adds a point", pointsOf({{'b', 0.5, 0.5}}), {110, 50}, "+"},
        {"9.99 points away grabs", pointsOf({{'b', 0.5, 0.5}}), {109.99, 50}, "b"},
        {"equal distances: the earlier point wins",
         pointsOf({{'b', 0.5, 0.5}, {'c', 0.52, 0.5}}),
         {102, 50},
         "b"},
        {"equal distances, the other order",
         pointsOf({{'c', 0.52, 0.5}, {'b', 0.5, 0.5}}),
         {102, 50},
         "c"},
    };
    for (const Case& c : cases) {
        CurveRig rig(c.points);
        QMouseEvent press(QEvent::MouseButtonPress, c.press, rig.editor.mapToGlobal(c.press),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&rig.editor, &press);
        // The id is read while the button is still down, because a finished gesture leaves
        // dragged() empty. The assertion guards the dereference below.
        ASSERT_TRUE(rig.editor.dragged()) << c.name;
        char grabbed = '+';
        for (char n = 'a'; n <= 'h'; ++n)
            if (idOf(n) == *rig.editor.dragged()) grabbed = n;
        EXPECT_EQ(std::string(1, grabbed), c.grabbed) << c.name;
        QMouseEvent release(QEvent::MouseButtonRelease, c.press, rig.editor.mapToGlobal(c.press),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&rig.editor, &release);
    }
}

// From press to release the editor works on a list of its own, so currentPoints and the reports
// keep a, b and c whatever the caller sets. The moves to rows 40, 30 and 20 give y = 0.6, 0.7 and
// 0.8.
TEST(CurveEditor, ACallerReplacingTheListMidDragDoesNotDisturbIt) {
    CurveRig rig(pointsOf({{'a', 0, 0}, {'b', 0.5, 0.5}, {'c', 1, 1}}));
    rig.pointer.press(QPoint(100, 50));
    rig.pointer.move(QPoint(100, 40));
    // The caller feeds back an older list, then one without the dragged point.
    rig.editor.setPoints(pointsOf({{'a', 0, 0}, {'c', 1, 1}}));
    EXPECT_EQ(curveText(rig.editor.currentPoints(), ChangePhase::ongoing),
              "a(0,0) b(0.5,0.6) c(1,1) ongoing");
    rig.pointer.move(QPoint(100, 30));
    rig.editor.setPoints(pointsOf({{'d', 0.3, 0.3}}));
    rig.pointer.move(QPoint(100, 20));
    rig.pointer.release(QPoint(100, 20));
    EXPECT_EQ(rig.reports,
              (std::vector<std::string>{
                  "a(0,0) b(0.5,0.5) c(1,1) ongoing", "a(0,0) b(0.5,0.6) c(1,1) ongoing",
                  "a(0,0) b(0.5,0.7) c(1,1) ongoing", "a(0,0) b(0.5,0.8) c(1,1) ongoing",
                  "a(0,0) b(0.5,0.8) c(1,1) ended"}));
    // Afterwards the caller's last list shows, and the next press works on it.
    EXPECT_EQ(curveText(rig.editor.currentPoints(), ChangePhase::ended), "d(0.3,0.3) ended");
    // d lies at pixel (60, 70), so this click takes it and adds nothing.
    rig.pointer.click(QPoint(60, 70));
    EXPECT_EQ(rig.reports.back(), "d(0.3,0.3) ended");
}

TEST(CurveEditor, AccessibilityCountsTheGivenPoints) {
    CurveRig rig(pointsOf({{'a', 0, 0}, {'b', 0.5, 0.5}, {'c', 1, 1}}));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rig.editor);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_EQ(face->text(QAccessible::Name), "Curve");
    EXPECT_EQ(face->text(QAccessible::Value), style::curvePointsText(3));
    rig.pointer.press(QPoint(40, 40));  // adds a fourth point to the gesture's list only
    EXPECT_EQ(face->text(QAccessible::Value), style::curvePointsText(3));
    rig.pointer.release(QPoint(40, 40));
}

// Pixels of the drawing: histogram, grid, dashed identity, curve and handles.
TEST(CurveEditor, DrawsTheLayersInOrder) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    std::vector<double> bins(256, 0.0);
    for (std::size_t i = 128; i < 256; ++i) bins[i] = 1;  // a solid block on the right half
    CurveRig rig(pointsOf({{'a', 0, 0.25}, {'b', 0.5, 0.75}}), {201, 101});
    rig.editor.setBackground(bins);
    const QImage image = paintedImage(rig.editor);
    // The well's colour is read where no bin, grid line or curve is drawn. The translucent layers
    // are then checked by blending the theme's colours over it.
    const QColor well = image.pixelColor(30, 90);
    const QColor histogram = image.pixelColor(170, 90);
    EXPECT_TRUE(nearRgb(histogram, over(withOpacity(theme.secondaryInk(), 0.22), well), 4))
        << rgb(histogram);
    // At 94% of 101 rows the bins start at about row 6, so row 8 lies inside them and row 4 above.
    EXPECT_TRUE(nearRgb(image.pixelColor(170, 8), histogram, 3))
        << "the bins reach 94% of the height";
    EXPECT_TRUE(nearRgb(image.pixelColor(170, 4), well, 3)) << "and no higher";
    // The curve passes through the handles; the handle of b is primary ink.
    EXPECT_TRUE(nearRgb(image.pixelColor(100, 25), theme.primaryInk(), 10))
        << rgb(image.pixelColor(100, 25));
    // The grid's hairlines at the quarters.
    // (x = 50.25 covers three quarters of pixel 50.)
    EXPECT_TRUE(
        nearRgb(image.pixelColor(50, 90), over(withOpacity(theme.hairline(), 0.75), well), 3))
        << rgb(image.pixelColor(50, 90)) << " on " << rgb(well);
    // The identity is dashed 2 on, 3 off: about two fifths of it is inked.
    int on = 0, samples = 0;
    // This stretch of the diagonal runs left of the first vertical grid line, below the curve and
    // clear of the bins, so a pixel that differs from the well belongs to a dash. Of about 150
    // samples, two fifths are 60; the bounds of about 30 and 112 leave room for softened edges.
    for (double t = 0.05; t < 0.2; t += 0.001, ++samples) {
        const QColor c = image.pixelColor(int(201 * t), int(101 * (1 - t)));
        on += !nearRgb(c, well, 3);
    }
    EXPECT_GT(on, samples / 5);
    EXPECT_LT(on, samples * 3 / 4);
    // A background of 0 or 1 bins draws nothing.
    for (const std::size_t count : {0u, 1u}) {
        rig.editor.setBackground(std::vector<double>(count, 1.0));
        EXPECT_TRUE(nearRgb(paintedImage(rig.editor).pixelColor(170, 90), well, 2)) << count;
    }
}

// Only the histogram's part of the kept picture is drawn again when it
// changes: the result is what an editor showing that histogram from the start
// draws, at scale 1 and at a fractional scale.
TEST(CurveEditor, ANewHistogramDrawsAsAFreshEditorWould) {
    std::vector<double> first(256), second(256);
    for (std::size_t i = 0; i < 256; ++i) {
        first[i] = 0.5 + 0.45 * std::sin(double(i) / 22);
        second[i] = double(i * 37 % 101) / 100;
    }
    for (const double ratio : {1.0, 1.5}) {
        CurveRig kept(pointsOf({{'a', 0, 0}, {'b', 1, 1}}), {201, 101});
        CurveRig fresh(pointsOf({{'a', 0, 0}, {'b', 1, 1}}), {201, 101});
        // The image is 302 × 152 because 201 × 1.5 = 301.5 and 101 × 1.5 = 151.5 are rounded up.
        // Without the fill, pixels the editor does not cover would be undefined and the images
        // could differ by chance.
        const auto painted = [ratio](CurveEditor& editor) {
            QImage image(QSize(302, 152), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            editor.render(&image);
            return image;
        };
        // The painting that follows is thrown away but needed: it makes the kept editor draw
        // first, so that the next setBackground has an old histogram to replace.
        kept.editor.setBackground(first);
        (void)painted(kept.editor);
        kept.editor.setBackground(second);
        fresh.editor.setBackground(second);
        EXPECT_EQ(painted(kept.editor), painted(fresh.editor)) << ratio;
        kept.editor.setBackground({});
        fresh.editor.setBackground({});
        EXPECT_EQ(painted(kept.editor), painted(fresh.editor)) << ratio << " without bins";
    }
}

TEST(CurveEditor, ANarrowEditorStillDrawsTwoSegments) {
    CurveRig rig(pointsOf({{'a', 0, 1}, {'b', 1, 0}}), {5, 40});
    const QImage image = paintedImage(rig.editor);
    // The falling line from the top left to the bottom right shows in the middle.
    EXPECT_FALSE(nearRgb(image.pixelColor(2, 20), image.pixelColor(4, 3), 10));
}

// Four editors stand side by side: at rest, hovered, in a drag, and with a colour of its own. The
// panel's root is their Qt parent and deletes them.
void grabCurveStates(style::Ground ground, const char* name) {
    Panel panel(ground, {4 * 150 + 10, 160});
    std::vector<double> bins(256);
    for (std::size_t i = 0; i < bins.size(); ++i)
        bins[i] =
            0.5 + 0.45 * std::sin(double(i) / 22) * std::exp(-std::abs(double(i) - 110) / 120);
    std::vector<CurveEditor*> editors;
    const Points s = pointsOf({{'a', 0, 0}, {'b', 0.25, 0.18}, {'c', 0.75, 0.85}, {'d', 1, 1}});
    for (int i = 0; i < 4; ++i) {
        auto* editor =
            new CurveEditor(s, style::CurveInterpolation::monotoneSpline, bins,
                            i == 3 ? std::optional<QColor>(QColor(230, 80, 70)) : std::nullopt,
                            nullptr, &panel.root);
        editor->setClock(&panel.clock);
        editor->setGeometry(10 + i * 150, 10, 140, 140);
        editors.push_back(editor);
    }
    panel.show();
    Pointer(editors[1]).hover();
    // In an editor of 140 × 140, b lies at about (35, 115), so this press takes it. The shot is
    // saved before the release, while the drag still shows.
    Pointer(editors[2]).press(QPoint(35, 115));
    Pointer(editors[2]).move(QPoint(40, 125));
    saveShot(panel.root, name);
    Pointer(editors[2]).release(QPoint(40, 125));
}

TEST(CurveEditor, GrabsOnNightAndDay) {
    grabCurveStates(style::Ground::night, "design_curve_editor_night");
    grabCurveStates(style::Ground::day, "design_curve_editor_day");
}

}  // namespace
}  // namespace palomir::design
