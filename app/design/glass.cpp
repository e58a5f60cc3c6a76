/*
 * Paints the translucent grounds of palettes, photo overlays and windows, and wraps content
 * widgets in a panel that draws one of them. The panel's kind picks the painter, and the theme and
 * the reduced-transparency setting are read afresh at each paint. Shape, shadow margins and layout
 * margins work together, so the content lies within the rectangle from which the outline is made.
 * The free functions at the end build panels of the matching kind.
 */
#include "palomir/design/glass.hpp"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/design/card.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {
// Replaces the colour's alpha and does not multiply it, so any transparency the colour already had
// is lost.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}
}  // namespace

void paintPaletteGlass(QPainter& painter, const QPainterPath& shape, const style::Theme& theme,
                       bool reduceTransparency) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes down first, so the fill and the hairline lie over it.
    style::paintShadow(painter, shape, style::blackAt(0.4), 30, QPointF(0, 16));
    const QColor card = theme.cardFill();
    painter.fillPath(shape, reduceTransparency ? card : withAlpha(card, 0.72));
    style::strokeInside(painter, shape, theme.strongHairline(), 1);
    painter.restore();
}

// The theme may make the glass denser but not thinner than 0.68: an opacity of 0.5 is raised to
// 0.68, and 0.9 stays. Reduced transparency makes it fully opaque.
QColor nightWindowGlass(const style::Theme& theme, bool reduceTransparency) {
    return withAlpha(QColor(14, 14, 13),
                     reduceTransparency ? 1.0 : std::max(theme.glassOpacity(), 0.68));
}

void paintWindowGlass(QPainter& painter, const QPainterPath& shape, const style::Theme& theme,
                      bool reduceTransparency) {
    if (theme.ground() == style::Ground::day) {
        style::GlassPainter::paintCard(painter, shape, theme, reduceTransparency);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glass's own tint lies under the colour.
    if (!reduceTransparency) painter.fillPath(shape, style::blackAt(0.5));
    painter.fillPath(shape, nightWindowGlass(theme, reduceTransparency));
    style::paintGrain(painter, shape, theme);
    style::strokeInside(painter, shape, theme.glassSheen(shape.boundingRect()), 1);
    painter.restore();
}

GlassPanel::GlassPanel(Kind kind, QWidget* content, style::RimShape shape, QWidget* parent)
    : QWidget(parent), kind_(kind), content_(content), shape_(std::move(shape)) {
    follower_.follow(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only this kind clips its content to the shape; in the others, content that reaches into a
    // rounded corner is drawn over it.
    if (kind == Kind::window)
        layout->addWidget(new ShapeClip(content, shape_));
    else
        layout->addWidget(content);
}

// Only the over-photo kind reads this flag when painting.
void GlassPanel::setRim(bool rim) {
    if (rim == rim_) return;
    rim_ = rim;
    update();
}

// Leaves room inside the widget for the shadow, since painting is cut off at the widget's edge.
// Layout and outline use the same margins: a panel of 300 by 200 with 30 on each side has glass of
// 240 by 140.
void GlassPanel::setShadowMargins(const QMargins& margins) {
    margins_ = margins;
    layout()->setContentsMargins(margins);
    update();
}

QPainterPath GlassPanel::outline() const { return shape_(QRectF(rect().marginsRemoved(margins_))); }

void GlassPanel::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const style::ViewContext* context = style::ViewContext::of(this);
    // Without a view context the glass stays translucent.
    const bool reduce = context && context->reduceTransparency();
    QPainter painter(this);
    switch (kind_) {
        case Kind::palette:
            paintPaletteGlass(painter, outline(), theme, reduce);
            break;
        case Kind::overPhoto:
            style::GlassPainter::paintOverPhoto(painter, outline(), theme, reduce, rim_);
            break;
        case Kind::window:
            painter.setRenderHint(QPainter::Antialiasing);
            style::paintShadow(painter, outline(), style::blackAt(0.35), 30, QPointF(0, 14));
            paintWindowGlass(painter, outline(), theme, reduce);
            break;
        case Kind::windowBackground:
            // Opaque whatever the setting: the window cannot be translucent.
            paintWindowGlass(painter, outline(), theme, true);
            break;
    }
}

GlassPanel* paletteGlass(QWidget* content, style::RimShape shape, QWidget* parent) {
    return new GlassPanel(GlassPanel::Kind::palette, content, std::move(shape), parent);
}

GlassPanel* overPhotoGlass(QWidget* content, style::RimShape shape, bool rim, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Kind::overPhoto, content, std::move(shape), parent);
    panel->setRim(rim);
    return panel;
}

GlassPanel* windowGlass(QWidget* content, QWidget* parent) {
    // The window's own rectangle: the rounded corners of the glass would
    // show what lies behind the opaque window, which nothing draws.
    return new GlassPanel(
        GlassPanel::Kind::windowBackground, content,
        [](const QRectF& rect) {
            QPainterPath path;
            path.addRect(rect);
            return path;
        },
        parent);
}

// For a window that can show what lies behind it. The shadow falls outside the shape, so it shows
// only where setShadowMargins() leaves room.
GlassPanel* windowGlass(QWidget* content, style::RimShape shape, QWidget* parent) {
    return new GlassPanel(GlassPanel::Kind::window, content, std::move(shape), parent);
}

}  // namespace palomir::design
