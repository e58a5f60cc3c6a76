/*
 * Pins the colours, opacities and gradients that Theme derives from three inputs: the ground, the
 * backdrop choice and the contrast flag. A fourth property, the mark ground, says what marks are
 * drawn on and changes only the accent ink and the rim shadow among the values tested here.
 * Expected colours are built by hexAt(), whiteAt() and blackAt() and compared as packed 8-bit
 * values. The last test leaves themes behind and checks the geometry of a colour wheel in both
 * directions.
 */
#include "palomir/style/theme.hpp"

#include <gtest/gtest.h>

#include <QPointF>
#include <cmath>
#include <vector>

namespace palomir::style {
namespace {

// QColor keeps more than 8 bits per channel and its equality also looks at the colour model.
// Packing both sides into a QRgb compares only what ends up in an 8-bit pixel.
QRgb rgba(const QColor& c) { return c.rgba(); }
// The opacity goes through the same QColor rounding as the theme's own colours, so an alpha such
// as 0.74 lands on the same 8-bit step on both sides.
QRgb hexAt(std::uint32_t rgb, double opacity) {
    QColor c = colorFromHex(rgb);
    c.setAlphaF(float(opacity));
    return c.rgba();
}

// A default-constructed Theme must equal the one spelled out in full. The further checks fix what
// follows from those inputs, with marks taken to lie on a card.
TEST(Theme, DefaultIsNightMatchingWithoutContrastOnCards) {
    const Theme theme;
    EXPECT_EQ(theme, Theme(Ground::night, Backdrop::matching, false));
    EXPECT_EQ(theme.markGround(), MarkGround::card);
    EXPECT_EQ(theme.backdropTone(), BackdropTone::dark);
    EXPECT_EQ(rgba(theme.backdropColor()), hexAt(0x121211, 1));
    EXPECT_DOUBLE_EQ(theme.glassOpacity(), 0.52);
}

// withMarkGround() returns a changed copy and leaves the other properties alone, so going to photo
// and back to card gives an equal theme.
TEST(Theme, ThemesDifferingInMarkGroundOnlyAreNotEqual) {
    const Theme theme(Ground::day, Backdrop::grey, true);
    EXPECT_NE(theme, theme.withMarkGround(MarkGround::photo));
    EXPECT_EQ(theme.withMarkGround(MarkGround::photo).withMarkGround(MarkGround::card), theme);
}

// Matching is case-sensitive and has no fallback: "Grey", "gray" and the empty text all give no
// value, so a caller has to choose its own default. Each text is also offered to the other enum's
// reader, which must refuse it.
TEST(Theme, RawValuesAreExactTexts) {
    struct Case {
        QString raw;
        std::optional<Ground> ground;
        std::optional<Backdrop> backdrop;
    };
    const std::vector<Case> cases{
        {"night", Ground::night, {}},
        {"day", Ground::day, {}},
        {"matching", {}, Backdrop::matching},
        {"grey", {}, Backdrop::grey},
        {"opposite", {}, Backdrop::opposite},
        {"Grey", {}, {}},
        {"GREY", {}, {}},
        {"Day", {}, {}},
        {"", {}, {}},
        {"gray", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(groundFromRaw(c.raw), c.ground) << c.raw.toStdString();
        EXPECT_EQ(backdropFromRaw(c.raw), c.backdrop) << c.raw.toStdString();
    }
    // The loops over the full lists take in newly listed values without a change here, provided
    // that rawValue() and the reader agree on them.
    for (Ground g : kAllGrounds) EXPECT_EQ(groundFromRaw(rawValue(g)), g);
    for (Backdrop b : kAllBackdrops) EXPECT_EQ(backdropFromRaw(rawValue(b)), b);
}

TEST(Theme, BackdropCyclesThroughThreeChoices) {
    EXPECT_EQ(next(Backdrop::matching), Backdrop::grey);
    EXPECT_EQ(next(Backdrop::grey), Backdrop::opposite);
    EXPECT_EQ(next(Backdrop::opposite), Backdrop::matching);
}

// The tone is relative to the ground: matching gives dark at night and light by day, opposite
// swaps the two, and grey is the same for both. The other columns depend on the tone alone, which
// is why night with opposite repeats the numbers of day with matching.
TEST(Theme, BackdropTonesAndTheirColours) {
    struct Case {
        Ground ground;
        Backdrop backdrop;
        BackdropTone tone;
        std::uint32_t color;
        double translucent;
        std::uint32_t ink;
        QRgb hairline;
        std::uint32_t land;
    };
    // The dark and grey tones take a white hairline and the light tone a black one.
    const QRgb white13 = whiteAt(0.13).rgba(), black14 = blackAt(0.14).rgba();
    const std::vector<Case> cases{
        {Ground::night, Backdrop::matching, BackdropTone::dark, 0x121211, 0.74, 0xDEDCD6, white13,
         0x2B2B29},
        {Ground::night, Backdrop::grey, BackdropTone::grey, 0x585755, 0.74, 0xF2F0EB, white13,
         0x6A6966},
        {Ground::night, Backdrop::opposite, BackdropTone::light, 0xCFCDC8, 0.68, 0x2A2926, black14,
         0xB7B4AD},
        {Ground::day, Backdrop::matching, BackdropTone::light, 0xCFCDC8, 0.68, 0x2A2926, black14,
         0xB7B4AD},
        {Ground::day, Backdrop::grey, BackdropTone::grey, 0x585755, 0.74, 0xF2F0EB, white13,
         0x6A6966},
        {Ground::day, Backdrop::opposite, BackdropTone::dark, 0x121211, 0.74, 0xDEDCD6, white13,
         0x2B2B29},
    };
    for (const Case& c : cases) {
        // Both contrast settings run against the same expected row, so the flag must not affect
        // any backdrop colour.
        for (bool contrast : {false, true}) {
            const Theme theme(c.ground, c.backdrop, contrast);
            SCOPED_TRACE(rawValue(c.ground).toStdString() + " " +
                         rawValue(c.backdrop).toStdString());
            EXPECT_EQ(theme.backdropTone(), c.tone);
            EXPECT_EQ(rgba(theme.backdropColor()), hexAt(c.color, 1));
            EXPECT_EQ(rgba(color(c.tone)), hexAt(c.color, 1));
            EXPECT_EQ(rgba(theme.translucentBackdrop()), hexAt(c.color, c.translucent));
            EXPECT_EQ(rgba(theme.backdropInk()), hexAt(c.ink, 1));
            EXPECT_EQ(theme.backdropHairline().rgba(), c.hairline);
            EXPECT_EQ(rgba(theme.mapLandColor()), hexAt(c.land, 1));
        }
    }
}

// Glass is 0.85 opaque as soon as contrast is on or the backdrop does not match the ground. Only a
// matching backdrop without contrast gets the thinner values, 0.56 by day and 0.52 at night.
TEST(Theme, GlassOpacityByGroundBackdropAndContrast) {
    struct Case {
        Ground ground;
        Backdrop backdrop;
        bool contrast;
        double opacity;
    };
    const std::vector<Case> cases{
        {Ground::day, Backdrop::matching, false, 0.56},
        {Ground::night, Backdrop::matching, false, 0.52},
        {Ground::day, Backdrop::matching, true, 0.85},
        {Ground::night, Backdrop::matching, true, 0.85},
        {Ground::day, Backdrop::grey, false, 0.85},
        {Ground::night, Backdrop::grey, false, 0.85},
        {Ground::day, Backdrop::opposite, false, 0.85},
        {Ground::night, Backdrop::opposite, false, 0.85},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Theme(c.ground, c.backdrop, c.contrast).glassOpacity(), c.opacity);
}

// Every colour that depends on the ground and the contrast flag, and the
// swatches that must agree with them.
TEST(Theme, GroundColoursAndSwatches) {
    // The rows below fill these fields by position. QRgb and std::uint32_t are both plain unsigned
    // integers, so two swapped columns would still compile; keep the order of the fields and of
    // the rows in step.
    struct Case {
        Ground ground;
        bool contrast;
        std::uint32_t primary, ink, secondary, card, knob, failure;
        QRgb control, well, track, hairline, strong, accentRim, sheenTop, sheenBottom;
        double grain;
        QPainter::CompositionMode blend;
        ColorScheme scheme;
    };
    const auto w = [](double o) { return whiteAt(o).rgba(); };
    const auto b = [](double o) { return blackAt(o).rgba(); };
    // Contrast replaces the secondary ink with the normal ink and doubles the opacity of both
    // hairlines: by day 0.09 becomes 0.18 and 0.18 becomes 0.36. The sheen doubles too, at night
    // from 0.13 to 0.26 at the top, but the daytime top stays at 0.85. Fills, accent rim and grain
    // do not react to the flag.
    const std::vector<Case> cases{
        {Ground::day, false, 0x111110, 0x2A2926, 0x706E69, 0xE1DFD9, 0xFFFFFF, 0xB0302A, w(0.55),
         b(0.11), b(0.17), b(0.09), b(0.18), hexAt(0xF2CF1D, 0.75), w(0.85), b(0.06), 0.11,
         QPainter::CompositionMode_Multiply, ColorScheme::light},
        {Ground::day, true, 0x111110, 0x2A2926, 0x2A2926, 0xE1DFD9, 0xFFFFFF, 0xB0302A, w(0.55),
         b(0.11), b(0.17), b(0.18), b(0.36), hexAt(0xF2CF1D, 0.75), w(0.85), b(0.12), 0.11,
         QPainter::CompositionMode_Multiply, ColorScheme::light},
        {Ground::night, false, 0xF5F3EE, 0xDEDCD6, 0x939089, 0x262625, 0xF4F2EC, 0xF07A6A, w(0.09),
         b(0.4), w(0.18), w(0.075), w(0.14), hexAt(0xF2CF1D, 0.4), w(0.13), w(0.03), 0.05,
         QPainter::CompositionMode_Screen, ColorScheme::dark},
        {Ground::night, true, 0xF5F3EE, 0xDEDCD6, 0xDEDCD6, 0x262625, 0xF4F2EC, 0xF07A6A, w(0.09),
         b(0.4), w(0.18), w(0.15), w(0.28), hexAt(0xF2CF1D, 0.4), w(0.26), w(0.06), 0.05,
         QPainter::CompositionMode_Screen, ColorScheme::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.ground).toStdString() + (c.contrast ? " contrast" : ""));
        const Theme t(c.ground, Backdrop::matching, c.contrast);
        EXPECT_EQ(rgba(t.primaryInk()), hexAt(c.primary, 1));
        EXPECT_EQ(rgba(t.ink()), hexAt(c.ink, 1));
        EXPECT_EQ(rgba(t.secondaryInk()), hexAt(c.secondary, 1));
        EXPECT_EQ(rgba(t.cardFill()), hexAt(c.card, 1));
        EXPECT_EQ(rgba(t.knobFill()), hexAt(c.knob, 1));
        EXPECT_EQ(rgba(t.failureColor()), hexAt(c.failure, 1));
        EXPECT_EQ(rgba(t.controlFill()), c.control);
        EXPECT_EQ(rgba(t.wellFill()), c.well);
        EXPECT_EQ(rgba(t.trackFill()), c.track);
        EXPECT_EQ(rgba(t.hairline()), c.hairline);
        EXPECT_EQ(rgba(t.strongHairline()), c.strong);
        EXPECT_EQ(rgba(t.accentRim()), c.accentRim);
        const QGradientStops sheen = t.glassSheen();
        // Fatal, because the following lines index both stops.
        ASSERT_EQ(sheen.size(), 2);
        EXPECT_EQ(sheen[0].first, 0.0);
        EXPECT_EQ(sheen[1].first, 1.0);
        EXPECT_EQ(sheen[0].second.rgba(), c.sheenTop);
        EXPECT_EQ(sheen[1].second.rgba(), c.sheenBottom);
        EXPECT_DOUBLE_EQ(t.grainOpacity(), c.grain);
        EXPECT_EQ(t.grainBlendMode(), c.blend);
        EXPECT_EQ(t.colorScheme(), c.scheme);

        // Swatches repeats the theme's colours in another form: opaque ones as plain hex numbers,
        // translucent ones as a SwatchTone that color() turns back into a QColor. Comparing them
        // with the Theme getters catches a value changed in one place only.
        const Swatches s = t.swatches();
        EXPECT_EQ(s.cardFill, c.card);
        EXPECT_EQ(s.primaryInk, c.primary);
        EXPECT_EQ(s.ink, c.ink);
        EXPECT_EQ(s.secondaryInk, c.secondary);
        for (auto [tone, color] :
             std::vector<std::pair<SwatchTone, QColor>>{{s.controlFill, t.controlFill()},
                                                        {s.wellFill, t.wellFill()},
                                                        {s.trackFill, t.trackFill()},
                                                        {s.hairline, t.hairline()},
                                                        {s.strongHairline, t.strongHairline()},
                                                        {s.sheenTop, sheen[0].second},
                                                        {s.sheenBottom, sheen[1].second}})
            EXPECT_EQ(tone.color().rgba(), color.rgba());
    }
}

// Marks count as lying on a light ground in two situations: on a card by day, or on a backdrop
// whose tone is light. On a photo they never do.
TEST(Theme, MarksRule) {
    struct Case {
        Ground ground;
        Backdrop backdrop;
        MarkGround mark;
        bool light;
    };
    std::vector<Case> cases;
    for (Ground g : kAllGrounds)
        for (Backdrop b : kAllBackdrops) {
            // Worked out here from the inputs instead of asking backdropTone(), so an error in
            // that method cannot hide itself in the expected result.
            const bool lightTone = (g == Ground::day && b == Backdrop::matching) ||
                                   (g == Ground::night && b == Backdrop::opposite);
            cases.push_back({g, b, MarkGround::card, g == Ground::day});
            cases.push_back({g, b, MarkGround::backdrop, lightTone});
            cases.push_back({g, b, MarkGround::photo, false});
        }
    for (const Case& c : cases) {
        const Theme t = Theme(c.ground, c.backdrop, false).withMarkGround(c.mark);
        SCOPED_TRACE(rawValue(c.ground).toStdString() + " " + rawValue(c.backdrop).toStdString() +
                     " " + std::to_string(int(c.mark)));
        EXPECT_EQ(t.marksOnLightGround(), c.light);
        // The rim shadow is present exactly when the ground under the marks is light. In the same
        // cases the accent ink gives way to the primary ink; otherwise it is the accent colour
        // itself.
        EXPECT_EQ(t.rimShadow().has_value(), c.light);
        if (c.light) {
            EXPECT_EQ(t.rimShadow()->rgba(), hexAt(0x2E2600, 0.75));
        }
        EXPECT_EQ(rgba(t.accentInk()), c.light ? rgba(t.primaryInk()) : hexAt(0xF2CF1D, 1));
    }
    // The primary ink follows the theme's ground and not the tone under the marks. So although
    // this backdrop is light, the accent ink resolves to the night value 0xF5F3EE.
    const Theme nightOpposite =
        Theme(Ground::night, Backdrop::opposite, false).withMarkGround(MarkGround::backdrop);
    EXPECT_EQ(rgba(nightOpposite.accentInk()), hexAt(0xF5F3EE, 1));
}

TEST(Theme, FixedColoursAndGradients) {
    EXPECT_EQ(rgba(Theme::accent()), hexAt(0xF2CF1D, 1));
    EXPECT_EQ(rgba(Theme::onAccent()), hexAt(0x16160F, 1));
    EXPECT_EQ(rgba(Theme::lightNeutral()), hexAt(0xE9E6DF, 1));
    EXPECT_EQ(rgba(Theme::darkNeutral()), hexAt(0x333331, 1));
    EXPECT_EQ(rgba(Theme::neutralShades()[0]), hexAt(0x8D8A84, 1));
    EXPECT_EQ(rgba(Theme::neutralShades()[1]), hexAt(0x6B6964, 1));

    const Theme day(Ground::day, Backdrop::matching, false);
    const QGradientStops film = day.filmGradient();
    // The size is checked fatally before stops are indexed. With five stops an even spacing puts
    // the second at 1/4, and with the four of the warm gradient at 1/3.
    ASSERT_EQ(film.size(), 5);
    EXPECT_DOUBLE_EQ(film[1].first, 0.25);
    EXPECT_EQ(rgba(film[4].second), hexAt(0x7B4DE6, 1));
    const QGradientStops warm = Theme().warmGradient();
    ASSERT_EQ(warm.size(), 4);
    EXPECT_NEAR(warm[1].first, 1.0 / 3, 1e-12);
    EXPECT_EQ(rgba(warm[0].second), hexAt(0xFFD23A, 1));
    // The overload that takes a rectangle runs from the bottom left to the top right corner. Since
    // y grows downward, the start has the larger y: (0, 20) to (10, 0).
    const QLinearGradient warmIn = Theme().warmGradient(QRectF(0, 0, 10, 20));
    EXPECT_EQ(warmIn.start(), QPointF(0, 20));
    EXPECT_EQ(warmIn.finalStop(), QPointF(10, 0));
}

// Compares the lookup keys and the module rather than translated words, so the result does not
// depend on a language.
TEST(Theme, TitlesUseTheStyleTable) {
    EXPECT_EQ(title(Ground::night).key, "designSystem.ground.night");
    EXPECT_EQ(title(Ground::day).key, "designSystem.ground.day");
    EXPECT_EQ(title(BackdropTone::dark).key, "designSystem.backdrop.dark");
    EXPECT_EQ(title(BackdropTone::grey).key, "designSystem.backdrop.grey");
    EXPECT_EQ(title(BackdropTone::light).key, "designSystem.backdrop.light");
    EXPECT_EQ(title(BackdropTone::light).module, "PalomirStyle");
}

// With arguments 100 and 10 the centre is (100, 100) and the rim lies 100 - 10 = 90 away from it.
// Hue is a share of a full turn, counted from the rightward axis through the top, so y is
// subtracted. Hue 0.125 with amount 0.5 is 45 degrees at distance 45, about (131.8, 68.2).
TEST(WheelValue, PointAndBack) {
    struct Case {
        double hue, amount;
        QPointF point;
    };
    const std::vector<Case> cases{
        {0.25, 1, {100, 10}},
        {0, 1, {190, 100}},
        {0.5, 0.5, {55, 100}},
        {0.75, 1, {100, 190}},
        {0.125, 0.5, {100 + 45 * std::sqrt(0.5), 100 - 45 * std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        const QPointF p = WheelValue{c.hue, c.amount, 0.3}.point(100, 10);
        EXPECT_NEAR(p.x(), c.point.x(), 1e-9);
        EXPECT_NEAR(p.y(), c.point.y(), 1e-9);
        // The way back starts from the table's point and not from p, so an error in point() cannot
        // be cancelled by a matching one in hueAndAmount().
        const auto back = WheelValue::hueAndAmount(c.point, 100, 10);
        EXPECT_NEAR(back.hue, c.hue, 1e-12);
        EXPECT_NEAR(back.amount, c.amount, 1e-12);
    }
    // The centre has no direction, so its hue is fixed at 0.
    const auto centre = WheelValue::hueAndAmount({100, 100}, 100, 10);
    EXPECT_EQ(centre.hue, 0);
    EXPECT_EQ(centre.amount, 0);
    // The amount is held to 1 outside the rim. (100, 195) is the close case, at distance 95
    // against a radius of 90.
    for (QPointF beyond : {QPointF(300, 100), QPointF(-5, -5), QPointF(100, 195)})
        EXPECT_EQ(WheelValue::hueAndAmount(beyond, 100, 10).amount, 1);
    // Just below the rightward axis the hue wraps to nearly 1, never negative.
    const double below = WheelValue::hueAndAmount({150, 100.001}, 100, 10).hue;
    EXPECT_GT(below, 0.99);
    EXPECT_LT(below, 1);
}

}  // namespace
}  // namespace palomir::style
