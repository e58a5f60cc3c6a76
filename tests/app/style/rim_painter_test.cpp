/*
 * Checks the timing functions of the rims as plain numbers, then the painted rims. The functions
 * take a time or phase as an argument, and an empty optional asks for the still appearance used
 * when motion is reduced or a flash is over. Because the time is passed in, a painted frame can be
 * repeated exactly and compared pixel by pixel. Some pictures are also saved for each ground.
 */
#include "palomir/style/rim_painter.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "style_shots.hpp"

namespace palomir::style {
namespace {

QImage canvas(QSize size, double ratio, const Theme& theme) {
    // The size is in points and the image in pixels: 360 by 170 at ratio 2 gives 720 by 340.
    // Setting the ratio lets a painter go on using points.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(theme.backdropColor());
    return image;
}

TEST(RimFlash, RisesHoldsAndFades) {
    const struct {
        // Half strength falls midway in both slopes: 0.1 s in the rise to 0.2 s, and 1.9 s in the
        // fade from 1.1 s to 2.7 s.
        double t, f;
    } cases[] = {{0, 0}, {0.1, 0.5}, {0.2, 1}, {0.7, 1}, {1.1, 1}, {1.9, 0.5}, {2.7, 0}, {4, 0}};
    for (const auto& c : cases) EXPECT_NEAR(rimFlash(c.t), c.f, 1e-9) << c.t;
}

TEST(RimIntensity, BreathingPulsingAndSettledValues) {
    const struct {
        RimActivity activity;
        std::optional<double> t;
        // Empty means that there is no intensity at all, which differs from an intensity of 0: a
        // settled `failed` has none, a settled `noted` has 0.
        std::optional<double> x;
    } cases[] = {
        {RimActivity::waiting, 0.0, 0.2},
        {RimActivity::waiting, 1.5, 0.75},
        {RimActivity::waiting, 0.75, 0.475},
        {RimActivity::waiting, std::nullopt, 0.475},
        {RimActivity::stopping, 0.0, 0.3},
        {RimActivity::stopping, 0.5, 1.0},
        {RimActivity::stopping, std::nullopt, 1.0},
        {RimActivity::failed, 0.5, 1.0},
        {RimActivity::failed, std::nullopt, std::nullopt},
        {RimActivity::noted, 0.1, 0.5},
        {RimActivity::noted, std::nullopt, 0.0},
        {RimActivity::working, 1.0, std::nullopt},
    };
    // The still value depends on the activity: `waiting` rests at 0.475, midway between its low of
    // 0.2 and its high of 0.75, while `stopping` rests at its full 1.0.
    for (const auto& c : cases) {
        const std::optional<double> x = rimIntensity(c.activity, c.t);
        // Checked before the values, so that both optionals are known to be filled when they are
        // read below.
        ASSERT_EQ(x.has_value(), c.x.has_value()) << int(c.activity);
        if (x) {
            EXPECT_NEAR(*x, *c.x, 1e-9) << int(c.activity) << " " << c.t.value_or(-1);
        }
    }
    EXPECT_DOUBLE_EQ(activityPhase(std::nullopt), 0.125);
    EXPECT_NEAR(activityPhase(3.6), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(workingPhase(std::nullopt), 0.125);
    // One turn takes 2.4 s, so after a thousand turns another 0.6 s must still read as a quarter.
    EXPECT_NEAR(workingPhase(2.4 * 1000 + 0.6), 0.25, 1e-6);
}

TEST(CometSegments, BoundsOpacitiesAndWrapAround) {
    const std::vector<CometSegment> segments = cometSegments(0.02);
    // Two comets of twelve pieces, each piece 1/60 of the outline, so one comet covers a fifth of
    // it.
    ASSERT_EQ(segments.size(), 24u);
    // Head of the first comet: from 0.02 - 1/60 to 0.02.
    EXPECT_NEAR(segments[0].start, 0.02 - 1 / 60.0, 1e-12);
    EXPECT_NEAR(segments[0].end, 0.02, 1e-12);
    EXPECT_DOUBLE_EQ(segments[0].opacity, 1);
    // Segment 1 crosses the start: it begins near the end and runs past 1.
    EXPECT_NEAR(segments[1].start, 1 + 0.02 - 2 / 60.0, 1e-12);
    EXPECT_GT(segments[1].end, 1);
    // Opacity falls from head to tail as a power of the remaining share; the twelfth piece has
    // 1/12 left, which gives about 0.019.
    EXPECT_NEAR(segments[11].opacity, std::pow(1 / 12.0, 1.6), 1e-12);
    // The second comet's head runs half the outline ahead of the first: 0.02 + 0.5.
    EXPECT_NEAR(segments[12].end, 0.52, 1e-12);
    for (const CometSegment& s : segments) {
        EXPECT_GE(s.start, 0);
        // Only the start is wrapped into the range from 0 to 1. The end may exceed 1, which keeps
        // it greater than the start at the seam.
        EXPECT_LT(s.start, 1);
        EXPECT_NEAR(s.end - s.start, 1 / 60.0, 1e-12);
    }
}

TEST(TrimmedPath, WrapsOverTheStartWithoutGapOrOverdraw) {
    QPainterPath square;
    square.addRect(QRectF(0, 0, 10, 10));
    const auto length = [](const QPainterPath& p) { return p.length(); };
    EXPECT_NEAR(length(trimmedPath(square, 0, 0.25)), 10, 1e-9);
    EXPECT_NEAR(length(trimmedPath(square, 0.1, 0.6)), 20, 1e-9);
    // The outline is 40 long, so this range takes 2 before the start point and 2 after it.
    const QPainterPath wrap = trimmedPath(square, 0.95, 1.05);
    EXPECT_NEAR(length(wrap), 4, 1e-9);
    // One subpath: the two pieces are joined at the start.
    EXPECT_EQ(wrap.toSubpathPolygons().size(), 1);
    EXPECT_EQ(wrap.elementAt(0).isMoveTo(), true);
}

TEST(RimPainter, ActivityRimsOnNightAndDay) {
    for (const Ground ground : kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        const QString g = ground == Ground::night ? "night" : "day";
        for (const bool reduce : {false, true}) {
            QImage image = canvas(QSize(5 * 140, 60), 1, theme);
            QPainter p(&image);
            int column = 0;
            for (const RimActivity a :
                 {RimActivity::waiting, RimActivity::working, RimActivity::stopping,
                  RimActivity::failed, RimActivity::noted}) {
                // Each host is 120 wide in a column of 140, which leaves 20 between neighbours for
                // what a rim paints outside its host.
                const QRectF host(column * 140 + 10, 12, 120, 34);
                p.fillPath(capsule(host), theme.controlFill());
                RimPainter::paintActivityRim(p, capsuleShape(), host, a,
                                             reduce ? std::nullopt : std::optional(0.6), theme);
                ++column;
            }
            p.end();
            save(image, "activity_rims_" + g + (reduce ? "_reduced" : ""));
        }
    }
}

TEST(RimPainter, FailedRimBaseLineOpacityByGround) {
    for (const Ground ground : kAllGrounds) {
        Theme theme(ground, Backdrop::matching, false);
        QImage image(QSize(200, 60), QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground the alpha of a pixel is that of the rim alone, which is what the
        // check below measures.
        image.fill(Qt::transparent);
        QPainter p(&image);
        const QRectF host(20, 10, 160, 40);
        RimPainter::paintActivityRim(p, roundedRectShape(8), host, RimActivity::failed,
                                     std::nullopt, theme);
        p.end();
        // The base line is the 1 pt row just inside the top edge, in the middle.
        const QColor pixel = image.pixelColor(100, 10);
        EXPECT_NEAR(pixel.alphaF(),
                    theme.failureColor().alphaF() * (ground == Ground::night ? 0.5 : 0.65), 0.02);
        // Nothing outside once settled.
        EXPECT_EQ(image.pixelColor(100, 5).alpha(), 0);
        save(image, QString("failed_rim_settled_") + (ground == Ground::night ? "night" : "day"));
    }
}

TEST(RimPainter, WorkingRimsAndAccentRimAtScaleTwo) {
    const Theme theme(Ground::night, Backdrop::matching, false);
    QImage image = canvas(QSize(360, 170), 2, theme);
    QPainter p(&image);
    // The hosts lie 80 points apart, which is 160 pixels at this scale.
    const QRectF a(30, 20, 300, 34), b(30, 100, 300, 34);
    p.fillPath(capsule(a), theme.controlFill());
    p.fillPath(capsule(b), theme.controlFill());
    RimPainter::paintWorkingRim(p, capsuleShape(), a, workingPhase(1000.3), theme);
    RimPainter::paintWorkingRim(p, capsuleShape(), b, workingPhase(1000.3), theme);
    p.end();
    save(image, "working_rims_in_step");
    // Two rims at the same phase draw the same pixels.
    const QImage top = image.copy(QRect(0, 0, 720, 150)),
                 bottom = image.copy(QRect(0, 160, 720, 150));
    EXPECT_EQ(top, bottom);

    const Theme day(Ground::day, Backdrop::matching, false);
    QImage accent = canvas(QSize(220, 120), 1, day);
    QPainter q(&accent);
    const QRectF card(20, 20, 180, 80);
    q.fillPath(continuousRoundedRect(card, 16), day.cardFill());
    // Given the same radius as the card filled above, so that the rim follows its edge.
    RimPainter::paintAccentRim(q, roundedRectShape(16), card, day);
    q.end();
    save(accent, "accent_rim_day");
}

}  // namespace
}  // namespace palomir::style
