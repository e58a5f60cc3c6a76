/*
 * Derives the interface's colours, opacities and gradients from the few settings a Theme holds.
 * Nothing is cached: swatches builds the whole set of raw values for day or night, and the simple
 * colour accessors each pick one from it. Ground and backdrop are separate questions, since the
 * backdrop may match the ground, be grey or be its opposite. Colours for things on the backdrop
 * therefore go by backdropTone, and marks go by marksOnLightGround, which chooses between the two.
 */
#include "palomir/style/theme.hpp"

#include <cmath>
#include <numbers>

#include "palomir/style/style_texts.hpp"

namespace palomir::style {
namespace {

// Spreads the colours evenly from 0 to 1, so three land at 0, 0.5 and 1. A single colour goes to
// 0, which avoids dividing by zero.
QGradientStops evenStops(std::initializer_list<QColor> colors) {
    QGradientStops stops;
    const int last = static_cast<int>(colors.size()) - 1;
    int index = 0;
    for (const QColor& color : colors)
        stops.append({last > 0 ? double(index++) / last : 0.0, color});
    return stops;
}

// Needs at least two colours, because positions are divided by the count less one. Five colours
// land at 0, 0.25, 0.5, 0.75 and 1.
QGradientStops hexStops(std::initializer_list<std::uint32_t> colors) {
    QGradientStops stops;
    const int last = static_cast<int>(colors.size()) - 1;
    int index = 0;
    for (std::uint32_t rgb : colors) stops.append({double(index++) / last, colorFromHex(rgb)});
    return stops;
}

QLinearGradient gradient(QPointF from, QPointF to, const QGradientStops& stops) {
    QLinearGradient result(from, to);
    result.setStops(stops);
    return result;
}

}  // namespace

// groundFromRaw compares against these same strings, so writing and reading cannot drift apart.
QString rawValue(Ground ground) {
    return ground == Ground::day ? QStringLiteral("day") : QStringLiteral("night");
}

QString rawValue(Backdrop backdrop) {
    switch (backdrop) {
        case Backdrop::matching:
            return QStringLiteral("matching");
        case Backdrop::grey:
            return QStringLiteral("grey");
        case Backdrop::opposite:
            return QStringLiteral("opposite");
    }
    return {};
}

// The match is exact, including case, and any other text gives no value. A new ground must also be
// in kAllGrounds to be found here.
std::optional<Ground> groundFromRaw(const QString& raw) {
    for (Ground ground : kAllGrounds)
        if (rawValue(ground) == raw) return ground;
    return std::nullopt;
}

std::optional<Backdrop> backdropFromRaw(const QString& raw) {
    for (Backdrop backdrop : kAllBackdrops)
        if (rawValue(backdrop) == raw) return backdrop;
    return std::nullopt;
}

// Steps through matching, grey and opposite and then starts again, so three calls lead back to the
// first backdrop.
Backdrop next(Backdrop backdrop) {
    switch (backdrop) {
        case Backdrop::matching:
            return Backdrop::grey;
        case Backdrop::grey:
            return Backdrop::opposite;
        case Backdrop::opposite:
            return Backdrop::matching;
    }
    return Backdrop::matching;
}

client::LocalizedText title(Ground ground) {
    return styleText(ground == Ground::day ? "designSystem.ground.day"
                                           : "designSystem.ground.night");
}

client::LocalizedText title(BackdropTone tone) {
    switch (tone) {
        case BackdropTone::dark:
            return styleText("designSystem.backdrop.dark");
        case BackdropTone::grey:
            return styleText("designSystem.backdrop.grey");
        case BackdropTone::light:
            return styleText("designSystem.backdrop.light");
    }
    return {};
}

QColor color(BackdropTone tone) {
    switch (tone) {
        case BackdropTone::dark:
            return colorFromHex(0x121211);
        case BackdropTone::grey:
            return colorFromHex(0x585755);
        case BackdropTone::light:
            return colorFromHex(0xCFCDC8);
    }
    return {};
}

// Reads the number as 0xRRGGBB and ignores higher bits, so an alpha put there has no effect and
// the colour is opaque. 0xF2CF1D gives 242, 207 and 29, each divided by 255.
QColor colorFromHex(std::uint32_t rgb) {
    return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                            float((rgb & 0xFF) / 255.0), 1.0f);
}

QColor whiteAt(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor blackAt(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

// Returns a changed copy and leaves this theme as it is, so one part of the interface can use
// another mark ground without affecting the rest.
Theme Theme::withMarkGround(MarkGround markGround) const {
    Theme result = *this;
    result.markGround_ = markGround;
    return result;
}

ColorScheme Theme::colorScheme() const { return day() ? ColorScheme::light : ColorScheme::dark; }

BackdropTone Theme::backdropTone() const {
    switch (backdrop_) {
        case Backdrop::matching:
            return day() ? BackdropTone::light : BackdropTone::dark;
        case Backdrop::grey:
            return BackdropTone::grey;
        case Backdrop::opposite:
            // Opposite is relative to the ground: a day theme gets the dark tone and a night theme
            // the light one.
            return day() ? BackdropTone::dark : BackdropTone::light;
    }
    return BackdropTone::dark;
}

// A photo counts as dark whatever the theme, and so does a grey backdrop, because only the light
// tone passes the test.
bool Theme::marksOnLightGround() const {
    switch (markGround_) {
        case MarkGround::card:
            return day();
        case MarkGround::backdrop:
            return backdropTone() == BackdropTone::light;
        case MarkGround::photo:
            return false;
    }
    return false;
}

Swatches Theme::swatches() const {
    // Scales the hairlines and most of the sheen. The fills do not use it, nor does the top of the
    // day sheen, which stays at 0.85.
    const double k = contrastFactor();
    Swatches s;
    if (day()) {
        s.cardFill = 0xE1DFD9;
        s.controlFill = {true, 0.55};
        s.wellFill = {false, 0.11};
        s.trackFill = {false, 0.17};
        s.primaryInk = 0x111110;
        s.ink = 0x2A2926;
        // With increased contrast the secondary ink takes the value of the normal ink, here and in
        // the night branch, so the two can no longer be told apart by colour.
        s.secondaryInk = increasedContrast_ ? 0x2A2926 : 0x706E69;
        s.hairline = {false, 0.09 * k};
        s.strongHairline = {false, 0.18 * k};
        s.sheenTop = {true, 0.85};
        s.sheenBottom = {false, 0.06 * k};
    } else {
        s.cardFill = 0x262625;
        s.controlFill = {true, 0.09};
        s.wellFill = {false, 0.4};
        s.trackFill = {true, 0.18};
        s.primaryInk = 0xF5F3EE;
        s.ink = 0xDEDCD6;
        s.secondaryInk = increasedContrast_ ? 0xDEDCD6 : 0x939089;
        s.hairline = {true, 0.075 * k};
        s.strongHairline = {true, 0.14 * k};
        s.sheenTop = {true, 0.13 * k};
        s.sheenBottom = {true, 0.03 * k};
    }
    return s;
}

QColor Theme::primaryInk() const { return colorFromHex(swatches().primaryInk); }
QColor Theme::ink() const { return colorFromHex(swatches().ink); }
QColor Theme::secondaryInk() const { return colorFromHex(swatches().secondaryInk); }
QColor Theme::cardFill() const { return colorFromHex(swatches().cardFill); }
QColor Theme::controlFill() const { return swatches().controlFill.color(); }
QColor Theme::wellFill() const { return swatches().wellFill.color(); }
QColor Theme::trackFill() const { return swatches().trackFill.color(); }
QColor Theme::knobFill() const { return day() ? QColor(Qt::white) : colorFromHex(0xF4F2EC); }
QColor Theme::hairline() const { return swatches().hairline.color(); }
QColor Theme::strongHairline() const { return swatches().strongHairline.color(); }
QColor Theme::failureColor() const { return colorFromHex(day() ? 0xB0302A : 0xF07A6A); }

QColor Theme::accentRim() const {
    QColor rim = accent();
    rim.setAlphaF(day() ? 0.75f : 0.4f);
    return rim;
}

// The glass is more opaque when contrast is increased or when the backdrop does not match the
// ground. Only a matching backdrop at normal contrast gets the lighter values.
double Theme::glassOpacity() const {
    if (increasedContrast_ || backdrop_ != Backdrop::matching) return 0.85;
    return day() ? 0.56 : 0.52;
}

QGradientStops Theme::glassSheen() const {
    const Swatches s = swatches();
    return evenStops({s.sheenTop.color(), s.sheenBottom.color()});
}

QLinearGradient Theme::glassSheen(const QRectF& rect) const {
    return gradient(rect.topLeft(), rect.bottomLeft(), glassSheen());
}

double Theme::grainOpacity() const { return day() ? 0.11 : 0.05; }

// Multiply can only darken and Screen can only lighten, so the grain shows on a light ground by
// darkening it and on a dark one by lightening it.
QPainter::CompositionMode Theme::grainBlendMode() const {
    return day() ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_Screen;
}

QColor Theme::backdropColor() const { return color(backdropTone()); }

QColor Theme::translucentBackdrop() const {
    QColor result = backdropColor();
    result.setAlphaF(backdropTone() == BackdropTone::light ? 0.68f : 0.74f);
    return result;
}

QColor Theme::backdropInk() const {
    switch (backdropTone()) {
        case BackdropTone::dark:
            return colorFromHex(0xDEDCD6);
        case BackdropTone::grey:
            return colorFromHex(0xF2F0EB);
        case BackdropTone::light:
            return colorFromHex(0x2A2926);
    }
    return {};
}

// Grey shares the white line with the dark tone; only the light tone gets a black one.
QColor Theme::backdropHairline() const {
    return backdropTone() == BackdropTone::light ? blackAt(0.14) : whiteAt(0.13);
}

QColor Theme::mapLandColor() const {
    switch (backdropTone()) {
        case BackdropTone::dark:
            return colorFromHex(0x2B2B29);
        case BackdropTone::grey:
            return colorFromHex(0x6A6966);
        case BackdropTone::light:
            return colorFromHex(0xB7B4AD);
    }
    return {};
}

// No value means that no shadow is needed, and the rim painter then leaves out its under-stroke.
// On a light ground the shadow sets the bright accent line off from what lies behind it.
std::optional<QColor> Theme::rimShadow() const {
    if (!marksOnLightGround()) return std::nullopt;
    QColor shadow = colorFromHex(0x2E2600);
    shadow.setAlphaF(0.75f);
    return shadow;
}

QColor Theme::accentInk() const { return marksOnLightGround() ? primaryInk() : accent(); }

QGradientStops Theme::filmGradient() const {
    return day() ? hexStops({0xE5412B, 0xE09A00, 0x23A03C, 0x0A86CF, 0x7B4DE6})
                 : hexStops({0xFF6450, 0xFFB01F, 0x4FD067, 0x24ADF2, 0xA06BFF});
}

// The stops run from the top left corner to the bottom right one, so the slant follows the
// proportions of the rectangle.
QLinearGradient Theme::filmGradient(const QRectF& rect) const {
    return gradient(rect.topLeft(), rect.bottomRight(), filmGradient());
}

QGradientStops Theme::warmGradient() const {
    return day() ? hexStops({0xE0A400, 0xE57A00, 0xE8532C, 0xD8333F})
                 : hexStops({0xFFD23A, 0xFFA21F, 0xFF7448, 0xFF5260});
}

// Runs upwards from the bottom left corner to the top right one, unlike filmGradient, so the first
// stop lies at the bottom.
QLinearGradient Theme::warmGradient(const QRectF& rect) const {
    return gradient(rect.bottomLeft(), rect.topRight(), warmGradient());
}

QColor Theme::accent() { return colorFromHex(0xF2CF1D); }
QColor Theme::onAccent() { return colorFromHex(0x16160F); }
QColor Theme::lightNeutral() { return colorFromHex(0xE9E6DF); }
QColor Theme::darkNeutral() { return colorFromHex(0x333331); }
std::array<QColor, 2> Theme::neutralShades() {
    return {colorFromHex(0x8D8A84), colorFromHex(0x6B6964)};
}

// The hue is a fraction of a full turn, counted anticlockwise from the right, and the centre is at
// (radius, radius). The sine is subtracted because y grows downwards. With radius 100, inset 10,
// hue 0.25 and amount 1, the point is (100, 10), straight above the centre.
QPointF WheelValue::point(double radius, double inset) const {
    const double a = 2 * std::numbers::pi * hue;
    const double d = (radius - inset) * amount;
    return {radius + d * std::cos(a), radius - d * std::sin(a)};
}

// The inverse of point: (100, 10) with radius 100 and inset 10 gives hue 0.25 and amount 1. Points
// further out keep their hue and are held at amount 1, so a drag may leave the wheel. The radius
// must be larger than the inset, as their difference is the divisor.
WheelValue::HueAndAmount WheelValue::hueAndAmount(QPointF at, double radius, double inset) {
    const double dx = at.x() - radius;
    const double dy = radius - at.y();
    double hue = std::atan2(dy, dx) / (2 * std::numbers::pi);
    // std::atan2 gives negative angles for the lower half of the wheel. Straight down comes out as
    // -0.25 and becomes 0.75.
    if (hue < 0) hue += 1;
    const double amount = std::min(std::hypot(dx, dy) / (radius - inset), 1.0);
    return HueAndAmount{hue, amount};
}

}  // namespace palomir::style
