// The picture resampled in bands on several threads gives the pixels of one
// draw of it, over transparency or over the water, also when the calling
// thread's bands are painted straight into the image the view is painted in;
// and a view painting itself mid-zoom shows what the picture drawn over its
// backdrop shows.

#include "palomir/map/map_resampling.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cstring>

#include "event_loop.hpp"
#include "map_view_scene.hpp"
#include "palomir/map/map_picture.hpp"

namespace palomir::map {
namespace {

using palomir::testing::runUntil;

// Land in stripes and blobs of several alphas, with transparent sea between.
QImage picture(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Gives 0 to 3 in slanting steps of 7 columns and 5 rows. 0 is the clear sea, and the
            // others become alphas of 60, 120 and 180, so blending is tested at several strengths.
            const int band = (x / 7 + y / 5) % 4;
            line[x] =
                band == 0 ? 0u : qPremultiply(qRgba(40 + x % 200, 90, 60 + y % 150, 60 * band));
        }
    }
    return image;
}

TEST(MapResampling, GivesThePixelsOfOneDrawOfThePicture) {
    struct Case {
        const char* what;
        QSize pixels;
        double ratio;
        QRectF placement;
        std::optional<QColor> water;
    };
    const QColor water(0x2B, 0x2A, 0x28);
    // Pixels are device pixels and placements are points: 600 x 400 at ratio 2 is a view of 300 x
    // 200 points. The fractional placements make the result depend on how samples are
    // interpolated, also where two bands meet.
    const Case cases[] = {
        {"zoomed in, over transparency", {600, 400}, 2, {-40.3, -31.7, 420.6, 280.4}, {}},
        {"zoomed out, over the water", {600, 400}, 2, {60.25, 41.5, 180.1, 120.3}, water},
        {"moved and zoomed at scale 1", {301, 257}, 1, {-12.5, 7.25, 340, 280}, water},
        {"fewer rows than a band", {300, 50}, 2, {-3, -3, 160, 40}, {}},
    };
    const QImage source = picture(QSize(600, 400));
    for (const Case& c : cases) {
        // With water beneath, the result is opaque and needs no alpha channel; without it, the
        // transparency has to survive.
        QImage expected(c.pixels,
                        c.water ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // Set before painting begins, so that the painter scales the placement from points to
        // pixels.
        expected.setDevicePixelRatio(c.ratio);
        expected.fill(c.water ? c.water->rgba() : 0u);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(c.placement, source);
        }
        // Lives across both rounds: null in the first, then handed in again so that its memory can
        // be reused.
        QImage room;
        for (int round = 0; round < 2; ++round) {
            const uchar* before = room.isNull() ? nullptr : room.constBits();
            // The bands last for one round only. A band still sharing the room's pixels would make
            // a later write detach into new memory, and the address compared below would differ.
            const std::vector<MapResampling::Band> bands =
                MapResampling::resample(c.pixels, c.ratio, source, c.placement, c.water, room);
            // Again, the first band is made in the room kept.
            if (round == 1) {
                EXPECT_EQ(bands.front().rows.constBits(), before) << c.what;
            }
            QImage whole(c.pixels, expected.format());
            whole.setDevicePixelRatio(c.ratio);
            int next = 0;
            for (const MapResampling::Band& band : bands) {
                // The bands must come from top to bottom without a gap or an overlap: each starts
                // where the one before ended, and the last ends at the full height.
                EXPECT_EQ(band.top, next) << c.what;
                EXPECT_EQ(band.rows.devicePixelRatio(), c.ratio) << c.what;
                ASSERT_EQ(band.rows.format(), expected.format()) << c.what;
                // Rows are copied as raw bytes, which needs the same format and width on both
                // sides; hence the fatal format check just before.
                for (int y = 0; y < band.rows.height(); ++y)
                    std::memcpy(whole.scanLine(band.top + y), band.rows.constScanLine(y),
                                std::size_t(band.rows.bytesPerLine()));
                next = band.top + band.rows.height();
            }
            EXPECT_EQ(next, c.pixels.height()) << c.what;
            EXPECT_EQ(whole, expected) << c.what << " round " << round;
        }
    }
}

TEST(MapResampling, PaintsTheCallersBandsInPlaceAndGivesThePoolsToCopy) {
    struct Case {
        const char* what;
        QImage::Format format;
        QSize pixels;
        QPoint origin;
        double ratio;
        QRectF placement;
    };
    const QColor water(0x2B, 0x2A, 0x28);
    const Case cases[] = {
        {"zoomed in, RGB32",
         QImage::Format_RGB32,
         {600, 400},
         {0, 0},
         2,
         {-40.3, -31.7, 420.6, 280.4}},
        {"zoomed out, premultiplied, offset",
         QImage::Format_ARGB32_Premultiplied,
         {600, 400},
         {10, 6},
         2,
         {60.25, 41.5, 180.1, 120.3}},
        {"scale 1, ARGB32, offset",
         QImage::Format_ARGB32,
         {301, 257},
         {3, 41},
         1,
         {-12.5, 7.25, 340, 280}},
    };
    const QImage source = picture(QSize(600, 400));
    const QColor outside(200, 10, 10);
    for (const Case& c : cases) {
        // The reference is made in two steps: one draw at the case's ratio, then a copy at the
        // origin into an image of the target's format. This way a conversion from RGB32 is part of
        // what must match.
        QImage band(c.pixels, QImage::Format_RGB32);
        band.setDevicePixelRatio(c.ratio);
        band.fill(water);
        {
            QPainter painter(&band);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(c.placement, source);
        }
        // Copied pixel for pixel below.
        band.setDevicePixelRatio(1);
        // Leaves 7 columns and 5 rows beyond the painted area, besides the origin's offset: 600 x
        // 400 at (10, 6) gives 617 x 411. They keep the outside colour, so a write past the area
        // shows in the final comparison.
        const QSize whole = c.pixels + QSize(c.origin.x() + 7, c.origin.y() + 5);
        QImage expected(whole, c.format);
        expected.fill(outside);
        {
            QPainter painter(&expected);
            painter.drawImage(c.origin, band);
        }
        // Built afresh rather than copied from the reference, because an image that shares its
        // pixels is refused.
        QImage target(whole, c.format);
        target.fill(outside);
        std::vector<MapResampling::Band> fromPool;
        // On success the calling thread's bands are already in the target; the rest come back in
        // fromPool and are missing from it until the loop below draws them.
        ASSERT_TRUE(MapResampling::resampleInto(target, c.origin, c.pixels, c.ratio, source,
                                                c.placement, water, fromPool))
            << c.what;
        for (const MapResampling::Band& part : fromPool) {
            ASSERT_EQ(part.rows.format(), QImage::Format_RGB32) << c.what;
            QPainter painter(&target);
            // The copy leaves the band as it was. At ratio 1 a row of pixels lands on a row of the
            // target, while at ratio 2 the drawing would be halved.
            QImage rows = part.rows;
            rows.setDevicePixelRatio(1);
            painter.drawImage(c.origin + QPoint(0, part.top), rows);
        }
        EXPECT_EQ(target, expected) << c.what;
    }
    // An image it may not write to in place is left alone.
    QImage shared(QSize(100, 60), QImage::Format_RGB32);
    shared.fill(outside);
    // Keeps the pixels shared, so a write would have to detach first; it also serves as the
    // reference for the check that nothing changed.
    const QImage other = shared;
    QImage alpha8(QSize(100, 60), QImage::Format_Alpha8);
    std::vector<MapResampling::Band> fromPool;
    for (QImage* refused : {&shared, &alpha8})
        EXPECT_FALSE(MapResampling::resampleInto(*refused, QPoint(0, 0), QSize(100, 60), 1, source,
                                                 QRectF(0, 0, 90, 50), water, fromPool));
    EXPECT_FALSE(MapResampling::resampleInto(shared, QPoint(10, 0), QSize(100, 60), 1, source,
                                             QRectF(0, 0, 90, 50), water, fromPool));
    EXPECT_EQ(shared, other);
}

TEST(MapResampling, AViewPaintingItselfMidZoomShowsThePictureOverItsBackdrop) {
    const QSize size(640, 360);
    const QImage land = picture(size * 2);
    // The renderer scales one fixed picture to the pixel size asked for and ignores the camera, so
    // whatever differs mid-zoom comes from how the view places that picture.
    testing::MapScene scene(style::Ground::night, size, [land](const MapCanvas::Drawing& d) {
        QImage image = land.scaled(MapCanvas::pixelSize(d.size, d.scale));
        image.setDevicePixelRatio(d.scale);
        return image;
    });
    // Without a marker factory no markers are drawn, which the expected image does not contain
    // either.
    scene.view->setGroup({});
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    // The view reads the camera through its binding, so the camera is set first and the view told
    // afterwards. The wait then lasts until a picture drawn for exactly this camera is there.
    scene.camera = MapCamera(MapPoint(GeoPoint(30, 10)), 3);
    scene.view->cameraChanged();
    ASSERT_TRUE(runUntil([&] {
        return scene.view->canvas().drawn() && scene.view->canvas().drawn()->camera == scene.camera;
    }));
    // The attribute tells Qt that the view covers all its pixels itself, so nothing is filled in
    // beneath it; the view must then paint the backdrop too.
    EXPECT_TRUE(scene.view->testAttribute(Qt::WA_OpaquePaintEvent));
    // Zoomed on, before the next picture lands.
    scene.camera = scene.camera.zooming(1.37, QPointF(250, 170), QSizeF(size));
    const MapCamera shown = scene.camera;
    // Grabbing paints at once, without waiting for a new picture. The check after it confirms that
    // the canvas still held the one for the old camera, without which the test would not be
    // mid-zoom.
    const QImage grabbed = scene.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(scene.view->canvas().drawn()->camera, shown);
    const double ratio = grabbed.devicePixelRatio();
    QImage expected(grabbed.size(), QImage::Format_RGB32);
    expected.setDevicePixelRatio(ratio);
    // The same steps by hand: the backdrop first, then the old picture placed for the new camera.
    expected.fill(style::ViewContext::themeOf(&scene.root).backdropColor());
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        MapPicture::paint(painter, scene.view->canvas(), shown, QSizeF(size));
    }
    EXPECT_EQ(grabbed, expected);
    // Inside a host, what lies beneath is the host's to paint.
    scene.view->setRepaint([] {});
    // With a repaint callback set, the view no longer claims to cover its pixels, so what lies
    // under transparent sea stays visible.
    EXPECT_FALSE(scene.view->testAttribute(Qt::WA_OpaquePaintEvent));
}

}  // namespace
}  // namespace palomir::map
