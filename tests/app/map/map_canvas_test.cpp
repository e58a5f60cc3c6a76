/*
 * Checks how MapCanvas queues and reports render requests, then the arithmetic and pixels around
 * it. The request tests hand the canvas a gated renderer that blocks each render until the test
 * releases it, so a test can keep one render running while it sends more requests. They then spin
 * the event loop until the canvas has taken the result, and only after that read image, drawn and
 * the signal counts. The other tests use no gate: they compare detail levels, pixel sizes, world
 * copies and placements with worked values, and the grain tile with a sequence computed separately
 * here.
 */
#include "palomir/map/map_canvas.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "event_loop.hpp"
#include "palomir/map/map_picture.hpp"

namespace palomir::map {
namespace {

using Drawing = MapCanvas::Drawing;
using palomir::testing::runPending;
using palomir::testing::runUntil;

// Renders on the pool only when the test lets it: each render waits until the
// test has released as many renders as have started. Shared with the renders,
// so it outlives a canvas that goes away meanwhile.
class HeldRenders {
  public:
    // The returned function holds its own shared_ptr, so a render blocked on a pool thread keeps
    // the mutex and condition variable alive even after the canvas and the fixture have let go of
    // theirs.
    MapCanvas::Renderer renderer(const std::shared_ptr<HeldRenders>& self) {
        return [self](const Drawing& drawing) { return self->render(drawing); };
    }
    // Releases add up and are not lost when no render is waiting: one given before its render
    // starts lets that render straight through. All waiters are woken because each waits for a
    // different count, and waking a single one might pick a render whose turn has not come.
    void releaseOne() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    // Returns a copy made under the lock, since a pool thread may append to the list while the
    // test reads the result.
    std::vector<Drawing> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // The count rises just before a render returns its image, so true here does not mean that the
    // canvas has received the picture; tests also wait on the canvas or the pool.
    bool finished(std::size_t count) {
        std::lock_guard lock(mutex_);
        return finished_ >= count;
    }

  private:
    // Runs on a pool thread. The render's place in line is the length of the list after it adds
    // itself, so the second to start needs two releases in total. Waiting gives up the mutex,
    // which is what lets the test call the other methods meanwhile.
    QImage render(const Drawing& drawing) {
        std::unique_lock lock(mutex_);
        started_.push_back(drawing);
        const std::size_t index = started_.size();
        changed_.wait(lock, [&] { return released_ >= index; });
        ++finished_;
        // Requests of one width give equal pictures.
        QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
        // The red channel carries the width, so a test can tell which request a picture came from:
        // width 103 gives red 103. Widths 256 apart would give the same picture.
        image.fill(QColor(static_cast<int>(drawing.size.width()) % 256, 0, 0));
        return image;
    }

    // Guards the three fields below it, which the test thread and pool threads share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Drawing> started_;
    std::size_t released_ = 0;
    std::size_t finished_ = 0;
};

// Requests differ by width, or by zoom where a test needs two different requests with the same
// picture.
Drawing request(double width, double zoom = 2) {
    return Drawing(MapCamera(MapPoint(0.5, 0.5), zoom), QSizeF(width, 100), 1, MapStyle());
}

class MapCanvasRequests : public ::testing::Test {
  protected:
    // The surplus releases matter: a request still waiting in the canvas may start only once the
    // running one ends, and it must find its release already there or it would block a pool thread
    // for good.
    void TearDown() override {
        // Let any render still held finish before the gate goes.
        for (int i = 0; i < 16; ++i) held->releaseOne();
        QThreadPool::globalInstance()->waitForDone();
        runPending();
    }

    // Runs the loop until `count` renders have started.
    bool started(std::size_t count) {
        return runUntil([&] { return held->started().size() >= count; });
    }

    // Declared before the canvas because members are initialised in order and the canvas takes its
    // renderer from here; the spies come last because they connect to the finished canvas.
    std::shared_ptr<HeldRenders> held = std::make_shared<HeldRenders>();
    MapCanvas canvas{held->renderer(held)};
    QSignalSpy imageSpy{&canvas, &MapCanvas::imageChanged};
    QSignalSpy drawnSpy{&canvas, &MapCanvas::drawnChanged};
};

TEST_F(MapCanvasRequests, OnlyTheNewestRequestWaitsForARunningRender) {
    EXPECT_FALSE(canvas.drawing());
    canvas.draw(request(100));
    EXPECT_TRUE(canvas.drawing());
    EXPECT_FALSE(canvas.next());
    ASSERT_TRUE(started(1));

    // With 100 running, each of these replaces the one before it in the single waiting place, so
    // 101 and 102 are never rendered.
    canvas.draw(request(101));
    canvas.draw(request(102));
    canvas.draw(request(103));
    ASSERT_TRUE(canvas.next());
    EXPECT_EQ(*canvas.next(), request(103));
    // Gives a wrongly started second render the chance to show itself before the count is checked.
    runPending();
    EXPECT_EQ(held->started().size(), 1u);
    EXPECT_TRUE(canvas.image().isNull());
    EXPECT_FALSE(canvas.drawn());

    held->releaseOne();
    ASSERT_TRUE(runUntil([&] { return canvas.drawn().has_value(); }));
    EXPECT_EQ(*canvas.drawn(), request(100));
    EXPECT_EQ(canvas.image().pixelColor(0, 0).red(), 100);
    EXPECT_EQ(imageSpy.count(), 1);
    EXPECT_EQ(drawnSpy.count(), 1);
    // The waiting request started as soon as the first render ended.
    EXPECT_TRUE(canvas.drawing());
    EXPECT_FALSE(canvas.next());
    ASSERT_TRUE(started(2));
    EXPECT_EQ(held->started()[1], request(103));

    held->releaseOne();
    ASSERT_TRUE(runUntil([&] { return !canvas.drawing(); }));
    EXPECT_EQ(*canvas.drawn(), request(103));
    EXPECT_EQ(canvas.image().pixelColor(0, 0).red(), 103);
    EXPECT_EQ(imageSpy.count(), 2);
    EXPECT_EQ(drawnSpy.count(), 2);
    runPending();
    EXPECT_EQ(held->started().size(), 2u);
}

// Drawn is set only when a render has been delivered, so the test first waits for that and for the
// canvas to be idle.
TEST_F(MapCanvasRequests, ARequestEqualToDrawnStartsNothing) {
    canvas.draw(request(100));
    held->releaseOne();
    ASSERT_TRUE(runUntil([&] { return canvas.drawn() && !canvas.drawing(); }));
    for (int again = 0; again < 2; ++again) {
        canvas.draw(request(100));
        EXPECT_FALSE(canvas.drawing());
        EXPECT_FALSE(canvas.next());
    }
    runPending();
    EXPECT_EQ(held->started().size(), 1u);

    // While another render runs, a request equal to drawn is ignored too and
    // leaves the waiting request in place.
    canvas.draw(request(200));
    canvas.draw(request(300));
    canvas.draw(request(100));
    ASSERT_TRUE(canvas.next());
    EXPECT_EQ(*canvas.next(), request(300));
}

// While the first render runs nothing is drawn yet, so an equal request is not a repeat of drawn
// and takes the waiting place.
TEST_F(MapCanvasRequests, ARequestEqualToTheRunningOneRendersAgain) {
    canvas.draw(request(100));
    ASSERT_TRUE(started(1));
    canvas.draw(request(100));
    ASSERT_TRUE(canvas.next());
    held->releaseOne();
    ASSERT_TRUE(started(2));
    EXPECT_EQ(held->started()[1], request(100));
    held->releaseOne();
    // Both conditions are needed: the gate's count shows that the second render really ran, and
    // the idle canvas shows that its result was taken in.
    ASSERT_TRUE(runUntil([&] { return held->finished(2) && !canvas.drawing(); }));
    // The same request and an equal picture: observers were told once.
    EXPECT_EQ(imageSpy.count(), 1);
    EXPECT_EQ(drawnSpy.count(), 1);

    // A new request with an equal picture changes drawn alone.
    canvas.draw(request(100, 3));
    held->releaseOne();
    ASSERT_TRUE(runUntil([&] { return !canvas.drawing(); }));
    EXPECT_EQ(*canvas.drawn(), request(100, 3));
    EXPECT_EQ(imageSpy.count(), 1);
    EXPECT_EQ(drawnSpy.count(), 2);
}

TEST_F(MapCanvasRequests, EmptySizesAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is listed apart from zero and negative sizes because every ordered comparison with it is
    // false, so a plain test for "not above zero" written as width <= 0 would let it through.
    const QSizeF empties[] = {{0, 100}, {100, 0}, {-5, 100}, {100, -1}, {nan, 100}, {100, nan}};
    for (const QSizeF& size : empties) {
        canvas.draw(Drawing(MapCamera(), size, 1, MapStyle()));
        EXPECT_FALSE(canvas.drawing());
        EXPECT_FALSE(canvas.next());
    }
    canvas.draw(request(100));
    for (const QSizeF& size : empties) canvas.draw(Drawing(MapCamera(), size, 1, MapStyle()));
    EXPECT_FALSE(canvas.next());
    ASSERT_TRUE(started(1));
    EXPECT_EQ(held->started()[0], request(100));
}

// The canvas is destroyed while its render is still blocked, so its destructor must not wait for
// the render: the release comes only afterwards and the test would hang.
TEST_F(MapCanvasRequests, ARenderWhoseCanvasIsGoneIsDropped) {
    auto doomed = std::make_unique<MapCanvas>(held->renderer(held));
    bool told = false;
    QObject::connect(doomed.get(), &MapCanvas::imageChanged, [&] { told = true; });
    doomed->draw(request(100));
    ASSERT_TRUE(started(1));
    doomed.reset();
    held->releaseOne();
    ASSERT_TRUE(runUntil([&] { return held->finished(1); }));
    // The gate counts a render before it has returned, so the pool is drained first and the loop
    // run after it; only then would a late delivery have shown up.
    QThreadPool::globalInstance()->waitForDone();
    runPending();
    EXPECT_FALSE(told);
}

TEST(MapCanvasGeometry, DetailPixelsAndCopies) {
    struct Detail {
        double zoom;
        int level;
    };
    // The steps lie at zoom 2.6 and 4.6, and each belongs to the finer level above it.
    for (const Detail& d : {Detail{1, 0}, Detail{2.59, 0}, Detail{2.6, 1}, Detail{4.59, 1},
                            Detail{4.6, 2}, Detail{11, 2}})
        EXPECT_EQ(MapCanvas::detailLevel(d.zoom), d.level) << d.zoom;

    struct Pixels {
        QSizeF size;
        double scale;
        QSize pixels;
    };
    // Sizes round to the nearest pixel, 100.5 to 101 and 10.25 to 10. When they round to nothing
    // the expected value is a default QSize, which is -1 by -1 and not 0 by 0.
    for (const Pixels& p :
         {Pixels{{1512, 945}, 1, {1512, 945}}, Pixels{{1512, 945}, 2, {3024, 1890}},
          Pixels{{100.5, 10.25}, 1, {101, 10}}, Pixels{{0.3, 0.3}, 1, {}},
          Pixels{{0.5, 0.5}, 1, {1, 1}}, Pixels{{300, 200}, 1.5, {450, 300}}})
        EXPECT_EQ(MapCanvas::pixelSize(p.size, p.scale), p.pixels) << p.size.width();

    // Copies are the first and last whole-world offsets that the view touches. For centre 0.9 and
    // width 1512 at zoom 1 the half width is 756 / 512 = 1.48 worlds, so the view runs from -0.58
    // to 2.38 and touches copies -1 to 2.
    struct CopiesCase {
        double centerX;
        double width;
        double zoom;
        MapCanvas::Copies copies;
    };
    const CopiesCase cases[] = {
        {0.1, 300, 1, {-1, 0}},  // 512 points wide: 150 points reach 0.29 west
        {0.5, 300, 1, {0, 0}},   {0.0, 1512, 2, {-1, 0}},  // the 180th meridian at zoom 2
        {0.9, 1512, 1, {-1, 2}},                           // a view wider than the world
        {0.999, 100, 6, {0, 1}},
    };
    for (const CopiesCase& c : cases)
        EXPECT_EQ(MapCanvas::worldCopies(c.centerX, c.width, c.zoom), c.copies) << c.centerX;
    // Paths reaching 0.56 worlds past the eastern edge need the copy to the west too.
    EXPECT_EQ(MapCanvas::worldCopies(0.5, 1512, 1, 0, 1.56), (MapCanvas::Copies{-2, 1}));
    // The view spans about 0.027 to 0.033. Paths from 0.77 to 1.77 miss it in copy 0, but shifted
    // one world west they cover -0.23 to 0.77, so copy -1 alone is needed.
    EXPECT_EQ(MapCanvas::worldCopies(0.03, 100, 6, 0.77, 1.77), (MapCanvas::Copies{-1, -1}));
    // A picture of a size below a pixel is none.
    const WorldMap empty({}, {});
    EXPECT_TRUE(MapCanvas::picture(empty, MapStyle(), MapCamera(), QSizeF(0.3, 0.3), 1).isNull());
}

// The size grows by 2 to the power of the zoom difference, and the drawn centre shifts by its
// distance in worlds times 512 * 2^(zoom - 1). For 0.01 east at zoom 4 that is 200 - 0.01 * 4096 -
// 400 = -240.96. The drawing's pixel scale of 2 plays no part, as placements are in points.
TEST(MapPicturePlacement, ScalesAndMovesTheDrawnPicture) {
    const Drawing drawn(MapCamera(MapPoint(0.5, 0.5), 3), QSizeF(400, 300), 2, MapStyle());
    struct Case {
        const char* what;
        MapCamera camera;
        QSizeF size;
        QRectF placed;
    };
    const Case cases[] = {
        {"the same camera and size",
         MapCamera(MapPoint(0.5, 0.5), 3),
         {400, 300},
         {0, 0, 400, 300}},
        {"a larger view centres it",
         MapCamera(MapPoint(0.5, 0.5), 3),
         {500, 400},
         {50, 50, 400, 300}},
        {"one zoom in doubles it about the centre",
         MapCamera(MapPoint(0.5, 0.5), 4),
         {400, 300},
         {-200, -150, 800, 600}},
        {"0.01 east at zoom 4 moves it 40.96 left",
         MapCamera(MapPoint(0.51, 0.5), 4),
         {400, 300},
         {-240.96, -150, 800, 600}},
        {"0.01 south at zoom 3 moves it 20.48 up",
         MapCamera(MapPoint(0.5, 0.51), 3),
         {400, 300},
         {0, -20.48, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRectF placed = MapPicture::placement(drawn, c.camera, c.size);
        EXPECT_NEAR(placed.x(), c.placed.x(), 1e-9);
        EXPECT_NEAR(placed.y(), c.placed.y(), 1e-9);
        EXPECT_NEAR(placed.width(), c.placed.width(), 1e-9);
        EXPECT_NEAR(placed.height(), c.placed.height(), 1e-9);
    }
    // Across the 180th meridian the short way round: drawn at x 0.99, shown at
    // x 0.01 (0.02 further east), the picture moves 0.02 worlds left, not 0.98 right.
    const Drawing west(MapCamera(MapPoint(0.99, 0.5), 1), QSizeF(400, 300), 1, MapStyle());
    // Zoom and size match the drawing, so the centring terms cancel and x is the shift alone,
    // -10.24.
    const QRectF placed =
        MapPicture::placement(west, MapCamera(MapPoint(0.01, 0.5), 1), {400, 300});
    EXPECT_NEAR(placed.x(), -0.02 * 512, 1e-9);
}

TEST(MapPicturePainting, DrawsThePictureAtItsPlacementOrNothing) {
    QImage picture(40, 30, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::red);
    const Drawing drawn(MapCamera(MapPoint(0.5, 0.5), 3), QSizeF(20, 15), 2, MapStyle());
    QImage view(40, 30, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixels are read and before a second painter opens
        // on the same image. Neither a null picture nor a missing drawing may leave a mark.
        QPainter painter(&view);
        MapPicture::paint(painter, QImage(), drawn, drawn.camera, QSizeF(40, 30));
        MapPicture::paint(painter, picture, std::nullopt, drawn.camera, QSizeF(40, 30));
    }
    EXPECT_EQ(view.pixelColor(20, 15).alpha(), 0);
    {
        QPainter painter(&view);
        MapPicture::paint(painter, picture, drawn, drawn.camera, QSizeF(40, 30));
    }
    // Drawn at 20 x 15 points, centred in a 40 x 30 view.
    EXPECT_EQ(view.pixelColor(9, 7).alpha(), 0);
    // The picture lands at (10, 7.5) to (30, 22.5). The sampled pixels keep off those edges, where
    // a half-covered row could have a mixed colour.
    EXPECT_EQ(view.pixelColor(11, 9), QColor(Qt::red));
    EXPECT_EQ(view.pixelColor(28, 21), QColor(Qt::red));
    EXPECT_EQ(view.pixelColor(31, 23).alpha(), 0);
}

// SplitMix64 as its authors publish it, written out apart from the canvas's.
std::uint64_t splitMix64(std::uint64_t& x) {
    // The state advances through the reference, so successive calls walk the sequence; sums and
    // products wrap modulo 2^64, as unsigned arithmetic defines.
    std::uint64_t z = (x += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

TEST(MapGrainTile, IsSplitMixGreyOnceForEveryone) {
    const QImage& tile = MapCanvas::grainTile();
    ASSERT_FALSE(tile.isNull());
    EXPECT_EQ(tile.size(), QSize(128, 128));
    EXPECT_EQ(tile.format(), QImage::Format_Grayscale8);
    // Rows without padding let the byte comparison at the end cover the tile as one block of 128 *
    // 128.
    EXPECT_EQ(tile.bytesPerLine(), 128);
    std::uint64_t state = (std::uint64_t('P') << 48) | (std::uint64_t('A') << 40) |
                          (std::uint64_t('L') << 32) | (std::uint64_t('O') << 24) |
                          (std::uint64_t('M') << 16) | (std::uint64_t('I') << 8) | 'R';
    int lowest = 255;
    int highest = 0;
    int mismatches = 0;
    // The order is part of the result: one generator runs through the tile row by row, left to
    // right, so swapping the loops would change nearly every pixel.
    for (int y = 0; y < 128; ++y) {
        const uchar* row = tile.constScanLine(y);
        for (int x = 0; x < 128; ++x) {
            const double v = double(splitMix64(state) % 1000) / 1000;
            // The cast drops the fraction: v = 0 gives 38, and the largest v, 0.999, gives 217.82
            // and so 217. These are the extremes expected below, and the clamp never takes effect.
            const int expected = static_cast<int>(std::clamp((v - 0.5) * 180 + 128, 0.0, 255.0));
            if (row[x] != expected) ++mismatches;
            lowest = std::min<int>(lowest, row[x]);
            highest = std::max<int>(highest, row[x]);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(lowest, 38);
    EXPECT_EQ(highest, 217);

    // The same object for every caller; a tile made on another thread has the same bytes.
    EXPECT_EQ(&MapCanvas::grainTile(), &tile);
    QImage elsewhere;
    // Joining before the comparison makes the other thread's write to the image visible here.
    std::thread([&] { elsewhere = MapCanvas::makeGrainTile(); }).join();
    EXPECT_EQ(elsewhere, tile);
    EXPECT_EQ(0, std::memcmp(elsewhere.constBits(), tile.constBits(), 128 * 128));
}

}  // namespace
}  // namespace palomir::map
