#include "palomir/viewport/viewport_presenter.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <string>
#include <vector>

#include "palomir/viewport/frame_conversion.hpp"
#include "test_surfaces.hpp"

namespace palomir::viewport {
namespace {

using testing::Rgba;
using testing::TestSurface;

TEST(ViewportPresenter, ReusesPicturesBySurfaceAndNumber) {
    TestSurface half(8, 4, PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT);
    TestSurface single(4, 4, PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT);
    half.fillWith({1, 0, 0, 1});
    single.fillWith({0, 0, 1, 1});
    const auto halfUse = half.use();
    const auto singleUse = single.use();
    ViewportPresenter presenter;
    EXPECT_TRUE(presenter.layers().empty());
    EXPECT_EQ(presenter.canvas(), QSizeF(0, 0));

    ASSERT_TRUE(
        presenter.update({ViewportFrame(halfUse, 1), ViewportFrame(singleUse, 1)}, {100, 50}).ok());
    EXPECT_EQ(presenter.conversions(), 2u);
    EXPECT_EQ(presenter.canvas(), QSizeF(100, 50));
    ASSERT_EQ(presenter.layers().size(), 2u);
    EXPECT_EQ(presenter.layers()[0].picture.size(), QSize(8, 4));
    EXPECT_EQ(presenter.layers()[1].picture.size(), QSize(4, 4));

    // Same surfaces and numbers, new rectangles, another holder of the same
    // surface: nothing is converted, the rectangles are taken.
    const QRectF clip(0, 0, 50, 50);
    ASSERT_TRUE(
        presenter
            .update({ViewportFrame(single.use(), 1, std::nullopt, clip), ViewportFrame(halfUse, 1)},
                    {200, 100})
            .ok());
    EXPECT_EQ(presenter.conversions(), 2u);
    ASSERT_EQ(presenter.layers().size(), 2u);
    EXPECT_EQ(presenter.layers()[0].frame.surfaceRecord(), single.record);
    EXPECT_EQ(presenter.layers()[0].frame.clip, clip);
    EXPECT_EQ(presenter.canvas(), QSizeF(200, 100));

    // The same surface under a new number is converted again, into the
    // memory of the picture it replaces.
    const uchar* const replaced = presenter.layers()[1].picture.constBits();
    half.fillWith({0, 1, 0, 1});
    ASSERT_TRUE(presenter.update({ViewportFrame(halfUse, 2)}, {200, 100}).ok());
    EXPECT_EQ(presenter.conversions(), 3u);
    EXPECT_EQ(presenter.layers()[0].picture.constBits(), replaced);
    EXPECT_EQ(presenter.layers()[0].picture.pixel(3, 2), qRgb(0, 255, 0));
    // A frame that was dropped is not remembered.
    ASSERT_TRUE(
        presenter.update({ViewportFrame(halfUse, 2), ViewportFrame(singleUse, 1)}, {200, 100})
            .ok());
    EXPECT_EQ(presenter.conversions(), 4u);
}

TEST(ViewportPresenter, AFailedUpdateKeepsLayersAndCanvas) {
    struct Case {
        const char* what;
        std::function<void(palomir_surface*)> spoil;
        ViewportError expected;
    };
    const Case cases[] = {
        {"unknown format", [](palomir_surface* s) { s->pixel_format = 0x42475241; },
         ViewportError::unsupportedSurfaceFormat(0x42475241)},
        {"no mapping", [](palomir_surface* s) { s->base = nullptr; },
         ViewportError::frameTextureUnavailable()},
        {"mapping shorter than its rows",
         [](palomir_surface* s) { s->size = s->bytes_per_row * s->height - 1; },
         ViewportError::frameTextureUnavailable()},
        {"rows narrower than their pixels", [](palomir_surface* s) { s->bytes_per_row = 8; },
         ViewportError::frameTextureUnavailable()},
    };
    for (const Case& c : cases) {
        TestSurface shown(4, 4);
        TestSurface fresh(4, 4);
        TestSurface bad(4, 4);
        void* const base = bad.record->base;
        const std::uint64_t size = bad.record->size;
        c.spoil(bad.record);
        ViewportPresenter presenter;
        ASSERT_TRUE(presenter.update({ViewportFrame(shown.use(), 1)}, {40, 40}).ok());

        const auto result = presenter.update(
            {ViewportFrame(fresh.use(), 1), ViewportFrame(bad.use(), 1)}, {80, 80});
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
        ASSERT_EQ(presenter.layers().size(), 1u) << c.what;
        EXPECT_EQ(presenter.layers()[0].frame.surfaceRecord(), shown.record) << c.what;
        EXPECT_EQ(presenter.canvas(), QSizeF(40, 40)) << c.what;
        // Nothing was converted for the failed update, and its frames are let go.
        EXPECT_EQ(presenter.conversions(), 1u) << c.what;
        EXPECT_EQ(fresh.useCount(), 0u) << c.what;
        EXPECT_EQ(bad.useCount(), 0u) << c.what;
        // Restored, so that the release unmaps what was mapped.
        bad.record->base = base;
        bad.record->size = size;
    }
}

TEST(ViewportPresenter, HoldsSurfacesInUseWhileTheyAreLayers) {
    TestSurface surface(4, 4);
    ViewportPresenter presenter;
    {
        std::vector<ViewportFrame> frames{ViewportFrame(surface.use(), 7)};
        EXPECT_EQ(surface.useCount(), 1u);
        ASSERT_TRUE(presenter.update(frames, {10, 10}).ok());
    }
    // Only the presenter's layer holds it now.
    EXPECT_EQ(surface.useCount(), 1u);
    EXPECT_EQ(surface.references(), 2u);
    ASSERT_TRUE(presenter.update({}, {10, 10}).ok());
    EXPECT_EQ(surface.useCount(), 0u);
    EXPECT_EQ(surface.references(), 1u);
}

QImage present(const ViewportPresenter& presenter, QSize drawable) {
    QImage image(drawable, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    presenter.present(painter, drawable);
    return image;
}

TEST(ViewportPresenter, PaintsLayersInOrderIntoTheirRectangles) {
    TestSurface red(2, 2);
    TestSurface blue(2, 2);
    red.fillWith({1, 0, 0, 1});
    blue.fillWith({0, 0, 1, 1});
    ViewportPresenter presenter;
    // A square fitted into a 2:1 drawable, then a blue destination over its
    // right part, clipped to the canvas's lower half.
    ASSERT_TRUE(
        presenter
            .update({ViewportFrame(red.use(), 1),
                     ViewportFrame(blue.use(), 1, QRectF(50, 0, 50, 50), QRectF(0, 25, 100, 25))},
                    {100, 50})
            .ok());
    const QImage image = present(presenter, {200, 100});
    EXPECT_EQ(image.pixel(49, 50), 0u) << "left of the fitted square";
    EXPECT_EQ(image.pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(120, 20), qRgb(255, 0, 0)) << "above the clip";
    EXPECT_EQ(image.pixel(120, 60), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(99, 60), qRgb(255, 0, 0)) << "left of the destination";
    EXPECT_EQ(image.pixel(160, 60), qRgb(0, 0, 255))
        << "right of the square, inside the destination";
    EXPECT_EQ(image.pixel(160, 20), 0u);

    // A 2 × 2 picture enlarged keeps hard pixel edges.
    testing::setPixel(red.record, 1, 0, {0, 1, 0, 1});
    ASSERT_TRUE(presenter.update({ViewportFrame(red.use(), 2)}, {100, 50}).ok());
    const QImage enlarged = present(presenter, {200, 100});
    EXPECT_EQ(enlarged.pixel(99, 10), qRgb(255, 0, 0));
    EXPECT_EQ(enlarged.pixel(100, 10), qRgb(0, 255, 0));
}

// Two frames side by side around a split line, as a compare view shows them:
// each converts only the columns its clip shows, more when the line moves,
// and paints the same pixels as frames converted whole.
TEST(ViewportPresenter, AClippedFrameConvertsOnlyTheColumnsItShowsAndPaintsTheSame) {
    TestSurface left(64, 16);
    TestSurface right(64, 16);
    const auto ramp = [](float tint) {
        return [tint](std::uint32_t x, std::uint32_t y) {
            return testing::Rgba{tint * x / 64.0f, y / 16.0f, 0.5f * tint, 1};
        };
    };
    testing::fill(left.record, ramp(0.4f));
    testing::fill(right.record, ramp(1.0f));
    const QRectF destination(0, 0, 64, 16);
    const QSizeF canvas(64, 16);
    const auto frames = [&](double split) {
        return std::vector<ViewportFrame>{
            ViewportFrame(left.use(), 1, destination, QRectF(0, 0, split, 16)),
            ViewportFrame(right.use(), 1, destination, QRectF(split, 0, 64 - split, 16))};
    };
    // The reference: the same clips over pictures converted whole.
    const auto reference = [&](double split) {
        ViewportPresenter whole;
        EXPECT_TRUE(whole
                        .update({ViewportFrame(left.use(), 1, destination),
                                 ViewportFrame(right.use(), 1, destination)},
                                canvas)
                        .ok());
        QImage image(QSize(64, 16), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const auto& [layer, clip] :
             {std::pair{&whole.layers()[0], QRect(0, 0, int(split), 16)},
              std::pair{&whole.layers()[1], QRect(int(split), 0, 64 - int(split), 16)}}) {
            painter.save();
            painter.setClipRect(clip);
            painter.drawImage(QRectF(destination), layer->picture);
            painter.restore();
        }
        return image;
    };

    ViewportPresenter presenter;
    ASSERT_TRUE(presenter.update(frames(16), canvas).ok());
    ASSERT_EQ(presenter.layers().size(), 2u);
    EXPECT_EQ(presenter.layers()[0].firstColumn, 0);
    // A column a point at this scale, and two for filtering, beyond the line.
    const int margin = 3;
    EXPECT_EQ(presenter.layers()[0].lastColumn, 16 + margin) << "up to the line and a margin";
    EXPECT_EQ(presenter.layers()[1].firstColumn, 16 - margin);
    EXPECT_EQ(presenter.layers()[1].lastColumn, 64);
    EXPECT_EQ(present(presenter, QSize(64, 16)), reference(16));

    // The line moves right: the left frame converts the columns it now
    // shows, the right one already has them; nothing counts as a new frame.
    ASSERT_TRUE(presenter.update(frames(40), canvas).ok());
    EXPECT_EQ(presenter.conversions(), 2u);
    EXPECT_EQ(presenter.layers()[0].lastColumn, 40 + margin);
    EXPECT_EQ(presenter.layers()[1].firstColumn, 16 - margin);
    EXPECT_EQ(present(presenter, QSize(64, 16)), reference(40));

    // A new right frame starts again from its own clip, in the old memory.
    testing::fill(right.record, ramp(0.7f));
    const uchar* const memory = presenter.layers()[1].picture.constBits();
    std::vector<ViewportFrame> next = frames(40);
    next[1].number = 2;
    ASSERT_TRUE(presenter.update(next, canvas).ok());
    EXPECT_EQ(presenter.conversions(), 3u);
    EXPECT_EQ(presenter.layers()[1].picture.constBits(), memory);
    EXPECT_EQ(presenter.layers()[1].firstColumn, 40 - margin);
    EXPECT_EQ(present(presenter, QSize(64, 16)), reference(40));

    // Without a clip the whole picture is converted.
    ASSERT_TRUE(presenter.update({ViewportFrame(left.use(), 3, destination)}, canvas).ok());
    EXPECT_EQ(presenter.layers()[0].firstColumn, 0);
    EXPECT_EQ(presenter.layers()[0].lastColumn, 64);
}

// Opaque pictures are laid down as plain RGB and cover whole pixels: under
// the rectangle they cover nothing beneath shows, and they paint the same
// pixels over any ground.
TEST(ViewportPresenter, OpaquePicturesCoverTheirWholePixelsOverAnyGround) {
    TestSurface warm(80, 40);
    TestSurface cool(80, 40);
    TestSurface veil(80, 40);
    testing::fill(warm.record, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{0.2f + x / 100.0f, 0.3f, 0.05f + y / 80.0f, 1};
    });
    cool.fillWith({0.1f, 0.3f, 0.9f, 1});
    veil.fillWith({0.2f, 0.5f, 0.3f, 1});
    testing::setPixel(veil.record, 70, 30, {0.1f, 0.2f, 0.1f, 0.5f});
    struct Case {
        const char* name;
        std::vector<ViewportFrame> frames;
        std::optional<QRect> covered;
    };
    const QRectF whole(10, 5, 80, 40);
    const std::vector<Case> cases = {
        {"fitted at one pixel a point",
         {ViewportFrame(warm.use(), 1, whole)},
         QRect(10, 5, 80, 40)},
        {"edges inside pixels take only whole ones",
         {ViewportFrame(warm.use(), 1, QRectF(10.5, 5, 80, 40.25))},
         QRect(QPoint(11, 5), QPoint(89, 44))},
        {"one translucent pixel", {ViewportFrame(veil.use(), 1, whole)}, std::nullopt},
        {"the halves of a split make one",
         {ViewportFrame(warm.use(), 1, whole, QRectF(0, 0, 40.3, 50)),
          ViewportFrame(cool.use(), 1, whole, QRectF(40.3, 0, 59.7, 50))},
         QRect(10, 5, 80, 40)},
        {"a translucent picture over an opaque one",
         {ViewportFrame(cool.use(), 1, whole), ViewportFrame(veil.use(), 1, QRectF(0, 0, 30, 20))},
         QRect(10, 5, 80, 40)},
        {"apart, the largest",
         {ViewportFrame(cool.use(), 1, QRectF(0, 0, 20, 10)),
          ViewportFrame(warm.use(), 1, QRectF(40, 5, 50, 40))},
         QRect(40, 5, 50, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportPresenter presenter;
        ASSERT_TRUE(presenter.update(c.frames, {100, 50}).ok());
        EXPECT_EQ(presenter.coveredRect({100, 50}), c.covered);
        QImage grounds[2] = {QImage(100, 50, QImage::Format_ARGB32_Premultiplied),
                             QImage(100, 50, QImage::Format_ARGB32_Premultiplied)};
        grounds[0].fill(Qt::black);
        grounds[1].fill(QColor(255, 255, 255, 128));
        for (QImage& ground : grounds) {
            QPainter painter(&ground);
            presenter.present(painter, {100, 50});
        }
        if (!c.covered) continue;
        for (int y = c.covered->top(); y <= c.covered->bottom(); ++y)
            for (int x = c.covered->left(); x <= c.covered->right(); ++x)
                ASSERT_EQ(grounds[0].pixel(x, y), grounds[1].pixel(x, y)) << x << ", " << y;
    }
    // Laid down whole at one pixel a point, the plain RGB shows the picture's
    // own pixels.
    ViewportPresenter presenter;
    ASSERT_TRUE(presenter.update({ViewportFrame(warm.use(), 1, whole)}, {100, 50}).ok());
    ASSERT_TRUE(presenter.layers()[0].opaque);
    const QImage shown = present(presenter, {100, 50});
    EXPECT_EQ(shown.copy(10, 5, 80, 40), presenter.layers()[0].picture);
    EXPECT_EQ(shown.pixel(9, 5), 0u);
}

// A picture placed pixel for pixel on a large canvas lands on whole pixels at
// its own size, though the corners pass through floats on the way, and shows
// its own pixels; a placement truly between pixels stays where it is.
TEST(ViewportPresenter, APicturePlacedPixelForPixelIsCopiedOntoWholePixels) {
    TestSurface surface(9, 4);
    testing::fill(surface.record, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{0.1f + x / 10.0f, 0.2f + y / 5.0f, 0.4f, 1};
    });
    struct Case {
        QSize canvas;
        QRectF destination;
        // Whole pixels, or none for a placement between pixels.
        std::optional<QRect> painted;
    };
    const std::vector<Case> cases = {
        {{1000, 600}, QRectF(53, 30, 9, 4), QRect(53, 30, 9, 4)},
        {{2560, 1440}, QRectF(85, 31, 9, 4), QRect(85, 31, 9, 4)},
        {{999, 577}, QRectF(333, 201, 9, 4), QRect(333, 201, 9, 4)},
        {{1000, 600}, QRectF(53.25, 30, 9, 4), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.destination.x()) + " in " + std::to_string(c.canvas.width()));
        ViewportPresenter presenter;
        ASSERT_TRUE(
            presenter.update({ViewportFrame(surface.use(), 1, c.destination)}, c.canvas).ok());
        const std::vector<QRect> painted = presenter.paintedRects(c.canvas);
        ASSERT_EQ(painted.size(), 1u);
        if (!c.painted) {
            // Nine columns a quarter pixel in touch ten pixels.
            EXPECT_EQ(painted[0].left(), 53);
            EXPECT_EQ(painted[0].width(), 10);
            continue;
        }
        EXPECT_EQ(painted[0], *c.painted);
        const QImage shown = present(presenter, c.canvas);
        EXPECT_EQ(shown.copy(*c.painted), presenter.layers()[0].picture);
    }
}

// A new frame in the place of the one before it is written over that one's
// picture, and tells which pixels changed: rows exactly, columns in runs of
// 64, up to 16 rows to a rectangle; a frame elsewhere, or one not laid down
// pixel for pixel, tells nothing (the whole may differ). Over an opaque
// picture the runs whose bytes did not change are left unconverted; the
// picture is the new frame's either way.
TEST(ViewportPresenter, ANewFrameInPlaceTellsWhichPixelsChanged) {
    const QSize size(200, 40);
    const QRectF photo(10, 5, 200, 40);
    const QSize canvas(300, 100);
    const Rgba opaqueGround{0.3f, 0.5f, 0.2f, 1};
    const Rgba translucentGround{0.15f, 0.25f, 0.1f, 0.5f};
    const Rgba mark{0.9f, 0.1f, 0.1f, 1};
    struct Case {
        const char* what;
        // Blocks of pixels that change.
        std::vector<QRect> marked;
        // In the picture's pixels.
        QRegion changed;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, QRegion()},
        {"one pixel", {QRect(70, 5, 1, 1)}, QRegion(64, 5, 64, 1)},
        {"the last, narrower run", {QRect(199, 39, 1, 1)}, QRegion(192, 39, 8, 1)},
        {"two strips",
         {QRect(3, 2, 1, 1), QRect(150, 30, 1, 1)},
         QRegion(0, 2, 64, 1) + QRegion(128, 30, 64, 1)},
        {"one strip, two runs apart",
         {QRect(3, 2, 1, 1), QRect(150, 9, 1, 1)},
         QRegion(0, 2, 192, 8)},
        {"a block across strips", {QRect(10, 10, 11, 11)}, QRegion(0, 10, 64, 11)},
    };
    for (const Rgba& ground : {opaqueGround, translucentGround}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + std::string(ground.a < 1 ? " over translucent" : " over opaque"));
            TestSurface before(size.width(), size.height());
            TestSurface after(size.width(), size.height());
            before.fillWith(ground);
            after.fillWith(ground);
            for (const QRect& block : c.marked)
                for (int y = block.top(); y <= block.bottom(); ++y)
                    for (int x = block.left(); x <= block.right(); ++x)
                        testing::setPixel(after.record, x, y, mark);
            ViewportPresenter presenter;
            ASSERT_TRUE(presenter.update({ViewportFrame(before.use(), 1, photo)}, canvas).ok());
            ASSERT_TRUE(presenter.update({ViewportFrame(after.use(), 2, photo)}, canvas).ok());
            ASSERT_EQ(presenter.layers().size(), 1u);
            const ViewportPresenter::Layer& layer = presenter.layers()[0];
            EXPECT_EQ(layer.replaced, (ViewportPresenter::Shown{before.record, 1}));
            EXPECT_EQ(layer.changed, c.changed);
            const std::optional<QRegion> pixels = presenter.changedPixels(0, canvas);
            ASSERT_TRUE(pixels.has_value());
            EXPECT_EQ(*pixels, c.changed.translated(10, 5));
            // Written over, the picture is the new frame's as a fresh one would be.
            const auto wrapped = wrapSurface(*after.record);
            ASSERT_TRUE(wrapped.ok());
            EXPECT_EQ(layer.picture, convertForDisplay(wrapped.value()));
            EXPECT_EQ(layer.opaque, ground.a == 1);
        }
    }

    // Not in the same place, or scaled: nothing is known.
    TestSurface first(size.width(), size.height());
    TestSurface second(size.width(), size.height());
    first.fillWith(opaqueGround);
    second.fillWith(opaqueGround);
    struct Elsewhere {
        const char* what;
        QRectF destination;
    };
    for (const Elsewhere& c : std::vector<Elsewhere>{{"moved", photo.translated(1, 0)},
                                                     {"scaled", QRectF(10, 5, 100, 20)}}) {
        SCOPED_TRACE(c.what);
        ViewportPresenter presenter;
        ASSERT_TRUE(presenter.update({ViewportFrame(first.use(), 1, photo)}, canvas).ok());
        ASSERT_TRUE(presenter.update({ViewportFrame(second.use(), 2, c.destination)}, canvas).ok());
        EXPECT_FALSE(presenter.changedPixels(0, canvas).has_value());
    }
    {
        SCOPED_TRACE("scaled in place");
        ViewportPresenter presenter;
        const QRectF small(10, 5, 100, 20);
        ASSERT_TRUE(presenter.update({ViewportFrame(first.use(), 1, small)}, canvas).ok());
        ASSERT_TRUE(presenter.update({ViewportFrame(second.use(), 2, small)}, canvas).ok());
        EXPECT_TRUE(presenter.layers()[0].replaced.has_value());
        EXPECT_FALSE(presenter.changedPixels(0, canvas).has_value());
    }
}

// A translucent pixel counts once the columns that hold it are converted.
TEST(ViewportPresenter, OpacityFollowsTheConvertedColumns) {
    TestSurface surface(40, 10);
    surface.fillWith({0.5f, 0.5f, 0.5f, 1});
    testing::setPixel(surface.record, 30, 4, {0.2f, 0.2f, 0.2f, 0.4f});
    const auto use = surface.use();
    const QRectF whole(0, 0, 40, 10);
    ViewportPresenter presenter;
    ASSERT_TRUE(
        presenter.update({ViewportFrame(use, 1, whole, QRectF(0, 0, 10, 10))}, {40, 10}).ok());
    ASSERT_LT(presenter.layers()[0].lastColumn, 30);
    EXPECT_TRUE(presenter.layers()[0].opaque);
    ASSERT_TRUE(
        presenter.update({ViewportFrame(use, 1, whole, QRectF(0, 0, 35, 10))}, {40, 10}).ok());
    ASSERT_GT(presenter.layers()[0].lastColumn, 30);
    EXPECT_FALSE(presenter.layers()[0].opaque);
    EXPECT_EQ(presenter.coveredRect({40, 10}), std::nullopt);
}

// A picture rendered at one angle stands in for one at another: turned
// about its centre inside its own place, leaving the corners open, with
// nothing kept in the way of the view beneath it, and converted only once.
TEST(ViewportPresenter, ATurnedFrameIsPaintedTurnedInsideItsOwnPlace) {
    TestSurface halves(80, 40);
    testing::fill(halves.record, [](std::uint32_t x, std::uint32_t) {
        return x < 40 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1};
    });
    const QRectF place(10, 5, 80, 40);
    ViewportPresenter presenter;
    ASSERT_TRUE(presenter.update({ViewportFrame(halves.use(), 1, place)}, {100, 50}).ok());
    ASSERT_EQ(presenter.coveredRect({100, 50}), QRect(10, 5, 80, 40));
    const std::uint64_t conversions = presenter.conversions();

    ViewportFrame turned(halves.use(), 1, place);
    turned.turn = 90;
    EXPECT_FALSE(turned == ViewportFrame(halves.use(), 1, place)) << "a turn is part of the frame";
    ASSERT_TRUE(presenter.update({turned}, {100, 50}).ok());
    EXPECT_EQ(presenter.conversions(), conversions) << "the same picture, turned";
    EXPECT_EQ(presenter.coveredRect({100, 50}), std::nullopt);
    const QImage quarter = present(presenter, {100, 50});
    // A quarter clockwise: the left half goes up, the right half down.
    EXPECT_EQ(quarter.pixel(50, 10), qRgb(255, 0, 0));
    EXPECT_EQ(quarter.pixel(50, 40), qRgb(0, 0, 255));
    EXPECT_EQ(quarter.pixel(15, 25), 0u) << "beside the turned picture, inside its place";
    EXPECT_EQ(quarter.pixel(50, 47), 0u) << "outside its place";

    turned.turn = 10;
    ASSERT_TRUE(presenter.update({turned}, {100, 50}).ok());
    const QImage slight = present(presenter, {100, 50});
    EXPECT_EQ(slight.pixel(11, 6), 0u) << "a corner left open";
    EXPECT_EQ(slight.pixel(30, 25), qRgb(255, 0, 0));
    EXPECT_EQ(slight.pixel(70, 25), qRgb(0, 0, 255));

    turned.turn = 0;
    ASSERT_TRUE(presenter.update({turned}, {100, 50}).ok());
    EXPECT_EQ(presenter.coveredRect({100, 50}), QRect(10, 5, 80, 40));
    EXPECT_EQ(present(presenter, {100, 50}).pixel(11, 6), qRgb(255, 0, 0));
}

TEST(ViewportPresenter, WithNoLayersPaintsNothing) {
    ViewportPresenter presenter;
    ASSERT_TRUE(presenter.update({}, {10, 10}).ok());
    const QImage image = present(presenter, {20, 20});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(image.pixel(x, y), 0u);
}

}  // namespace
}  // namespace palomir::viewport
