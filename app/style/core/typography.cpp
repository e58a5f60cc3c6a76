/*
 * Builds the fonts and text styles of the design from one helper, which turns design sizes into
 * point sizes for the primary screen. The fixed roles are built at their first call and shared by
 * reference, keeping the DPI read then; the scaled name font is built anew at each call.
 */
#include "palomir/style/typography.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace palomir::style {
namespace {

double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, 72 makes the factor in font() 1, so sizes pass through unchanged.
    return screen ? screen->logicalDotsPerInchY() : 72.0;
}

}  // namespace

namespace Typography {

// At 96 DPI a size of 12 becomes 12 * 72 / 96 = 9 points, which is 12 pixels again.
QFont font(double points, QFont::Weight weight, bool monospaced) {
    QFont result(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    result.setStyleHint(monospaced ? QFont::Monospace : QFont::SansSerif);
    result.setFixedPitch(monospaced);
    // A point of the design is a device-independent pixel.
    result.setPointSizeF(points * 72.0 / logicalDpi());
    // Only two weights come out: Medium, as body() asks for, ends as Normal.
    result.setWeight(weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
    result.setKerning(true);
    return result;
}

const QFont& caption() {
    static const QFont f = font(9.5, QFont::DemiBold, true);
    return f;
}
const QFont& body() {
    static const QFont f = font(12, QFont::Medium);
    return f;
}
const QFont& numeric() {
    static const QFont f = font(11, QFont::Normal, true);
    return f;
}
const QFont& label() {
    static const QFont f = font(12, QFont::DemiBold);
    return f;
}
const QFont& heading() {
    static const QFont f = font(13, QFont::DemiBold);
    return f;
}
const QFont& title() {
    static const QFont f = font(17, QFont::DemiBold);
    return f;
}
const QFont& smallLabel() {
    static const QFont f = font(11, QFont::DemiBold);
    return f;
}
QFont name(double scale) { return font(11 * scale, QFont::DemiBold); }

}  // namespace Typography

TextStyle sectionLabel(const QColor& color) {
    // A copy, so that the spacing doesn't reach the shared caption font.
    QFont f = Typography::caption();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    return TextStyle{f, true, color};
}

TextStyle nameStyle(const QColor& color, double scale) {
    QFont f = Typography::name(scale);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.6 * scale);
    return TextStyle{f, true, color};
}

}  // namespace palomir::style
