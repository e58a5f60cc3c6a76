#pragma once

// The material of raised elements: cards and the glass of controls that float
// over the photo, with film grain, a sheen on the edge, shadows and an accent
// rim. Qt cannot blur what lies behind a widget, so glass is its tint over
// whatever is behind, without a blur; the reduce-transparency forms are
// opaque, exactly. Everything the application blurs itself (shadows, glows)
// goes through blurImage. Painters on a QPainter: any thread, one painter each.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>

#include "palomir/style/theme.hpp"

namespace palomir::style {

// The one rounded-rectangle outline behind every continuous corner.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// A capsule: a rounded rectangle with the radius half its shorter side.
QPainterPath capsule(const QRectF& rect);

// A blur close to a Gaussian of standard deviation radius / 2 (three box
// passes on each axis, at half size for radii over 12 pixels) over an
// ARGB32_Premultiplied image; `radius` is in the image's pixels. Other
// formats are converted first.
QImage blurImage(QImage image, double radius);

// The film grain: 160 × 160 bytes from SplitMix64 seeded with 0x5EED, each
// the sum of three outputs modulo 86. Made once per process.
class GrainTexture {
  public:
    static constexpr int kSide = 160;
    static const std::array<std::uint8_t, kSide * kSide>& bytes();
    // The bytes as a Format_Grayscale8 image at pixel ratio 2 (a tile covers
    // 80 × 80 points).
    static const QImage& image();
};

// Whether paintShadow keeps the finished shadow among the last few. A caller
// that keeps its own picture of what it paints (a place name's) paints its
// shadow once: its many shapes would push out the shadows of the surfaces
// repainted every frame.
enum class ShadowKeeping { kept, once };

// A shadow of `shape` filled with `color`, blurred by `radius` points and
// moved by `offset`, drawn outside the shape only so that translucent fills
// above it keep their tint. The last few finished shadows are kept, so that
// repainting a surface of unchanged size and theme costs one image draw.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                 QPointF offset, ShadowKeeping keeping = ShadowKeeping::kept);
// Whether the shadow of that shape (anywhere), colour, radius, offset and
// device pixel ratio is among the kept ones.
bool isShadowKept(const QPainterPath& shape, const QColor& color, double radius, QPointF offset,
                  double ratio);

// The grain tiled over `shape`, in the theme's blend mode and opacity.
void paintGrain(QPainter& painter, const QPainterPath& shape, const Theme& theme);

// `shape`'s border stroked inside the outline with `brush`, one point wide.
void strokeInside(QPainter& painter, const QPainterPath& shape, const QBrush& brush,
                  double width = 1);

class GlassPainter {
  public:
    // The card material: shadow (reduce transparency only), tint, fill, grain,
    // and the sheen edge unless `edge` is false (a card that lays content
    // over its fill draws the edge above the content with paintCardEdge).
    // `shadow` false leaves out the reduce-transparency shadow, for a card
    // that draws it (with paintCardShadow) on a layer that may spread past it.
    static void paintCard(QPainter& painter, const QPainterPath& shape, const Theme& theme,
                          bool reduceTransparency, bool edge = true, bool shadow = true);
    // The card's sheen edge alone.
    static void paintCardEdge(QPainter& painter, const QPainterPath& shape, const Theme& theme);
    // The shadow a card casts under reduce transparency, and how far it spreads.
    static void paintCardShadow(QPainter& painter, const QPainterPath& shape);
    static constexpr double kCardShadowSpread = 18 * 2 + 8 + 1;
    // Glass over the photo: drop shadow, glow under a rim, base, and the rim.
    static void paintOverPhoto(QPainter& painter, const QPainterPath& shape, const Theme& theme,
                               bool reduceTransparency, bool rim);
    // The fixed fill of over-photo glass on a night ground.
    static QColor nightOverPhoto() { return QColor(20, 20, 19); }
};

// Accent-yellow content on a light mark ground gets two stacked hairline
// shadows: `content` (premultiplied, at its own pixel ratio) drawn at `at`
// over its alpha blurred by 0.5 pt and tinted 0x2E2600 at 0.75 (clear when
// `isOn` is false), twice; elsewhere the content is drawn unchanged.
void paintAccentEdge(QPainter& painter, const QImage& content, QPointF at, const Theme& theme,
                     bool isOn);

}  // namespace palomir::style
