#pragma once

// The one value every view takes its colours from: the ground (night or day),
// what lies behind photographs (the backdrop), the increased-contrast setting
// and what marks are drawn over. Colours are sRGB and built on each call;
// nothing is cached. Plain values: any thread.

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "palomir/client/localized_text.hpp"

namespace palomir::style {

enum class Ground { night, day };
enum class Backdrop { matching, grey, opposite };
enum class BackdropTone { dark, grey, light };
enum class MarkGround { card, backdrop, photo };

inline constexpr std::array<Ground, 2> kAllGrounds{Ground::night, Ground::day};
inline constexpr std::array<Backdrop, 3> kAllBackdrops{Backdrop::matching, Backdrop::grey,
                                                       Backdrop::opposite};

QString rawValue(Ground ground);
QString rawValue(Backdrop backdrop);
// Exactly the raw texts, letter case included; anything else gives no value.
std::optional<Ground> groundFromRaw(const QString& raw);
std::optional<Backdrop> backdropFromRaw(const QString& raw);

// matching → grey → opposite → matching.
Backdrop next(Backdrop backdrop);

client::LocalizedText title(Ground ground);
client::LocalizedText title(BackdropTone tone);
QColor color(BackdropTone tone);

// The colour of 0xRRGGBB, opaque.
QColor colorFromHex(std::uint32_t rgb);
QColor whiteAt(double opacity);
QColor blackAt(double opacity);

enum class ColorScheme { light, dark };

// A base colour stored as white (true) or black (false) with an opacity.
struct SwatchTone {
    bool white = false;
    double opacity = 0;
    QColor color() const { return white ? whiteAt(opacity) : blackAt(opacity); }
    friend bool operator==(const SwatchTone&, const SwatchTone&) = default;
};

// The theme's numbers at once, for views that build several colours.
struct Swatches {
    std::uint32_t cardFill = 0;
    SwatchTone controlFill;
    SwatchTone wellFill;
    SwatchTone trackFill;
    std::uint32_t primaryInk = 0;
    std::uint32_t ink = 0;
    std::uint32_t secondaryInk = 0;
    SwatchTone hairline;
    SwatchTone strongHairline;
    SwatchTone sheenTop;
    SwatchTone sheenBottom;
    friend bool operator==(const Swatches&, const Swatches&) = default;
};

class Theme {
  public:
    Theme() = default;
    Theme(Ground ground, Backdrop backdrop, bool increasedContrast)
        : ground_(ground), backdrop_(backdrop), increasedContrast_(increasedContrast) {}

    Ground ground() const { return ground_; }
    Backdrop backdrop() const { return backdrop_; }
    bool increasedContrast() const { return increasedContrast_; }
    MarkGround markGround() const { return markGround_; }
    void setMarkGround(MarkGround markGround) { markGround_ = markGround; }
    // This theme with only the mark ground replaced.
    Theme withMarkGround(MarkGround markGround) const;

    friend bool operator==(const Theme&, const Theme&) = default;

    ColorScheme colorScheme() const;
    BackdropTone backdropTone() const;
    // Whether the surface under rating and flag marks is light.
    bool marksOnLightGround() const;
    Swatches swatches() const;

    QColor primaryInk() const;
    QColor ink() const;
    QColor secondaryInk() const;
    QColor cardFill() const;
    QColor controlFill() const;
    QColor wellFill() const;
    QColor trackFill() const;
    QColor knobFill() const;
    QColor hairline() const;
    QColor strongHairline() const;
    QColor failureColor() const;
    QColor accentRim() const;
    double glassOpacity() const;
    // Two evenly spaced stops, top to bottom.
    QGradientStops glassSheen() const;
    QLinearGradient glassSheen(const QRectF& rect) const;
    double grainOpacity() const;
    QPainter::CompositionMode grainBlendMode() const;

    QColor backdropColor() const;
    QColor translucentBackdrop() const;
    QColor backdropInk() const;
    QColor backdropHairline() const;
    QColor mapLandColor() const;

    std::optional<QColor> rimShadow() const;
    QColor accentInk() const;

    // Five stops, top-leading to bottom-trailing.
    QGradientStops filmGradient() const;
    QLinearGradient filmGradient(const QRectF& rect) const;
    // Four stops, bottom-leading to top-trailing.
    QGradientStops warmGradient() const;
    QLinearGradient warmGradient(const QRectF& rect) const;

    static QColor accent();
    static QColor onAccent();
    static QColor lightNeutral();
    static QColor darkNeutral();
    static std::array<QColor, 2> neutralShades();

  private:
    bool day() const { return ground_ == Ground::day; }
    double contrastFactor() const { return increasedContrast_ ? 2.0 : 1.0; }

    Ground ground_ = Ground::night;
    Backdrop backdrop_ = Backdrop::matching;
    bool increasedContrast_ = false;
    MarkGround markGround_ = MarkGround::card;
};

// A point on a colour wheel drawn in a square of side 2·radius, y downwards.
struct WheelValue {
    double hue = 0;
    double amount = 0;
    double luminance = 0;

    QPointF point(double radius, double inset) const;
    struct HueAndAmount {
        double hue = 0;
        double amount = 0;
    };
    // Hue (0 ≤ hue < 1) and amount (at most 1) of a point on the wheel.
    static HueAndAmount hueAndAmount(QPointF at, double radius, double inset);

    friend bool operator==(const WheelValue&, const WheelValue&) = default;
};

}  // namespace palomir::style
