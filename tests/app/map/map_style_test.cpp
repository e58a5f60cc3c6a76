/*
 * Checks the tones and grain a map style derives from a theme, how styles compare and hash, and
 * how a colour becomes a tone. Each theme in the table goes through the MapStyle constructor and
 * the result is compared field by field with literal values. The land and line tones depend on
 * ground and backdrop together, the grain on the ground alone.
 */
#include "palomir/map/map_style.hpp"

#include <gtest/gtest.h>

#include <QColor>

#include "palomir/style/theme.hpp"

namespace palomir::map {
namespace {

using style::Backdrop;
using style::Ground;
using style::Theme;
using Tone = MapStyle::Tone;

// Splits 0xRRGGBB into components from 0 to 1 with full alpha: 0x2B is 43, so it becomes 43 / 255,
// about 0.169.
Tone hex(std::uint32_t rgb) {
    return Tone(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1);
}

TEST(MapStyle, FollowsTheGroundAndTheBackdrop) {
    const Tone white(1, 1, 1, 0.13);
    // Rivers are fainter than coasts, at four fifths of their alpha: 0.13 x 0.8 = 0.104, and for
    // black 0.14 x 0.8 = 0.112.
    const Tone whiteRivers(1, 1, 1, 0.104);
    const Tone black(0, 0, 0, 0.14);
    const Tone blackRivers(0, 0, 0, 0.112);
    struct Case {
        Ground ground;
        Backdrop backdrop;
        std::uint32_t land;
        Tone coast;
        Tone rivers;
        double grain;
        bool grainLightens;
    };
    // Opposite swaps the land and line tones of the two grounds, and grey gives both the same land
    // with white lines. The grain does not follow: night keeps 0.05 and lightens under every
    // backdrop, day keeps 0.11 and does not.
    const Case cases[] = {
        {Ground::night, Backdrop::matching, 0x2B2B29, white, whiteRivers, 0.05, true},
        {Ground::day, Backdrop::matching, 0xB7B4AD, black, blackRivers, 0.11, false},
        {Ground::night, Backdrop::grey, 0x6A6966, white, whiteRivers, 0.05, true},
        {Ground::day, Backdrop::grey, 0x6A6966, white, whiteRivers, 0.11, false},
        {Ground::night, Backdrop::opposite, 0xB7B4AD, black, blackRivers, 0.05, true},
        {Ground::day, Backdrop::opposite, 0x2B2B29, white, whiteRivers, 0.11, false},
    };
    for (const Case& c : cases) {
        // Both settings are held to the same expected values, so the contrast flag must not change
        // these tones.
        for (bool contrast : {false, true}) {
            SCOPED_TRACE(::testing::Message() << style::rawValue(c.ground).toStdString() << " "
                                              << style::rawValue(c.backdrop).toStdString()
                                              << (contrast ? " contrast" : ""));
            const MapStyle mapStyle{Theme(c.ground, c.backdrop, contrast)};
            const Tone land = hex(c.land);
            EXPECT_DOUBLE_EQ(mapStyle.land.red, land.red);
            EXPECT_DOUBLE_EQ(mapStyle.land.green, land.green);
            EXPECT_DOUBLE_EQ(mapStyle.land.blue, land.blue);
            EXPECT_EQ(mapStyle.land.alpha, 1);
            EXPECT_EQ(mapStyle.coast, c.coast);
            EXPECT_EQ(mapStyle.rivers.red, c.rivers.red);
            EXPECT_EQ(mapStyle.rivers.blue, c.rivers.blue);
            // Compared with a few units of rounding allowed, since a product such as 0.13 x 0.8
            // need not equal the literal bit for bit.
            EXPECT_DOUBLE_EQ(mapStyle.rivers.alpha, c.rivers.alpha);
            EXPECT_EQ(mapStyle.grain, c.grain);
            EXPECT_EQ(mapStyle.grainLightens, c.grainLightens);
        }
    }
}

TEST(MapStyle, ComparesAndHashesEveryField) {
    const Theme theme(Ground::day, Backdrop::opposite, false);
    const MapStyle a{theme};
    const MapStyle b{theme};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    MapStyle grain = a;
    grain.grain = 0.12;
    EXPECT_NE(grain, a);
    MapStyle blend = a;
    blend.grainLightens = !a.grainLightens;
    EXPECT_NE(blend, a);
    MapStyle tone = a;
    // Comparison is exact: even 1e-12 on one alpha makes another style.
    tone.rivers.alpha += 1e-12;
    EXPECT_NE(tone, a);
    EXPECT_NE(MapStyle{Theme(Ground::night, Backdrop::matching, false)}, a);
}

TEST(MapStyleTone, TakesTheSrgbComponentsOfAColour) {
    struct Case {
        const char* what;
        QColor color;
        Tone expected;
    };
    QColor translucent = QColor::fromRgb(255, 0, 51);
    // With alpha 0, premultiplied components would all be 0; the tone must keep red 1 and blue 51
    // / 255 = 0.2.
    translucent.setAlpha(0);
    const Case cases[] = {
        {"an opaque hex colour", style::colorFromHex(0x2B2B29), hex(0x2B2B29)},
        {"HSV converts to sRGB", QColor::fromHsv(120, 255, 255), Tone(0, 1, 0, 1)},
        {"CMYK converts to sRGB", QColor::fromCmyk(0, 255, 255, 0), Tone(1, 0, 0, 1)},
        {"a grey level", QColor(Qt::gray), hex(0xA0A0A4)},
        {"alpha straight, not premultiplied", translucent, Tone(1, 0, 0.2, 0)},
        {"an invalid colour gives opaque black", QColor(), Tone(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tone tone(c.color);
        // The tolerance is tighter than single precision: 43 / 255 rounded to a float is already
        // off by more than 1e-12.
        EXPECT_NEAR(tone.red, c.expected.red, 1e-12);
        EXPECT_NEAR(tone.green, c.expected.green, 1e-12);
        EXPECT_NEAR(tone.blue, c.expected.blue, 1e-12);
        EXPECT_NEAR(tone.alpha, c.expected.alpha, 1e-12);
    }
    // Extended sRGB keeps components beyond 1.
    const Tone extended(QColor::fromRgbF(1.5f, 0.5f, 0.25f, 1.f));
    // 1.5 and 0.25 are exact binary fractions, so storing them at a low precision loses nothing,
    // and clamping to 1 would show.
    EXPECT_FLOAT_EQ(static_cast<float>(extended.red), 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(extended.blue), 0.25f);
}

}  // namespace
}  // namespace palomir::map
