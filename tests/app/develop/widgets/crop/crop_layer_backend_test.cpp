// The crop layer in the develop viewport over the real library with the
// synthetic Bayer photo in the crop tool: frame drags by body, edge and
// corner, turns by the area outside the frame, the pointers, the guides drawn
// and moved, and the whole crop landing as one revision when the tool is left.

#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/crop/crop_gesture_math.hpp"
#include "palomir/develop/crop/guide_overlay.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;
using E = CropEdit::Edges;
using Kind = CropProportion::Kind;

class CropLayerOverTheBackend : public ViewportOverTheBackend {
  protected:
    // Opens the photo and enters the crop tool, its whole-photo draft shown.
    bool enterCrop() {
        if (!start()) return false;
        const int entered = model->renderViewport().draftRequest();
        model->selectTool(Tool::crop);
        if (!model->cropEditing().crop()) return false;
        if (!runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                      kGenerous) ||
            !settled())
            return false;
        palomir::testing::runPending();
        area = view->findChild<CropTurnArea*>();
        overlay = view->findChild<CropOverlay*>();
        return area && overlay && area->isVisible() && overlay->isVisible();
    }

    QRectF photo() const { return model->renderViewport().visibleGeometry(); }
    // A point of the photo given in shares of its size, in the viewport.
    QPointF onPhoto(double x, double y) const {
        return photo().topLeft() + QPointF(x * photo().width(), y * photo().height());
    }

    // Presses at `from`, moves through `path` and releases at its end, all
    // in viewport points, on whichever layer holds the press.
    void drag(QPointF from, const std::vector<QPointF>& path, bool release = true) {
        QWidget* target = view->childAt(from.toPoint());
        ASSERT_NE(target, nullptr);
        const QPointF offset = target->mapTo(view.get(), QPointF(0, 0));
        mouse(*target, QEvent::MouseButtonPress, from - offset, Qt::LeftButton);
        for (const QPointF& at : path)
            mouse(*target, QEvent::MouseMove, at - offset, Qt::LeftButton);
        if (release)
            mouse(*target, QEvent::MouseButtonRelease,
                  path.empty() ? from - offset : path.back() - offset, Qt::NoButton);
        palomir::testing::runPending();
    }
    void hover(QWidget& target, QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at - target.mapTo(view.get(), QPointF(0, 0)),
                          view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
    // Points along a circle about the photo's centre from `from` to `to` degrees.
    std::vector<QPointF> arc(double radius, double from, double to, int steps = 24) const {
        std::vector<QPointF> points;
        for (int i = 1; i <= steps; ++i) {
            const double a = (from + (to - from) * i / steps) * std::numbers::pi / 180;
            points.push_back(photo().center() + radius * QPointF(std::cos(a), std::sin(a)));
        }
        return points;
    }
    QPointF onArc(double radius, double degrees) const {
        const double a = degrees * std::numbers::pi / 180;
        return photo().center() + radius * QPointF(std::cos(a), std::sin(a));
    }
    void setRect(QRectF rect, CropProportion proportion = CropProportion()) {
        CropEdit crop = *model->cropEditing().crop();
        crop.rect = rect;
        crop.angle = 0;
        crop.proportion = proportion;
        model->cropEditing().setCrop(crop);
        palomir::testing::runPending();
    }
    static void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-6) {
        EXPECT_NEAR(actual.left(), expected.left(), tolerance);
        EXPECT_NEAR(actual.top(), expected.top(), tolerance);
        EXPECT_NEAR(actual.width(), expected.width(), tolerance);
        EXPECT_NEAR(actual.height(), expected.height(), tolerance);
    }

    CropTurnArea* area = nullptr;
    CropOverlay* overlay = nullptr;
};

#define ENTER_CROP_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(enterCrop());                                \
    } while (false)

TEST_F(CropLayerOverTheBackend, FrameDragsMoveAndResizeTheCropAndLandAsOneRevision) {
    ENTER_CROP_OR_SKIP();
    EXPECT_EQ(area->photo(), photo()) << "the turn area knows the shown photo";
    viewport::testing::saveShot(*view, "crop-frame-whole");
    const QSizeF size = photo().size();

    // The frame's body and handles go to the turn area, which decides; the
    // frame paints above it and lets presses through.
    EXPECT_EQ(view->childAt(onPhoto(0.5, 0.5).toPoint()), area);

    struct Case {
        const char* name;
        QRectF start;
        CropProportion proportion;
        QPointF from;
        std::vector<QPointF> path;
        QRectF expected;
    };
    const QRectF inner(0.25, 0.25, 0.5, 0.5);
    const std::vector<Case> cases = {
        {"the body stops at the photo's edge",
         inner,
         CropProportion(),
         onPhoto(0.5, 0.5),
         {onPhoto(0.9, 0.5), onPhoto(1.5, 0.45)},
         QRectF(0.5, 0.2, 0.5, 0.5)},
        {"and moves back as soon as the translation brings it inside",
         inner,
         CropProportion(),
         onPhoto(0.5, 0.5),
         {onPhoto(1.5, 0.5), onPhoto(0.6, 0.5)},
         QRectF(0.35, 0.25, 0.5, 0.5)},
        {"the top-left handle past the bottom-right corner",
         QRectF(0, 0, 1, 1),
         CropProportion(),
         onPhoto(0, 0) + QPointF(4, 4),
         {onPhoto(0.5, 0.5), onPhoto(1, 1) + QPointF(60, 60)},
         QRectF(0.98, 0.98, 0.02, 0.02)},
        {"the right edge alone",
         inner,
         CropProportion(),
         onPhoto(0.75, 0.5),
         {onPhoto(0.85, 0.5)},
         QRectF(0.25, 0.25, 0.6, 0.5)},
        {"a press moving under a point changes nothing",
         inner,
         CropProportion(),
         onPhoto(0.5, 0.5),
         {onPhoto(0.5, 0.5) + QPointF(0.6, 0.6)},
         inner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRect(c.start, c.proportion);
        drag(c.from, c.path);
        expectRect(model->cropEditing().crop()->rect, c.expected,
                   0.5 / std::min(size.width(), size.height()));
        EXPECT_EQ(model->cropEditing().crop()->angle, 0) << "a frame drag never turns";
    }

    // Under a ratio, the top edge keeps the bottom edge and the horizontal centre.
    setRect(QRectF(0, 0, 1, 1));
    model->cropEditing().setCropProportion(Kind::ratio(1, 1));
    const QRectF square = model->cropEditing().crop()->rect;
    const QPointF top = onPhoto(square.center().x(), square.top());
    drag(top, {top + QPointF(0, photo().height() * 0.1)});
    const QRectF squeezed = model->cropEditing().crop()->rect;
    EXPECT_NEAR(squeezed.bottom(), square.bottom(), 1e-9);
    EXPECT_NEAR(squeezed.center().x(), square.center().x(), 1e-9);
    EXPECT_LT(squeezed.width(), square.width());
    EXPECT_NEAR(squeezed.height(), square.height() - 0.1, 0.5 / size.height());

    // The body shows the closed hand only while it is dragged.
    setRect(inner);
    hover(*area, onPhoto(0.5, 0.5));
    EXPECT_EQ(area->cursor().shape(), Qt::OpenHandCursor);
    drag(onPhoto(0.5, 0.5), {onPhoto(0.55, 0.5)}, false);
    EXPECT_EQ(area->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(area->dragged(), E::move);
    mouse(*area, QEvent::MouseButtonRelease, onPhoto(0.55, 0.5) - area->pos(), Qt::NoButton);
    hover(*area, onPhoto(0.55, 0.5));
    EXPECT_EQ(area->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(area->dragged().has_value());
    // The handles show the resize pointers of their places.
    const QRectF shown =
        crop_math::frameRect(model->cropEditing().crop()->rect, size).translated(photo().topLeft());
    const std::vector<std::pair<QPointF, Qt::CursorShape>> pointers = {
        {shown.topLeft(), Qt::SizeFDiagCursor},
        {shown.bottomRight(), Qt::SizeFDiagCursor},
        {shown.topRight(), Qt::SizeBDiagCursor},
        {shown.bottomLeft(), Qt::SizeBDiagCursor},
        {QPointF(shown.center().x(), shown.top()), Qt::SizeVerCursor},
        {QPointF(shown.left(), shown.center().y()), Qt::SizeHorCursor},
    };
    for (const auto& [at, shape] : pointers) {
        hover(*area, at);
        EXPECT_EQ(area->cursor().shape(), shape);
    }
    viewport::testing::saveShot(*view, "crop-frame-inner");

    // Leaving the tool commits the whole crop as one new revision.
    const QRectF kept = model->cropEditing().crop()->rect;
    ASSERT_TRUE(settled());
    const std::uint32_t before = model->revision();
    model->selectTool(Tool::edit);
    ASSERT_TRUE(runUntil([&] { return model->revision() > before; }, kGenerous));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->revision(), before + 1);
    v1::GetDocumentRequest request;
    request.set_version_id(versionID);
    const auto stored = wait(client::EditServiceClient(real.host()).getDocument(request));
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    const auto& adjustments = stored.value().document().adjustments();
    const auto cropRotate = adjustments.find("crop_rotate");
    ASSERT_NE(cropRotate, adjustments.end());
    const CropEdit read(&cropRotate->second, nullptr);
    expectRect(read.rect, kept, 1e-4);
    EXPECT_FALSE(area->isVisible());
}

TEST_F(CropLayerOverTheBackend, APressOutsideTheFrameTurnsTheCropAboutThePhotosCentre) {
    ENTER_CROP_OR_SKIP();
    setRect(QRectF(0.35, 0.35, 0.3, 0.3));
    const double radius = photo().height() * 0.4;
    ASSERT_EQ(view->childAt(onArc(radius, -90).toPoint()), area)
        << "outside the frame is the turn area's";

    struct Case {
        const char* name;
        double from;
        double to;
        double expected;
    };
    const std::vector<Case> cases = {
        {"a quarter circle clockwise from 0 is held at 45", -90, 0, 45},
        {"past the opposite point the turn changes sign", -90, 91, -45},
        {"a small turn against the clock", -90, -100, -10},
        {"a small turn from the right side", 0, 7.5, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRect(QRectF(0.35, 0.35, 0.3, 0.3));
        drag(onArc(radius, c.from), arc(radius, c.from, c.to));
        EXPECT_NEAR(model->cropEditing().crop()->angle, c.expected, 0.011);
        EXPECT_FALSE(area->isTurning());
    }

    // A press inside the frame never turns, wherever the pointer goes.
    setRect(QRectF(0.35, 0.35, 0.3, 0.3));
    drag(onPhoto(0.5, 0.5), arc(radius * 0.2, 0, 180));
    EXPECT_EQ(model->cropEditing().crop()->angle, 0);

    // The pointer faces away from the centre: 168.75° shows image 12.
    hover(*area, onArc(radius, 168.75));
    EXPECT_NEAR(area->direction(), 168.75, 0.2);
    EXPECT_EQ(area->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(area->cursor().pixmap().toImage(),
              CropTurnArea::turnPointer(12, area->devicePixelRatioF()).pixmap().toImage());
    EXPECT_EQ(area->cursor().hotSpot(), QPoint(14, 14));

    // A turned crop; the frame stays axis-aligned over the turned draft.
    setRect(QRectF(0.2, 0.2, 0.6, 0.6));
    drag(onArc(radius, -90), arc(radius, -90, -80));
    ASSERT_TRUE(settled());
    viewport::testing::saveShot(*view, "crop-turned");
}

TEST_F(CropLayerOverTheBackend, ATurnShowsAtOnceAsTheShownFrameTurnedUntilItsOwnFrameComes) {
    ENTER_CROP_OR_SKIP();
    setRect(QRectF(0.35, 0.35, 0.3, 0.3));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->cropFrameAngles().frameCropAngle(), std::optional<double>(0));
    EXPECT_EQ(view->shownCropAngle(), std::optional<double>(0));
    const double radius = photo().height() * 0.4;
    const QPointF offset = area->mapTo(view.get(), QPointF(0, 0));
    mouse(*area, QEvent::MouseButtonPress, onArc(radius, -90) - offset, Qt::LeftButton);
    for (const QPointF& at : arc(radius, -90, -84, 6))
        mouse(*area, QEvent::MouseMove, at - offset, Qt::LeftButton);
    // No frame has come between the moves and now: the one shown is turned.
    const double angle = model->cropEditing().crop()->angle;
    EXPECT_NEAR(angle, 6, 0.011);
    EXPECT_EQ(model->cropFrameAngles().frameCropAngle(), std::optional<double>(0));
    EXPECT_NEAR(model->cropFrameAngles().pendingTurn(), angle, 1e-9);
    const std::vector<viewport::ViewportFrame> frames =
        viewportFrames(*model, view->free(), view->size());
    ASSERT_FALSE(frames.empty());
    ASSERT_TRUE(frames.back().turn.has_value());
    EXPECT_NEAR(*frames.back().turn, angle, 1e-9);
    ASSERT_TRUE(view->shownCropAngle().has_value());
    EXPECT_NEAR(*view->shownCropAngle(), angle, 1e-9) << "the picture shows the new angle at once";
    viewport::testing::saveShot(*view, "crop-turn-standing-in");

    // The frame rendered at the angle takes over, unturned; until it comes
    // a frame of an earlier step stands in, turned by what it lacks.
    mouse(*area, QEvent::MouseButtonRelease, onArc(radius, -84) - offset, Qt::NoButton);
    ASSERT_TRUE(runUntil(
        [&] {
            if (model->cropFrameAngles().frameCropAngle()) {
                EXPECT_NEAR(*model->cropFrameAngles().frameCropAngle() +
                                model->cropFrameAngles().pendingTurn(),
                            angle, 1e-9);
            }
            return model->renderViewport().shownDraftRequest() >=
                   model->renderViewport().draftRequest();
        },
        kGenerous));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->cropFrameAngles().frameCropAngle().has_value());
    EXPECT_EQ(*model->cropFrameAngles().frameCropAngle(), angle);
    EXPECT_EQ(model->cropFrameAngles().pendingTurn(), 0);
    EXPECT_FALSE(viewportFrames(*model, view->free(), view->size()).back().turn.has_value());
    EXPECT_EQ(view->shownCropAngle(), std::optional<double>(angle));

    // Outside the crop tool nothing is turned, and no angle is known.
    model->selectTool(Tool::edit);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->cropFrameAngles().frameCropAngle(), std::nullopt);
    EXPECT_EQ(model->cropFrameAngles().pendingTurn(), 0);
    EXPECT_EQ(view->shownCropAngle(), std::nullopt);
}

TEST_F(CropLayerOverTheBackend, AltOrCtrlHeldTurnsATenthAsFastFromWhereTheTurnIs) {
    ENTER_CROP_OR_SKIP();
    const double radius = photo().height() * 0.4;
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifier modifier;
    };
    for (const Case& c : {Case{"Alt", Qt::Key_Alt, Qt::AltModifier},
                          Case{"Ctrl", Qt::Key_Control, Qt::ControlModifier}}) {
        SCOPED_TRACE(c.name);
        setRect(QRectF(0.35, 0.35, 0.3, 0.3));
        // Held from the start: thirty degrees of the pointer turn three.
        QTest::keyPress(area, c.key, c.modifier);
        drag(onArc(radius, -90), arc(radius, -90, -60));
        QTest::keyRelease(area, c.key, Qt::NoModifier);
        EXPECT_NEAR(model->cropEditing().crop()->angle, 3, 0.011);

        // Pressed mid-turn: ten degrees at full speed, then twenty at a tenth,
        // with no jump where the key went down; released, full speed again.
        setRect(QRectF(0.35, 0.35, 0.3, 0.3));
        const QPointF offset = area->mapTo(view.get(), QPointF(0, 0));
        const auto moveThrough = [&](const std::vector<QPointF>& path) {
            for (const QPointF& at : path)
                mouse(*area, QEvent::MouseMove, at - offset, Qt::LeftButton);
            palomir::testing::runPending();
        };
        drag(onArc(radius, -90), arc(radius, -90, -80), false);
        EXPECT_NEAR(model->cropEditing().crop()->angle, 10, 0.011);
        QTest::keyPress(area, c.key, c.modifier);
        moveThrough(arc(radius, -80, -60));
        EXPECT_NEAR(model->cropEditing().crop()->angle, 12, 0.011);
        QTest::keyRelease(area, c.key, Qt::NoModifier);
        moveThrough(arc(radius, -60, -55));
        EXPECT_NEAR(model->cropEditing().crop()->angle, 17, 0.011);
        mouse(*area, QEvent::MouseButtonRelease, onArc(radius, -55) - offset, Qt::NoButton);
        palomir::testing::runPending();
        EXPECT_FALSE(area->isTurning());
    }
}

TEST_F(CropLayerOverTheBackend, GuidesAreDrawnMovedAndRemovedInTheFramesPlace) {
    ENTER_CROP_OR_SKIP();
    model->cropGuides().setDrawsGuides(true);
    palomir::testing::runPending();
    GuideOverlay* guides = overlay->guides();
    ASSERT_TRUE(guides->isVisible());
    EXPECT_FALSE(area->isVisible()) << "no turn area while drawing guides";
    EXPECT_EQ(view->childAt(onPhoto(0.5, 0.5).toPoint()), guides);
    EXPECT_EQ(guides->cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(guides->showsHint());
    viewport::testing::saveShot(*view, "crop-guides-hint");

    // A line under 24 points is dropped and the hint comes back.
    drag(onPhoto(0.5, 0.5),
         {onPhoto(0.5, 0.5) + QPointF(10, 0), onPhoto(0.5, 0.5) + QPointF(20, 0)}, false);
    EXPECT_FALSE(guides->showsHint()) << "hidden while a line is drawn";
    EXPECT_TRUE(model->cropGuides().guideTarget().has_value())
        << "the loupe follows the line's end";
    mouse(*guides, QEvent::MouseButtonRelease,
          onPhoto(0.5, 0.5) + QPointF(20, 0) - guides->mapTo(view.get(), QPointF()), Qt::NoButton);
    EXPECT_TRUE(model->cropGuides().guides().empty());
    EXPECT_TRUE(guides->showsHint());
    EXPECT_FALSE(model->cropGuides().guideTarget().has_value()) << "cleared when idle";

    // A press that moves under 4 points draws nothing and leaves the target alone.
    drag(onPhoto(0.5, 0.5), {onPhoto(0.5, 0.5) + QPointF(3, 0)});
    EXPECT_FALSE(guides->drawing().has_value());
    EXPECT_TRUE(model->cropGuides().guides().empty());

    // The fit turns the photo until each guide lies level or upright, and a
    // guide's place follows once the fitted draft's answer has mapped it
    // again. A fit under way is neither a waiting change nor an awaited
    // frame, so settled() alone may hold before it lands.
    const auto fitted = [&](const CropGuide& guide) {
        const auto place = model->cropGuides().guidePlaces().find(guide.id);
        if (place == model->cropGuides().guidePlaces().end()) return false;
        const QPointF along = place->second.end - place->second.start;
        return std::abs(guide.direction == CropGuide::Direction::vertical ? along.x() : along.y()) <
               0.002;
    };
    const auto allFitted = [&](std::size_t count) {
        const std::vector<CropGuide>& all = model->cropGuides().guides();
        return all.size() == count && model->cropGuides().guidePlaces().size() == count &&
               std::all_of(all.begin(), all.end(), fitted);
    };

    // A line ending outside the photo ends on its edge.
    drag(onPhoto(0.2, 0.6), {onPhoto(0.6, 0.62), onPhoto(1, 0.63) + QPointF(80, 0)});
    ASSERT_TRUE(runUntil([&] { return allFitted(1); }, kGenerous));
    const QUuid first = model->cropGuides().guides().front().id;
    EXPECT_NEAR(model->cropGuides().guidePlaces().at(first).end.x(), 1.0, 0.01);
    EXPECT_FALSE(guides->showsHint());
    EXPECT_FALSE(model->cropGuides().guideTarget().has_value());

    // A second guide ending next to where the first one starts.
    const QPointF near = onPhoto(model->cropGuides().guidePlaces().at(first).start.x(),
                                 model->cropGuides().guidePlaces().at(first).start.y());
    drag(onPhoto(0.1, 0.1), {onPhoto(0.15, 0.4), near + QPointF(0, -6)});
    ASSERT_TRUE(runUntil([&] { return allFitted(2); }, kGenerous));
    const QUuid second = model->cropGuides().guides().back().id;
    ASSERT_TRUE(settled());
    viewport::testing::saveShot(*view, "crop-guides-two");

    // Moving the second guide's start: the other end stays, the place
    // follows at the end of the drag.
    const GuidePlace was = model->cropGuides().guidePlaces().at(second);
    const QPointF start = onPhoto(was.start.x(), was.start.y());
    drag(start, {start + QPointF(20, 30), onPhoto(0.3, 0.2)}, false);
    ASSERT_TRUE(guides->moving().has_value());
    EXPECT_EQ(guides->moving()->id, second);
    EXPECT_FALSE(guides->moving()->atEnd);
    EXPECT_EQ(guides->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_TRUE(model->cropGuides().guideTarget().has_value());
    mouse(*guides, QEvent::MouseButtonRelease, onPhoto(0.3, 0.2) - overlay->pos(), Qt::NoButton);
    // The backend maps the moved guide's new place in its own time.
    ASSERT_TRUE(runUntil(
        [&] {
            const GuidePlace now = model->cropGuides().guidePlaces().at(second);
            return std::abs(now.start.x() - 0.3) < 0.01 && std::abs(now.start.y() - 0.2) < 0.01;
        },
        kGenerous));
    EXPECT_NEAR(model->cropGuides().guidePlaces().at(second).start.x(), 0.3, 0.01);
    EXPECT_NEAR(model->cropGuides().guidePlaces().at(second).start.y(), 0.2, 0.01);
    EXPECT_NEAR(model->cropGuides().guidePlaces().at(second).end.x(), was.end.x(), 0.01);
    EXPECT_FALSE(model->cropGuides().guideTarget().has_value());

    // The remove button at the middle removes its guide.
    ASSERT_TRUE(runUntil([&] { return model->work()->waitingChanges == 0; }, kGenerous));
    const GuidePlace place = model->cropGuides().guidePlaces().at(second);
    const QPointF middle =
        onPhoto((place.start.x() + place.end.x()) / 2, (place.start.y() + place.end.y()) / 2);
    ASSERT_EQ(guides->targetAt(middle - overlay->pos())->part, GuideOverlay::Target::Part::remove);
    drag(middle, {});
    ASSERT_TRUE(runUntil([&] { return model->cropGuides().guides().size() == 1; }, kGenerous));
    EXPECT_EQ(model->cropGuides().guides().front().id, first);

    // Where two guides' handles overlap, the later guide's lies above; a
    // guide without a place is neither drawn nor hit.
    {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        const QUuid placeless = QUuid::createUuid();
        model->cropGuides().setGuides(
            {CropGuide{a, {0.2, 0.5}, {0.8, 0.5}, CropGuide::Direction::horizontal},
             CropGuide{b, {0.2, 0.1}, {0.2, 0.5}, CropGuide::Direction::vertical},
             CropGuide{placeless, {0.1, 0.5}, {0.3, 0.5}, CropGuide::Direction::horizontal}});
        model->cropGuides().setGuidePlaces(
            {{a, GuidePlace{{0.2, 0.5}, {0.8, 0.5}}}, {b, GuidePlace{{0.2, 0.1}, {0.2, 0.5}}}});
        const QPointF shared = onPhoto(0.2, 0.5) - overlay->pos();
        const auto top = guides->targetAt(shared);
        ASSERT_TRUE(top.has_value());
        EXPECT_EQ(top->id, b);
        EXPECT_EQ(top->part, GuideOverlay::Target::Part::end);
        const auto below = guides->targetAt(shared + QPointF(10, 0));
        ASSERT_TRUE(below.has_value());
        EXPECT_EQ(below->id, b) << "where both squares cover the point, the later guide's wins";
        EXPECT_EQ(guides->targetAt(onPhoto(0.8, 0.5) - overlay->pos())->id, a);
        EXPECT_FALSE(
            guides->targetAt(onPhoto(0.1, 0.5) - overlay->pos() + QPointF(-20, 0)).has_value());
        model->cropGuides().setGuides({});
        model->cropGuides().setGuidePlaces({});
    }

    // Leaving guide drawing brings the frame and the turn area back.
    model->cropGuides().setDrawsGuides(false);
    palomir::testing::runPending();
    EXPECT_FALSE(guides->isVisible());
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(view->childAt(onPhoto(0.5, 0.5).toPoint()), area);
}

TEST(CropTurnPointers, SixteenTurnPointersFaceAwayFromTheCentre) {
    // A sheet of the sixteen pointers at scale 2 on a mid grey, to look at.
    const double scale = 2;
    QImage sheet(int(8 * 36 * scale), int(2 * 36 * scale), QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < 16; ++i) {
        const QImage image = CropTurnArea::turnPointerImage(i, scale);
        EXPECT_EQ(image.size(), QSize(56, 56));
        painter.drawImage(QPoint((i % 8) * 36 + 4, (i / 8) * 36 + 4), image);
    }
    painter.end();
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    EXPECT_TRUE(sheet.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/crop-turn-pointers.png")));

    // Image 0's arc crosses the column above the hot spot and nothing lies
    // below it; image 4's lies to its right, and so on round.
    const std::vector<std::pair<int, QPointF>> sides = {
        {0, QPointF(0, -1)}, {4, QPointF(1, 0)}, {8, QPointF(0, 1)}, {12, QPointF(-1, 0)}};
    for (const auto& [index, side] : sides) {
        SCOPED_TRACE(index);
        const QImage image = CropTurnArea::turnPointerImage(index, 1);
        const auto alphaAt = [&](QPointF p) { return image.pixelColor(p.toPoint()).alphaF(); };
        EXPECT_GT(alphaAt(QPointF(14, 14) + 2 * side), 0.5) << "the arc's top";
        EXPECT_EQ(alphaAt(QPointF(14, 14) - 2 * side), 0) << "the hollow under the arc";
    }
}

}  // namespace
}  // namespace palomir::develop::testing
