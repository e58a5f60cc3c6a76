/*
 * Pins the fonts, text styles, layout constants and text keys of the style layer to literal
 * values. The font tests go through one helper that turns point sizes into pixels, so a running
 * QGuiApplication with a primary screen has to exist before they start. Family and width checks
 * depend on the DejaVu faces being installed. The text test walks two key tables in three
 * languages, then checks argument placement and English plurals.
 */
#include "palomir/style/typography.hpp"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "palomir/client/strings.hpp"
#include "palomir/style/style_texts.hpp"

namespace palomir::style {
namespace {

// The font's size in device-independent pixels.
double pixels(const QFont& font) {
    // A point is 1/72 inch, so at 96 dots per inch 9 points give 9 * 96 / 72 = 12 pixels. A font
    // sized with setPixelSize reports -1 points and would come out negative here, failing the size
    // checks.
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

TEST(Typography, SizesWeightsAndFaces) {
    struct Case {
        const char* name;
        QFont font;
        double size;
        bool bold;
        bool mono;
    };
    const std::vector<Case> cases{
        {"caption", Typography::caption(), 9.5, true, true},
        {"body", Typography::body(), 12, false, false},
        {"numeric", Typography::numeric(), 11, false, true},
        {"label", Typography::label(), 12, true, false},
        {"heading", Typography::heading(), 13, true, false},
        {"title", Typography::title(), 17, true, false},
        {"smallLabel", Typography::smallLabel(), 11, true, false},
        {"name 1", Typography::name(1), 11, true, false},
        {"name 2", Typography::name(2), 22, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(pixels(c.font), c.size, 1e-9);
        // QFontInfo describes the font that was actually matched, not the one asked for, so a
        // substituted face fails on its family name even when the request was right.
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family(), c.mono ? "DejaVu Sans Mono" : "DejaVu Sans");
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_EQ(info.fixedPitch(), c.mono);
    }
}

TEST(Typography, CaptionIsMonospacedWhileLabelIsProportional) {
    const QFontMetricsF caption(Typography::caption());
    const QFontMetricsF label(Typography::label());
    // Four of the narrowest letters take the same width as four of the widest only in a
    // fixed-pitch face.
    EXPECT_DOUBLE_EQ(caption.horizontalAdvance("iiii"), caption.horizontalAdvance("WWWW"));
    EXPECT_LT(label.horizontalAdvance("iiii"), label.horizontalAdvance("WWWW"));
    // Equal-width digits in the proportional face too.
    EXPECT_DOUBLE_EQ(label.horizontalAdvance("1111"), label.horizontalAdvance("8888"));
}

TEST(Typography, SectionLabelAndNameStyle) {
    const TextStyle section = sectionLabel(Qt::red);
    // Upper-casing turns ß into SS, so 13 characters become 14. A conversion that maps one
    // character to one character would fail here.
    EXPECT_EQ(section.apply(QString::fromUtf8("Größe ähnlich")),
              QString::fromUtf8("GRÖSSE ÄHNLICH"));
    EXPECT_EQ(section.font.letterSpacingType(), QFont::AbsoluteSpacing);
    // QFont keeps spacing in 1/64 pixel steps.
    EXPECT_NEAR(section.font.letterSpacing(), 1.1, 1.0 / 64);
    EXPECT_EQ(section.color, QColor(Qt::red));

    const TextStyle name = nameStyle(Qt::white, 2);
    EXPECT_NEAR(pixels(name.font), 22, 1e-9);
    // 5.2 pixels are 332.8 steps of 1/64, which cannot be stored exactly. Either neighbouring step
    // lies within the tolerance.
    EXPECT_NEAR(name.font.letterSpacing(), 5.2, 1.0 / 64);
    EXPECT_EQ(name.apply("Palomir"), "PALOMIR");
}

TEST(Metrics, TwelveConstantsInOrder) {
    // The position in this list pairs a constant with its number below, so a new constant needs
    // its value at the same index.
    const std::vector<double> metrics{
        Metrics::kScreenPadding,       Metrics::kCardPadding,   Metrics::kCardCornerRadius,
        Metrics::kControlCornerRadius, Metrics::kItemSpacing,   Metrics::kTightSpacing,
        Metrics::kRowSpacing,          Metrics::kControlHeight, Metrics::kRowHeight,
        Metrics::kIconButtonSize,      Metrics::kButtonHeight,  Metrics::kBarHeight};
    EXPECT_EQ(metrics, (std::vector<double>{16, 16, 14, 10, 8, 7, 10, 26, 44, 28, 32, 40}));
}

TEST(StyleTexts, EveryKeyOfBothTablesInEveryLanguage) {
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        SCOPED_TRACE(strings.language().toStdString());
        for (const char* key : kStyleTextKeys) {
            const QString text = strings.text(styleText(key));
            // Getting the key itself back counts as a missing entry.
            EXPECT_NE(text, QString::fromUtf8(key)) << key;
            EXPECT_FALSE(text.isEmpty()) << key;
        }
        for (const char* key : kDesignSystemTextKeys) {
            const QString text = strings.text(designSystemText(key));
            EXPECT_NE(text, QString::fromUtf8(key)) << key;
            EXPECT_FALSE(text.isEmpty()) << key;
        }
        // Arguments land where the specifiers are.
        EXPECT_TRUE(
            strings.format(designSystemText("designSystem.rating.stars %lld"), {std::int64_t{3}})
                .contains("3"));
        EXPECT_TRUE(strings
                        .format(styleText("designSystem.histogram.value %@ %@"),
                                {QString("AAA"), QString("BBB")})
                        .contains("BBB"));
    }
    const client::Strings english = client::Strings::compiledIn(client::AppLanguage::english);
    // The count picks the plural form: 1 gives the singular here, while 4 gives the plural below.
    EXPECT_EQ(english.format(designSystemText("designSystem.rating.stars %lld"), {std::int64_t{1}}),
              "1 star");
    EXPECT_EQ(english.format(designSystemText("designSystem.curve.points %lld"), {std::int64_t{4}}),
              "4 points");
}

}  // namespace
}  // namespace palomir::style
