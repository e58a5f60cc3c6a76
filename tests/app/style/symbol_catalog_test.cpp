/*
 * Ties the symbol names written in the application's sources to the drawings in SymbolCatalog, and
 * checks how those drawings are rendered. One helper scans the source tree for literal names, and
 * the first test looks each of them up. The other checks count pixels in the rendered images, so
 * they hold for a drawing's colour and size but not for its exact shape.
 */
#include "palomir/style/symbol_catalog.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace palomir::style {
namespace {

// Every name the application's sources pass to symbol("…").
QSet<QString> namesInCode() {
    QSet<QString> names;
    // Matches only a string literal that is the sole argument. A name passed through a variable is
    // not found, and the word boundary keeps longer identifiers that end in "symbol" out.
    const QRegularExpression call(QStringLiteral(R"re(\bsymbol\("([^"]+)"\))re"));
    QDirIterator files(QStringLiteral(PALOMIR_APP_SOURCE_DIR), {"*.cpp", "*.hpp"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& match : call.globalMatch(text)) names.insert(match.captured(1));
    }
    return names;
}

TEST(SymbolCatalog, EveryNameUsedInTheCodeResolves) {
    const QSet<QString> used = namesInCode();
    for (const QString& name : used)
        EXPECT_TRUE(SymbolCatalog::contains(name)) << name.toStdString();
    // The catalog's own drawings all render.
    for (const QString& name : SymbolCatalog::names()) {
        // Scale 2 doubles the pixels per side, so the loops run over the image's own width and
        // height, not over 16. Pixels at or below half opacity are skipped as edge smoothing.
        const QImage image = SymbolCatalog::image(name, 16, Qt::red, 2);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    ++inked;
                    EXPECT_GT(image.pixelColor(x, y).red(), 200);
                }
        EXPECT_GT(inked, 10) << name.toStdString();
    }
}

TEST(SymbolCatalog, DrawsInTheAskedColourAndSize) {
    const QImage image = SymbolCatalog::image(symbol("xmark"), 12, QColor(0, 0, 255), 2);
    // size() counts device pixels: 12 points at scale 2 make 24. Pixel (12, 12) is where the two
    // strokes of the cross meet.
    EXPECT_EQ(image.size(), QSize(24, 24));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    const QRgb centre = image.pixel(12, 12);
    EXPECT_GT(qAlpha(centre), 200);
    EXPECT_GT(qBlue(centre), 200);
    EXPECT_EQ(qRed(centre), 0);
}

TEST(SymbolCatalog, AnUnknownNameDrawsAVisiblePlaceholder) {
    EXPECT_FALSE(SymbolCatalog::contains("no.such.symbol"));
    // The fallback drawing is not offered under a name of its own, so contains() keeps meaning "a
    // real symbol".
    EXPECT_FALSE(SymbolCatalog::contains("placeholder"));
    const QImage image = SymbolCatalog::image("no.such.symbol", 16, Qt::black);
    int magenta = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb p = image.pixel(x, y);
            // Black was asked for, yet strong red and blue with little green are expected: the
            // placeholder ignores the requested colour.
            if (qAlpha(p) > 128 && qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 60) ++magenta;
        }
    EXPECT_GT(magenta, 10);
}

}  // namespace
}  // namespace palomir::style
