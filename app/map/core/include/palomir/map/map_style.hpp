#pragma once

// The colours the world map is drawn in, as plain numbers: the land's fill,
// the coast and river lines and the grain over the land. Rendering runs off the
// GUI thread and reads only these numbers, never the theme or QColor. Plain
// value, any thread; equality is exact.

#include <QColor>
#include <QHashFunctions>

#include "palomir/map/geo_point.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::map {

struct MapStyle {
    // sRGB components from 0 to 1 with straight (not premultiplied) alpha.
    struct Tone {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;

        Tone() = default;
        Tone(double red, double green, double blue, double alpha)
            : red(red), green(green), blue(blue), alpha(alpha) {}
        // The colour's sRGB components at the precision QColor keeps; an
        // invalid colour gives opaque black.
        explicit Tone(const QColor& color);

        friend bool operator==(const Tone&, const Tone&) = default;
    };

    Tone land;
    Tone coast;
    Tone rivers;
    // The opacity of the grain over land; 0 draws none.
    double grain = 0;
    // Screen blending when true, multiply when false.
    bool grainLightens = false;

    MapStyle() = default;
    MapStyle(Tone land, Tone coast, Tone rivers, double grain, bool grainLightens)
        : land(land), coast(coast), rivers(rivers), grain(grain), grainLightens(grainLightens) {}
    // The theme's map land colour; white lines (alpha 0.13, rivers 0.104) over a
    // backdrop that shows dark or grey, black ones (0.14, 0.112) over a light
    // one; grain by the ground alone: night 0.05 lightening, day 0.11 darkening.
    explicit MapStyle(const style::Theme& theme);

    friend bool operator==(const MapStyle&, const MapStyle&) = default;
};

inline size_t qHash(const MapStyle::Tone& tone, size_t seed = 0) noexcept {
    return qHashMulti(seed, detail::hashable(tone.red), detail::hashable(tone.green),
                      detail::hashable(tone.blue), detail::hashable(tone.alpha));
}

inline size_t qHash(const MapStyle& style, size_t seed = 0) noexcept {
    return qHashMulti(seed, style.land, style.coast, style.rivers, detail::hashable(style.grain),
                      style.grainLightens);
}

}  // namespace palomir::map
