/*
 * Checks the small marks laid over cards and photos: flags, text and count badges, failure and
 * note dots, and the failure rim. Sizes are read from the widgets, while colours are read from
 * single pixels of a grab, at places worked out from each mark's position. Marks and rims are
 * tried on every ground. The failure rim runs on a virtual clock through a FrameTicker, so its
 * fade can be stopped halfway and checked.
 */
#include "palomir/design/marks_and_badges.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QPainter>

#include "palomir/client/clock.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;

void save(QWidget& widget, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    ASSERT_TRUE(widget.grab().save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"));
}

// The top 60 rows are the plain backdrop and the next 60 a gradient that plays the photo. In a
// root only 60 tall, the gradient falls outside and just the plain part shows.
class Backdrop final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
        QLinearGradient g(0, 60, width(), 120);
        g.setColorAt(0, QColor(70, 110, 150));
        g.setColorAt(1, QColor(200, 170, 120));
        p.fillRect(QRect(0, 60, width(), 60), g);
    }
};

TEST(PhotoFlag, CasesInOrder) {
    EXPECT_EQ(kAllPhotoFlags.size(), 3u);
    EXPECT_EQ(kAllPhotoFlags[0], PhotoFlag::none);
    EXPECT_EQ(kAllPhotoFlags[2], PhotoFlag::rejected);
}

// A count badge is 22 wide for one digit and grows only sideways. An empty badge still measures 10
// by 15, so a width above 10 for "RAF" shows that the text adds to it.
TEST(Badges, SizesFollowTheText) {
    QWidget root;
    CountBadge seven(7, false, &root), many(12345, false, &root);
    EXPECT_EQ(seven.size(), QSize(22, 20));
    EXPECT_GT(many.width(), 22);
    EXPECT_EQ(many.height(), 20);
    Badge empty(QString(), false, &root), raw(QStringLiteral("RAF"), true, &root);
    EXPECT_EQ(empty.size(), QSize(10, 15));
    EXPECT_EQ(raw.height(), 15);
    EXPECT_GT(raw.width(), 10);
    EXPECT_EQ(Badge::font().weight(), QFont::Bold) << "semibold renders Bold";
    // A flag of `none` asks for no room at all, so it leaves no gap in a layout.
    FlagMark none(PhotoFlag::none, 9, &root), picked(PhotoFlag::picked, 9, &root);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_EQ(picked.sizeHint(), QSize(9, 9));
    EXPECT_EQ(picked.property("symbol").toString(), QStringLiteral("flag.fill"));
    EXPECT_FALSE(picked.accessibleName().isEmpty());
}

// Puts the same seven marks on a card in the top half and on a photo in the bottom half. The photo
// starts at y = 60, so a mark's pixel on the photo is its card pixel with 60 added to y.
TEST(Marks, OnNightDayAndPhoto) {
    for (const style::Ground ground : style::kAllGrounds) {
        client::VirtualClock clock;
        style::FrameTicker ticker(clock);
        Backdrop root;
        style::ViewContext* context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.resize(300, 120);
        auto* card = new QWidget(&root);
        card->setGeometry(0, 0, 300, 60);
        auto* photo = new QWidget(&root);
        photo->setGeometry(0, 60, 300, 60);
        // Only this half is told that it's a photo; the card keeps the mark ground that follows
        // from the context.
        style::ViewContext::overrideMarkGround(photo, style::MarkGround::photo);
        for (QWidget* surface : {card, photo}) {
            const bool onPhoto = surface == photo;
            auto* picked = new FlagMark(PhotoFlag::picked, 14, surface);
            picked->move(10, 10);
            auto* rejected = new FlagMark(PhotoFlag::rejected, 14, surface);
            rejected->move(34, 10);
            auto* badge = new Badge(QStringLiteral("DNG"), onPhoto, surface);
            badge->move(60, 10);
            auto* dark = new CountBadge(7, false, surface);
            dark->move(110, 8);
            auto* lit = new CountBadge(12345, true, surface);
            // The badge is 20 tall and starts at (140, 8), so the pixel read later at (142, 18) is
            // halfway down and 2 in from the left edge, on the plate and before the digits.
            lit->move(140, 8);
            auto* failure = new FailureDot(onPhoto, surface);
            failure->move(220, 10);
            auto* note = new NoteDot(surface);
            // Its centre is (254, 14), the pixel checked for the accent colour below.
            note->setGeometry(250, 10, 8, 8);
        }
        root.show();
        const QImage image = root.grab().toImage();
        const QString g = ground == style::Ground::night ? "night" : "day";
        save(root, "marks_" + g);
        const style::Theme theme = style::ViewContext::themeOf(card);
        // Dots: the failure red in the card's theme; on a photo the night red on a dark disk.
        EXPECT_EQ(image.pixelColor(224, 14).rgb(), theme.failureColor().rgb());
        // Read 3 farther right and down than on the card, where the dot lies inside its disk.
        EXPECT_EQ(image.pixelColor(224 + 3, 60 + 14 + 3).rgb(), QColor(240, 122, 106).rgb());
        // The note dot's centre is accent yellow; its edge shows the rim shadow only where the
        // theme has one.
        EXPECT_EQ(image.pixelColor(254, 14).rgb(), style::rimAccent().rgb());
        EXPECT_EQ(image.pixelColor(254, 74).rgb(), style::rimAccent().rgb());
        // The picked flag draws accent yellow somewhere in its 14 pt square.
        bool accent = false;
        // Looks for one exact match anywhere in the square, so the test doesn't depend on the
        // flag's outline or its softened edges.
        for (int y = 10; y < 24; ++y)
            for (int x = 10; x < 24; ++x)
                accent = accent || image.pixelColor(x, y).rgb() == style::rimAccent().rgb();
        EXPECT_TRUE(accent);
        // A lit count badge: accent plate.
        EXPECT_EQ(image.pixelColor(142, 18).rgb(), style::rimAccent().rgb());
        // Hidden from accessibility.
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(card->findChild<NoteDot*>());
        // The interface must exist and say it is invisible; a missing one would prove nothing
        // about what a screen reader skips.
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->state().invisible);
    }
}

// Renders one dot for each pair of ground and mark ground, and expects a dark edge in exactly
// those pairs whose theme gives a rim shadow.
TEST(NoteDot, OutlinedExactlyWhenTheThemeHasARimShadow) {
    for (const style::Ground ground : style::kAllGrounds) {
        for (const style::MarkGround mark : {style::MarkGround::card, style::MarkGround::photo}) {
            QWidget root;
            style::ViewContext::install(&root)->setGroundAndBackdrop(ground,
                                                                     style::Backdrop::matching);
            if (mark == style::MarkGround::photo)
                style::ViewContext::overrideMarkGround(&root, mark);
            root.resize(20, 20);
            auto* dot = new NoteDot(&root);
            dot->setGeometry(0, 0, 20, 20);
            QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
            // Starting from a transparent image keeps leftover memory out of the pixels read
            // below.
            image.fill(Qt::transparent);
            dot->render(&image);
            // The middle of the top edge. Accent yellow is strong in red, so a value under 200
            // there means the shadow covers it.
            const bool outlined = image.pixelColor(10, 0).red() < 200;
            const std::optional<QColor> shadow = style::ViewContext::themeOf(dot).rimShadow();
            EXPECT_EQ(bool(shadow), outlined);
            // Three points in, the fill must be back to pure accent, so the outline stays thin.
            EXPECT_EQ(image.pixelColor(10, 3).rgb(), style::rimAccent().rgb());
        }
    }
}

// The values fit 1 − (1 − t ÷ 0.6)²: at 0.3 half the time is left, and 1 − 0.25 = 0.75.
TEST(FailureRim, FadesInAndOutOverSixTenthsEasingOut) {
    EXPECT_DOUBLE_EQ(FailureRimModifier::fadeProgress(0), 0);
    EXPECT_DOUBLE_EQ(FailureRimModifier::fadeProgress(0.3), 0.75);
    EXPECT_DOUBLE_EQ(FailureRimModifier::fadeProgress(0.6), 1);
    for (const style::Ground ground : style::kAllGrounds) {
        client::VirtualClock clock;
        style::FrameTicker ticker(clock);
        Backdrop root;
        style::ViewContext::install(&root)->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.resize(240, 60);
        auto* card = new QWidget(&root);
        card->setGeometry(20, 10, 200, 40);
        FailureRimModifier modifier(card, style::roundedRectShape(16), ticker);
        root.show();
        modifier.setOn(true);
        FailureRim* rim = modifier.rim();
        ASSERT_NE(rim, nullptr);
        // The rim lies over the card and reaches past it, so it has to let clicks through.
        EXPECT_TRUE(rim->testAttribute(Qt::WA_TransparentForMouseEvents));
        // 20 more on each side gives the glow room outside the card: (20, 10, 200, 40) becomes (0,
        // -10, 240, 80).
        EXPECT_EQ(rim->geometry(), card->geometry().adjusted(-20, -20, 20, 20));
        clock.advance(300ms);
        // The tolerance allows for the fade moving in frames, which need not land exactly on 300
        // ms.
        EXPECT_NEAR(rim->transitionOpacity(), 0.75, 0.03);
        // Brings the total to 700 ms, past the end of the fade. After that, no graphics effect and
        // no ticking may remain, or an idle rim would go on costing work.
        clock.advance(400ms);
        EXPECT_EQ(rim->transitionOpacity(), 1);
        EXPECT_FALSE(rim->graphicsEffect());
        EXPECT_FALSE(ticker.isTicking());
        const QImage image = root.grab().toImage();
        save(root, QString("failure_rim_") + (ground == style::Ground::night ? "night" : "day"));
        // The 1 pt line inside the top edge, over the backdrop.
        const QColor line = image.pixelColor(120, 10);
        // Red well above blue shows the failure colour without fixing the blend with the backdrop.
        EXPECT_GT(line.red(), line.blue() + 20);
        QPointer<FailureRim> old(rim);
        modifier.setOn(false);
        clock.advance(700ms);
        // No event loop runs here, so a deleteLater would stay queued; sending the deferred
        // deletes by hand lets the QPointer turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull());
    }
}

}  // namespace
}  // namespace palomir::design
