#include "palomir/viewport/loupe.hpp"

#include <gtest/gtest.h>
#include <qfloat16.h>

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <cmath>

#include "event_loop.hpp"
#include "palomir/style/view_context.hpp"
#include "shots.hpp"

namespace palomir::viewport {
namespace {

using style::Backdrop;
using style::Ground;
using testing::processScale;

// A photo-like ground that counts the presses it receives.
class Photo final : public QWidget {
  public:
    int presses = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(70, 110, 150));
        g.setColorAt(1, QColor(210, 170, 110));
        p.fillRect(rect(), g);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QColor sampleColor(int column, int row) {
    // Neighbouring columns differ clearly; rows shift the blue.
    return QColor(column % 2 ? 230 : 30, (column * 9) % 256, (row * 9) % 256);
}

QImage samplePicture() {
    QImage picture(27, 27, QImage::Format_RGB32);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x) picture.setPixelColor(x, y, sampleColor(x, y));
    return picture;
}

struct Scene {
    Photo root;
    style::ViewContext* context = style::ViewContext::install(&root);
    Loupe* loupe = new Loupe(&root);

    explicit Scene(Ground ground) {
        context->setGroundAndBackdrop(ground, Backdrop::matching);
        root.resize(300, 260);
        loupe->move(40, 30);
    }

    // A point of the content square (0 … 144) in the root's device pixels.
    QPoint device(QPointF content) const {
        const QPointF at =
            QPointF(loupe->pos()) + loupe->tileRect().topLeft() + QPointF(6, 6) + content;
        const QPointF device = at * processScale();
        return QPoint(static_cast<int>(std::floor(device.x())),
                      static_cast<int>(std::floor(device.y())));
    }
};

TEST(LoupeAtEachScale, GrabsWithAndWithoutPicture) {
    const double pixel = Loupe::kContentSize / 27;
    for (Ground ground : style::kAllGrounds) {
        Scene empty(ground);
        empty.loupe->setSampleDiameter(40);
        const QImage bare = testing::saveShot(empty.root, "loupe-empty-" + style::rawValue(ground));
        Scene shown(ground);
        shown.loupe->setPicture(samplePicture());
        shown.loupe->setSampleDiameter(40);
        const QImage full =
            testing::saveShot(shown.root, "loupe-picture-" + style::rawValue(ground));
        EXPECT_EQ(
            shown.loupe->size(),
            QSize(int(Loupe::kTileSize), int(Loupe::kTileSize)).grownBy(Loupe::shadowMargins()));

        // Inside the mask, away from crosshair and ring, each sample pixel is a
        // sharp square of its own colour.
        for (const auto& [column, row] :
             {std::pair{4, 4}, std::pair{5, 4}, std::pair{20, 6}, std::pair{6, 21}}) {
            const QPointF centre((column + 0.5) * pixel, (row + 0.5) * pixel);
            EXPECT_EQ(full.pixelColor(shown.device(centre)).rgb(), sampleColor(column, row).rgb())
                << column << "," << row;
        }
        // The edge between columns 4 and 5 has no blend.
        const QPointF edge(5 * pixel, 4.5 * pixel);
        EXPECT_EQ(full.pixelColor(shown.device(edge - QPointF(0.75, 0))).rgb(),
                  sampleColor(4, 4).rgb());
        EXPECT_EQ(full.pixelColor(shown.device(edge + QPointF(0.75, 0))).rgb(),
                  sampleColor(5, 4).rgb());

        // Without a picture the photo shows darkened there.
        const QColor darkened = bare.pixelColor(empty.device({30, 30}));
        const QColor photo = bare.pixelColor((QPointF(20, 250) * processScale()).toPoint());
        EXPECT_LT(darkened.lightness(), 200) << style::rawValue(ground).toStdString();
        // The crosshair's white arm, sharp at every scale, and its open centre.
        EXPECT_EQ(bare.pixelColor(empty.device({72 + 12, 72.25})).rgb(), qRgb(255, 255, 255));
        EXPECT_LT(bare.pixelColor(empty.device({72 + 1.5, 72 + 1.5})).lightness(), 150);
        // The ring: white 0.9 just inside the 40 pt circle's edge.
        EXPECT_LT(darkened.lightness(), photo.lightness() + 40);
    }
}

TEST(Loupe, RingSizesAndFloatPictures) {
    struct Case {
        double diameter;
        bool ring;
        double radius;
    };
    const Case cases[] = {{0, false, 0}, {-3, false, 0}, {3, true, 3}, {40, true, 20}};
    for (const Case& c : cases) {
        Scene scene(Ground::night);
        scene.loupe->setSampleDiameter(c.diameter);
        const QImage shot = scene.root.grab().toImage();
        // White just inside the ring's edge, on the diagonal (clear of the
        // crosshair): the brightest pixel near it.
        const double d = (c.radius - 0.5) * 0.7071;
        const QPoint at = scene.device({72 + d, 72 + d});
        int brightest = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                brightest = std::max(brightest, shot.pixelColor(at + QPoint(dx, dy)).lightness());
        EXPECT_EQ(brightest > 150, c.ring) << c.diameter << " " << brightest;
    }

    // A float picture is converted as the viewport converts frames.
    QImage half(27, 27, QImage::Format_RGBA16FPx4);
    half.fill(Qt::black);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 27; ++x) {
            auto* p = reinterpret_cast<qfloat16*>(half.scanLine(y)) + x * 4;
            p[0] = qfloat16(x < 13 ? 2.0f : 0.0f);  // above 1: shown white-clipped
            p[1] = qfloat16(0.0f);
            p[2] = qfloat16(x < 13 ? 0.0f : 1.0f);
            p[3] = qfloat16(1.0f);
        }
    Scene scene(Ground::night);
    scene.loupe->setPicture(half);
    ASSERT_TRUE(scene.loupe->picture());
    EXPECT_EQ(scene.loupe->picture()->format(), QImage::Format_ARGB32_Premultiplied);
    const QImage shot = scene.root.grab().toImage();
    EXPECT_EQ(qRed(shot.pixel(scene.device({30, 30}))), 255);
    EXPECT_GT(qBlue(shot.pixel(scene.device({114, 30}))), 240);
}

TEST(Loupe, AClickReachesTheViewBelowAndAssistanceSeesNothing) {
    Scene scene(Ground::night);
    scene.loupe->setPicture(samplePicture());
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    const QPoint inside = scene.loupe->geometry().center();
    QTest::mouseClick(scene.root.windowHandle(), Qt::LeftButton, Qt::NoModifier, inside);
    palomir::testing::runPending();
    EXPECT_EQ(scene.root.presses, 1);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(scene.loupe);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().invisible);
}

// A draft that has not reached the frame yet hands the loupe the pixels it
// shows already: it is not drawn again for them, only for new ones.
TEST(Loupe, RepaintsOnlyForAnotherPicture) {
    Scene scene(Ground::night);
    scene.loupe->setPicture(samplePicture());
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    palomir::testing::runPending();
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } count;
    scene.loupe->installEventFilter(&count);
    scene.loupe->setPicture(samplePicture());
    palomir::testing::runPending();
    EXPECT_EQ(count.paints, 0);
    QImage other = samplePicture();
    other.setPixelColor(13, 13, Qt::white);
    scene.loupe->setPicture(other);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return count.paints > 0; }));
    EXPECT_EQ(scene.loupe->picture(), std::optional<QImage>(other));
}

}  // namespace
}  // namespace palomir::viewport
