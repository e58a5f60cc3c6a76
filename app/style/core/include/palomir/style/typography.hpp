#pragma once

// The application's fonts, all DejaVu Sans (DejaVu Sans Mono for monospaced
// ones). Sizes are in points, and a point is one device-independent pixel:
// they are converted with the screen's logical resolution. DejaVu Sans has a
// Book and a Bold face only, so weights below semibold (600) render Book and
// the others Bold; its digits have equal widths, so numbers line up without a
// font feature. GUI thread (fonts need the application's font database).

#include <QColor>
#include <QFont>
#include <QString>

namespace palomir::style {

// A font with letter tracking, upper-cased text and a colour, as section
// labels and the wordmark use it.
struct TextStyle {
    QFont font;
    bool upperCase = false;
    QColor color;

    // The text as this style shows it.
    QString apply(const QString& text) const { return upperCase ? text.toUpper() : text; }
};

namespace Typography {
// Monospaced semibold at 9.5.
const QFont& caption();
// The text font of nearly every screen: 12, medium (rendered Book).
const QFont& body();
// Monospaced at 11, between regular and medium (rendered Book).
const QFont& numeric();
const QFont& label();       // 12 semibold
const QFont& heading();     // 13 semibold
const QFont& title();       // 17 semibold
const QFont& smallLabel();  // 11 semibold
// The wordmark's font: 11 × scale, semibold.
QFont name(double scale);

// A font of `points` (one point a pixel) and weight; `monospaced` picks the mono face.
QFont font(double points, QFont::Weight weight, bool monospaced = false);
}  // namespace Typography

// Caption font, tracking 1.1, upper case, in `color`.
TextStyle sectionLabel(const QColor& color);
// The wordmark font of `scale`, tracking 2.6 × scale, upper case, in `color`.
TextStyle nameStyle(const QColor& color, double scale);

// The design system's layout constants, in points.
namespace Metrics {
inline constexpr double kScreenPadding = 16;
inline constexpr double kCardPadding = 16;
inline constexpr double kCardCornerRadius = 14;
inline constexpr double kControlCornerRadius = 10;
inline constexpr double kItemSpacing = 8;
inline constexpr double kTightSpacing = 7;
inline constexpr double kRowSpacing = 10;
inline constexpr double kControlHeight = 26;
inline constexpr double kRowHeight = 44;
inline constexpr double kIconButtonSize = 28;
inline constexpr double kButtonHeight = 32;
inline constexpr double kBarHeight = 40;
}  // namespace Metrics

}  // namespace palomir::style
