#include "palomir/map/map_style.hpp"

#include <QRgba64>

namespace palomir::map {
namespace {

constexpr double kRiverFraction = 0.8;

}  // namespace

MapStyle::Tone::Tone(const QColor& color) {
    if (!color.isValid()) return;  // opaque black
    if (color.spec() == QColor::ExtendedRgb) {
        // Extended sRGB keeps its components as floats, possibly beyond 0 to 1.
        red = color.redF();
        green = color.greenF();
        blue = color.blueF();
        alpha = color.alphaF();
        return;
    }
    // Every other spec converts to sRGB exactly at 16 bits a component; reading
    // those keeps more precision than QColor's float getters.
    const QRgba64 rgba = color.toRgb().rgba64();
    red = rgba.red() / 65535.0;
    green = rgba.green() / 65535.0;
    blue = rgba.blue() / 65535.0;
    alpha = rgba.alpha() / 65535.0;
}

MapStyle::MapStyle(const style::Theme& theme) : land(Tone(theme.mapLandColor())) {
    // Lines follow what the backdrop shows; the tables give their alphas exactly,
    // which QColor's 16-bit alpha would round.
    if (theme.backdropTone() == style::BackdropTone::light) {
        coast = Tone(0, 0, 0, 0.14);
    } else {
        coast = Tone(1, 1, 1, 0.13);
    }
    rivers = Tone(coast.red, coast.green, coast.blue, coast.alpha * kRiverFraction);
    // The grain follows the ground alone.
    if (theme.ground() == style::Ground::night) {
        grain = 0.05;
        grainLightens = true;
    } else {
        grain = 0.11;
        grainLightens = false;
    }
}

}  // namespace palomir::map
