#include "palomir/viewport/viewport_view.hpp"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "palomir/viewport/viewport_geometry.hpp"
#include "shots.hpp"
#include "test_surfaces.hpp"

namespace palomir::viewport {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::processScale;
using testing::TestSurface;

// A window that keeps what it was asked to paint.
struct PaintedWindow : QWidget {
    QRegion painted;
    void paintEvent(QPaintEvent* event) override { painted += event->region(); }
};

// A grey window with the view on it, and every handler call recorded.
struct ViewScene {
    PaintedWindow window;
    std::shared_ptr<ViewportPresenter> presenter = std::make_shared<ViewportPresenter>();
    ViewportView* view = new ViewportView(presenter, &window);
    std::vector<QSizeF> sizes;
    std::vector<DisplayHeadroom> headrooms;
    std::vector<ViewportError> errors;

    explicit ViewScene(QSize viewSize = {300, 100}) {
        window.resize(viewSize + QSize(40, 40));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        view->setGeometry(QRect(QPoint(20, 20), viewSize));
        view->setOnDrawableSizeChange([this](QSizeF s) { sizes.push_back(s); });
        view->setOnHeadroomChange([this](DisplayHeadroom h) { headrooms.push_back(h); });
        view->setOnError([this](const ViewportError& e) { errors.push_back(e); });
    }

    void showWindow() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        runPending();
    }
};

QSize scaled(QSize points) { return drawableSize(QSizeF(points), processScale()); }

// The device pixel that holds a point.
QPoint pixelAt(QPointF points) {
    const QPointF device = points * processScale();
    return QPoint(static_cast<int>(std::floor(device.x())),
                  static_cast<int>(std::floor(device.y())));
}

TEST(ViewportViewAtEachScale, SizesTheDrawableAndReports) {
    TestSurface surface(30, 10);
    surface.fillWith({0.2f, 0.4f, 0.8f, 1});
    ViewScene scene;
    EXPECT_DOUBLE_EQ(scene.view->devicePixelRatioF(), processScale());

    // Outside a window: the presenter learns the frames, nothing else happens.
    scene.view->show({ViewportFrame(surface.use(), 1)});
    EXPECT_EQ(scene.presenter->layers().size(), 1u);
    EXPECT_EQ(scene.presenter->canvas(), QSizeF(300, 100));
    EXPECT_TRUE(scene.sizes.empty());
    EXPECT_TRUE(scene.headrooms.empty());
    EXPECT_EQ(scene.view->drawableSize(), QSize(0, 0));

    scene.showWindow();
    ASSERT_EQ(scene.sizes.size(), 1u);
    EXPECT_EQ(scene.sizes[0], QSizeF(scaled({300, 100})));
    EXPECT_EQ(scene.view->drawableSize(), scaled({300, 100}));
    ASSERT_EQ(scene.headrooms.size(), 1u);
    EXPECT_EQ(scene.headrooms[0], (DisplayHeadroom{1, 1, 1}));
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));

    // A resize reports the new size once and repaints from the kept picture.
    scene.view->resize(201, 77);
    scene.view->resize(201, 77);
    runPending();
    ASSERT_EQ(scene.sizes.size(), 2u);
    EXPECT_EQ(scene.sizes[1], QSizeF(scaled({201, 77})));
    EXPECT_EQ(scene.presenter->canvas(), QSizeF(201, 77));
    EXPECT_EQ(scene.presenter->conversions(), 1u);

    // Too small to draw: nothing is reported, the drawable stays.
    scene.view->resize(0, 0);
    runPending();
    EXPECT_EQ(scene.sizes.size(), 2u);
    EXPECT_EQ(scene.view->drawableSize(), scaled({201, 77}));

    // A screen change with the same headroom reports nothing new.
    emit scene.window.windowHandle()->screenChanged(scene.window.windowHandle()->screen());
    EXPECT_EQ(scene.headrooms.size(), 1u);
    EXPECT_TRUE(scene.errors.empty());
}

TEST(ViewportViewAtEachScale, EqualFramesRepaintNothing) {
    TestSurface surface(30, 10);
    surface.fillWith({1, 1, 1, 1});
    ViewScene scene;
    scene.showWindow();
    const QRectF clip(0, 0, 150, 100);
    scene.view->show({ViewportFrame(surface.use(), 1, std::nullopt, clip)});
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
    runPending();
    const std::uint64_t painted = scene.view->paints();

    // Another holder of the same surface, same number and rectangles.
    scene.view->show({ViewportFrame(surface.use(), 1, std::nullopt, clip)});
    runPending();
    EXPECT_EQ(scene.view->paints(), painted);

    scene.view->show({ViewportFrame(surface.use(), 1, std::nullopt, QRectF(0, 0, 151, 100))});
    EXPECT_TRUE(runUntil([&] { return scene.view->paints() > painted; }));
    EXPECT_EQ(scene.presenter->conversions(), 1u);
}

TEST(ViewportViewAtEachScale, SplitClipsMeetOnTheRoundedPixel) {
    TestSurface before(60, 20);
    TestSurface after(60, 20);
    // Warm and cool ramps that pass white (above 1 on the right).
    testing::fill(before.record, [](std::uint32_t x, std::uint32_t y) {
        const float u = x / 59.0f, v = y / 19.0f;
        return testing::Rgba{0.3f + 1.5f * u, 0.1f + 0.6f * u * v, 0.05f + 0.2f * v, 1};
    });
    testing::fill(after.record, [](std::uint32_t x, std::uint32_t y) {
        const float u = x / 59.0f, v = y / 19.0f;
        return testing::Rgba{0.05f + 0.2f * v, 0.1f + 0.6f * u * v, 0.3f + 1.5f * u, 1};
    });
    ViewScene scene({300, 100});
    scene.showWindow();
    // The seam at 100.25 points: pixel round(100.25 × scale).
    const double s = 100.25;
    const QRectF whole(0, 0, 300, 100);
    scene.view->show({ViewportFrame(before.use(), 1, whole, QRectF(0, 0, s, 100)),
                      ViewportFrame(after.use(), 1, whole, QRectF(s, 0, 300 - s, 100))});
    runPending();
    const QImage shot = testing::saveShot(*scene.view, "viewport-split");
    const double scale = processScale();
    ASSERT_EQ(shot.size(), scaled({300, 100}));
    const int seam = static_cast<int>(std::round(s * scale));
    const QRgb left = shot.pixel(seam - 1, shot.height() / 2);
    const QRgb right = shot.pixel(seam, shot.height() / 2);
    EXPECT_GT(qRed(left), qBlue(left) + 60);
    EXPECT_GT(qBlue(right), qRed(right) + 60);
    // Both frames fill the whole canvas, each on its own side.
    EXPECT_GT(qRed(shot.pixel(0, 0)), qBlue(shot.pixel(0, 0)));
    EXPECT_GT(qBlue(shot.pixel(shot.width() - 1, 0)), qRed(shot.pixel(shot.width() - 1, 0)));
    EXPECT_EQ(qBlue(shot.pixel(shot.width() - 1, shot.height() - 1)), 255);
}

TEST(ViewportViewAtEachScale, FitsAndLeavesTheRestUnpainted) {
    TestSurface square(10, 10);
    square.fillWith({1, 1, 0, 1});
    ViewScene scene({300, 100});
    scene.showWindow();
    scene.view->show({ViewportFrame(square.use(), 1)});
    runPending();
    QImage shot = testing::saveShot(scene.window, "viewport-fit");
    // The window's grey shows left and right of the centred square.
    const QPoint centre = pixelAt({170, 70});
    EXPECT_EQ(shot.pixel(centre), qRgb(255, 255, 0));
    EXPECT_EQ(shot.pixel(pixelAt({60, 70})), qRgb(128, 128, 128));
    EXPECT_EQ(shot.pixel(pixelAt({280, 70})), qRgb(128, 128, 128));
    // The square spans x 100 … 200 of the view, 120 … 220 of the window.
    EXPECT_EQ(shot.pixel(pixelAt({120.25, 70})), qRgb(255, 255, 0));
    EXPECT_EQ(shot.pixel(pixelAt({119.75, 70})), qRgb(128, 128, 128));
    EXPECT_EQ(shot.pixel(pixelAt({219.75, 70})), qRgb(255, 255, 0));
    EXPECT_EQ(shot.pixel(pixelAt({220.25, 70})), qRgb(128, 128, 128));
}

// The window as it shows on screen: its backing store.
QImage onScreen(QWidget& window) {
    auto* store = static_cast<QImage*>(window.backingStore()->paintDevice());
    return store->copy();
}

// A new frame list repaints where a frame changed, in its new place and its
// old one, and the screen then shows the window's ground with the
// presenter's painting over it; under opaque pictures the window paints
// nothing.
TEST(ViewportViewAtEachScale, ANewListRepaintsWhereFramesChangedAndShowsThePresentersPainting) {
    TestSurface warm(60, 20);
    TestSurface cool(60, 20);
    TestSurface veil(60, 20);
    testing::fill(warm.record, [](std::uint32_t x, std::uint32_t y) {
        return testing::Rgba{0.3f + x / 40.0f, 0.2f, 0.05f + y / 30.0f, 1};
    });
    cool.fillWith({0.1f, 0.4f, 0.9f, 1});
    veil.fillWith({0.2f, 0.6f, 0.3f, 0.5f});
    const QRectF photo(50, 10, 200, 80);
    struct Case {
        const char* name;
        std::vector<ViewportFrame> first;
        std::vector<ViewportFrame> second;
        // In the view's points: left alone, and covered by opaque pictures.
        QPoint untouched;
        std::optional<QPoint> covered;
    };
    const std::vector<Case> cases = {
        {"a new frame in place",
         {ViewportFrame(warm.use(), 1, photo)},
         {ViewportFrame(cool.use(), 1, photo)},
         QPoint(20, 50),
         QPoint(150, 50)},
        {"moved and grown",
         {ViewportFrame(warm.use(), 1, photo)},
         {ViewportFrame(cool.use(), 1, QRectF(70.5, 5, 215.25, 90))},
         QPoint(20, 50),
         QPoint(150, 50)},
        {"the split line moves",
         {ViewportFrame(warm.use(), 1, photo, QRectF(0, 0, 120.5, 100)),
          ViewportFrame(cool.use(), 1, photo, QRectF(120.5, 0, 179.5, 100))},
         {ViewportFrame(warm.use(), 1, photo, QRectF(0, 0, 170.25, 100)),
          ViewportFrame(cool.use(), 2, photo, QRectF(170.25, 0, 129.75, 100))},
         QPoint(20, 50),
         QPoint(150, 50)},
        {"a translucent before frame stays",
         {ViewportFrame(veil.use(), 1, photo, QRectF(0, 0, 120.5, 100)),
          ViewportFrame(warm.use(), 1, photo, QRectF(120.5, 0, 179.5, 100))},
         {ViewportFrame(veil.use(), 1, photo, QRectF(0, 0, 120.5, 100)),
          ViewportFrame(cool.use(), 1, photo, QRectF(120.5, 0, 179.5, 100))},
         QPoint(80, 50),
         QPoint(200, 50)},
        {"a frame left out",
         {ViewportFrame(warm.use(), 1, QRectF(10, 10, 120, 80)),
          ViewportFrame(cool.use(), 1, QRectF(170, 10, 120, 80))},
         {ViewportFrame(cool.use(), 1, QRectF(170, 10, 120, 80))},
         QPoint(150, 50),
         QPoint(230, 50)},
        {"a translucent frame moved",
         {ViewportFrame(veil.use(), 1, photo)},
         {ViewportFrame(veil.use(), 2, photo.translated(20, 0))},
         QPoint(20, 50),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene scene;
        scene.showWindow();
        scene.view->show(c.first);
        ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
        runPending();
        scene.window.painted = QRegion();
        const std::uint64_t painted = scene.view->paints();
        scene.view->show(c.second);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ASSERT_GT(scene.view->paints(), painted);
        const QImage partly = onScreen(scene.window);
        const QPoint offset = scene.view->pos();
        // The window's grey with the presenter's own painting over it.
        QImage expected(partly.size(), partly.format());
        expected.fill(QColor(128, 128, 128));
        {
            QPainter painter(&expected);
            painter.translate(QPointF(offset) * processScale());
            scene.presenter->present(painter, scene.view->drawableSize());
        }
        EXPECT_TRUE(partly == expected);
        EXPECT_FALSE(scene.window.painted.contains(c.untouched + offset));
        if (c.covered) {
            EXPECT_TRUE(scene.view->coveredRect().contains(*c.covered));
            EXPECT_FALSE(scene.window.painted.contains(*c.covered + offset));
        } else {
            EXPECT_TRUE(scene.view->coveredRect().isEmpty());
        }
    }
}

// At a whole scale a new frame in the same whole pixels repaints its cover
// alone: neither the view's margins nor the window beneath it.
TEST(ViewportViewAtEachScale, ANewFrameInPlaceAtAWholeScaleRepaintsOnlyItsCover) {
    if (processScale() != std::floor(processScale())) GTEST_SKIP() << "a fractional scale";
    TestSurface warm(60, 20);
    TestSurface cool(60, 20);
    warm.fillWith({0.9f, 0.3f, 0.1f, 1});
    cool.fillWith({0.1f, 0.4f, 0.9f, 1});
    const QRectF photo(50, 10, 200, 80);
    ViewScene scene;
    scene.showWindow();
    scene.view->show({ViewportFrame(warm.use(), 1, photo)});
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
    runPending();
    EXPECT_EQ(scene.view->coveredRect(), photo.toRect());
    scene.window.painted = QRegion();
    const std::uint64_t painted = scene.view->paints();
    scene.view->show({ViewportFrame(cool.use(), 1, photo)});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(scene.view->paints(), painted + 1) << "the cover's paint";
    EXPECT_TRUE(scene.window.painted.isEmpty());
}

// A new frame in place that differs from the one painted there in a few
// pixels repaints just those, and the screen shows the new frame whole.
TEST(ViewportViewAtEachScale, ANewFrameInPlaceRepaintsOnlyWhereItsPixelsChanged) {
    if (processScale() != std::floor(processScale())) GTEST_SKIP() << "a fractional scale";
    const int scale = static_cast<int>(processScale());
    const QRectF photo(50, 10, 200, 80);
    const QSize pixels = (photo.size() * scale).toSize();
    TestSurface first(pixels.width(), pixels.height());
    TestSurface second(pixels.width(), pixels.height());
    first.fillWith({0.9f, 0.3f, 0.1f, 1});
    second.fillWith({0.9f, 0.3f, 0.1f, 1});
    // A block of changed pixels: in points (20, 30) to (29, 34) of the photo.
    for (int y = 30 * scale; y < 35 * scale; ++y)
        for (int x = 20 * scale; x < 30 * scale; ++x)
            testing::setPixel(second.record, x, y, {0.1f, 0.4f, 0.9f, 1});
    ViewScene scene;
    scene.showWindow();
    scene.view->show({ViewportFrame(first.use(), 1, photo)});
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
    runPending();
    QWidget* cover = scene.view->findChild<QWidget*>();
    ASSERT_NE(cover, nullptr);
    ASSERT_EQ(cover->geometry(), photo.toRect());
    struct PaintedRegion : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    cover->installEventFilter(&painted);
    const std::uint64_t before = scene.view->paints();
    scene.view->show({ViewportFrame(second.use(), 2, photo)});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(scene.view->paints(), before + 1);
    // The changed pixels' runs of 64 columns, in the cover's points.
    const int left = 20 * scale / 64 * 64;
    const int right = std::min((30 * scale + 63) / 64 * 64, pixels.width());
    const QRect changed(QPoint(left / scale, 30), QPoint((right + scale - 1) / scale - 1, 34));
    EXPECT_EQ(painted.region, QRegion(changed));
    cover->removeEventFilter(&painted);

    // What the screen shows is the new frame, as a whole repaint shows it.
    QImage expected(onScreen(scene.window).size(), onScreen(scene.window).format());
    expected.fill(QColor(128, 128, 128));
    {
        QPainter painter(&expected);
        painter.translate(QPointF(scene.view->pos()) * processScale());
        scene.presenter->present(painter, scene.view->drawableSize());
    }
    EXPECT_TRUE(onScreen(scene.window) == expected);
}

// A see-through layer over the photo, as the tools' layers are, repaints over
// the photo's own pixels each time, never over its last painting.
TEST(ViewportViewAtEachScale, ALayerOverTheCoveredPhotoPaintsOverThePhoto) {
    struct Veil : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), QColor(255, 255, 255, 128));
        }
    };
    TestSurface warm(60, 20);
    warm.fillWith({0.9f, 0.3f, 0.1f, 1});
    ViewScene scene;
    auto* veil = new Veil(&scene.window);
    veil->setGeometry(100, 40, 80, 40);
    scene.showWindow();
    scene.view->show({ViewportFrame(warm.use(), 1, QRectF(50, 10, 200, 80))});
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
    runPending();
    ASSERT_TRUE(
        scene.view->coveredRect().contains(veil->geometry().translated(-scene.view->pos())));
    for (int time = 0; time < 3; ++time) {
        veil->update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    QImage expected(onScreen(scene.window).size(), onScreen(scene.window).format());
    expected.fill(QColor(128, 128, 128));
    {
        QPainter painter(&expected);
        painter.translate(QPointF(scene.view->pos()) * processScale());
        scene.presenter->present(painter, scene.view->drawableSize());
        painter.resetTransform();
        painter.scale(processScale(), processScale());
        painter.fillRect(veil->geometry(), QColor(255, 255, 255, 128));
    }
    EXPECT_TRUE(onScreen(scene.window) == expected);
}

TEST(ViewportView, FollowsTheWindowItIsIn) {
    TestSurface surface(30, 10);
    ViewScene scene;
    scene.showWindow();
    scene.view->show({ViewportFrame(surface.use(), 1)});
    ASSERT_TRUE(runUntil([&] { return scene.view->paints() > 0; }));
    QWindow* first = scene.window.windowHandle();

    QWidget other;
    other.resize(400, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    scene.view->setParent(&other);
    scene.view->QWidget::show();
    runPending();
    const std::uint64_t painted = scene.view->paints();
    // Only the new window's screen changes reach the view now.
    emit first->screenChanged(first->screen());
    runPending();
    EXPECT_EQ(scene.view->paints(), painted);
    emit other.windowHandle()->screenChanged(other.windowHandle()->screen());
    EXPECT_TRUE(runUntil([&] { return scene.view->paints() > painted; }));
    // Same size and headroom: nothing new to report.
    EXPECT_EQ(scene.sizes.size(), 1u);
    EXPECT_EQ(scene.headrooms.size(), 1u);

    // Out of every window: the presenter still learns new frames.
    scene.view->setParent(nullptr);
    scene.view->show({ViewportFrame(surface.use(), 2)});
    EXPECT_EQ(scene.presenter->conversions(), 2u);
    emit other.windowHandle()->screenChanged(other.windowHandle()->screen());
    EXPECT_EQ(scene.sizes.size(), 1u);
    delete scene.view;
}

TEST(ViewportView, ReportsAnUnsupportedFormatOnEveryRender) {
    TestSurface odd(4, 4);
    odd.record->pixel_format = 0x52474241;
    TestSurface good(4, 4);
    ViewScene scene;
    scene.showWindow();
    scene.view->show({ViewportFrame(odd.use(), 1)});
    ASSERT_EQ(scene.errors.size(), 1u);
    EXPECT_EQ(scene.errors[0], ViewportError::unsupportedSurfaceFormat(0x52474241));
    scene.view->resize(250, 90);
    runPending();
    EXPECT_EQ(scene.errors.size(), 2u);
    // The same frames again are dropped at the entry.
    scene.view->show({ViewportFrame(odd.use(), 1)});
    EXPECT_EQ(scene.errors.size(), 2u);
    scene.view->show({ViewportFrame(good.use(), 1)});
    scene.view->resize(260, 90);
    runPending();
    EXPECT_EQ(scene.errors.size(), 2u);
    EXPECT_EQ(scene.presenter->layers().size(), 1u);
}

TEST(ViewportView, LetsGoOfTheSurfacesWithItsPresenter) {
    TestSurface surface(4, 4);
    {
        ViewScene scene;
        scene.view->show({ViewportFrame(surface.use(), 1)});
        EXPECT_EQ(surface.useCount(), 1u);
        scene.view->show({});
        EXPECT_EQ(surface.useCount(), 0u);
        scene.view->show({ViewportFrame(surface.use(), 2)});
    }
    EXPECT_EQ(surface.useCount(), 0u);
    EXPECT_EQ(surface.references(), 1u);
}

}  // namespace
}  // namespace palomir::viewport
