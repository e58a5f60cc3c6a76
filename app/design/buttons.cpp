/*
 * Provides two capsule-shaped push buttons on a common base that sizes itself to its caption,
 * tracks hovering and limits clicks to the capsule. Each subclass paints its own capsule and then
 * has the base draw the caption over it. The primary button goes through an offscreen picture
 * because its edge is derived from the finished outline, while the secondary one paints straight
 * onto the widget. The theme is looked up at each paint.
 */
#include "palomir/design/buttons.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

QSizeF labelSize(const QFont& font, const QString& text) {
    // The huge rectangle keeps the text from being wrapped or cut; only the size of the result
    // matters. An & counts as a visible character, as it does in paintLabel().
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignCenter, text).size();
}

}  // namespace

TextButton::TextButton(const QString& text, const QFont& font, double inset, QWidget* parent)
    : QPushButton(text, parent), inset_(inset) {
    follower_.follow(this);
    setFont(font);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFlat(true);
    // Must follow setFont(), because sizeHint() measures with the current font.
    resize(sizeHint());
}

QSize TextButton::sizeHint() const {
    const QSizeF label = labelSize(font(), text());
    // Rounds up so the caption is never short of room: a label 41.2 wide with an inset of 16 needs
    // 73.2 and gets 74.
    return QSize(int(std::ceil(label.width() + 2 * inset_)),
                 int(std::ceil(std::max(kMinimumHeight, label.height()))));
}

bool TextButton::hitButton(const QPoint& pos) const {
    // The corners of the rectangle outside the capsule do not react to clicks.
    return style::capsule(QRectF(rect())).contains(QPointF(pos));
}

void TextButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    if (!hovering_) {
        hovering_ = true;
        update();
    }
}

void TextButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (hovering_) {
        hovering_ = false;
        update();
    }
}

void TextButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    // Without this, a button hidden under the pointer could come back looking hovered if no leave
    // event arrived.
    hovering_ = false;
}

void TextButton::paintLabel(QPainter& painter, const QColor& ink) const {
    painter.setFont(font());
    painter.setPen(ink);
    // Plain text: an & in a caption is a character, not a mnemonic.
    painter.drawText(QRectF(rect()).adjusted(inset_, 0, -inset_, 0), Qt::AlignCenter, text());
}

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent)
    : TextButton(text, style::Typography::label(), 16, parent) {}

QColor PrimaryButton::capsuleFill(bool pressed) {
    const QColor accent = style::Theme::accent();
    if (!pressed) return accent;
    float h, s, v, a;
    accent.getHsvF(&h, &s, &v, &a);
    // Pressing lowers the HSV value by 0.08 and stops at black: 0.90 becomes 0.82, 0.05 becomes 0.
    return QColor::fromHsvF(h, s, std::max(0.0f, v - 0.08f), a);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const double ratio = devicePixelRatioF();
    // The capsule and label are drawn into a layer first, so that the accent
    // edge can follow their outline on light grounds.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before drawing.
    layer.fill(Qt::transparent);
    // Lets the painter work in widget units: a 100 by 28 button at ratio 2 has a 200 by 56 pixel
    // layer.
    layer.setDevicePixelRatio(ratio);
    {
        // The inner scope ends this painter before the layer is read below.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(style::capsule(QRectF(rect())), capsuleFill(isDown()));
        paintLabel(p, labelInk());
    }
    QPainter painter(this);
    if (isEnabled()) {
        style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, true);
        return;
    }
    // Disabled, the button and its edge fade as one picture, so the edge's
    // shadow under the capsule never shows through it.
    QImage whole(layer.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    whole.setDevicePixelRatio(ratio);
    {
        QPainter p(&whole);
        style::paintAccentEdge(p, layer, QPointF(0, 0), theme, true);
    }
    painter.setOpacity(kDisabledOpacity);
    painter.drawImage(QPointF(0, 0), whole);
}

SecondaryButton::SecondaryButton(const QString& text, QWidget* parent)
    : TextButton(text, style::Typography::body(), 14, parent) {}

double SecondaryButton::fillFactor(bool pressed, bool hovering) {
    // Pressed takes precedence over hovering.
    return pressed ? 1.0 : hovering ? 0.9 : 0.7;
}

void SecondaryButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity acts on each drawing call separately here, so fill, hairline and label fade one by
    // one rather than as one picture.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const QPainterPath shape = style::capsule(QRectF(rect()));
    painter.fillPath(shape, withOpacity(theme.controlFill(), fillFactor(isDown(), isHovering())));
    style::strokeInside(painter, shape, theme.hairline(), 1);
    paintLabel(painter, theme.primaryInk());
}

}  // namespace palomir::design
