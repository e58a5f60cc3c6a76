/*
 * Small helpers for the value controls: locale lookup, percent text, colour opacity and the
 * drawing of an accent bar. The bar is first painted into a transparent image of its own and then
 * handed to the accent edge painter.
 */
#include "value_control_support.hpp"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QWidget>

#include "palomir/design/fine_steps.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design::detail {

bool optionHeldNow() { return fineStepsHeldNow(); }

QLocale localeOf(const QWidget* widget) {
    const style::ViewContext* context = style::ViewContext::of(widget);
    return context ? context->locale() : QLocale();
}

QString percentText(double fraction, const QLocale& locale) {
    double whole = std::round(fraction * 100);
    // Minus zero compares equal to 0, so the assignment drops its sign: a fraction of -0.004
    // becomes -0.4 and rounds to minus zero.
    if (whole == 0) whole = 0;  // no "−0%"
    return locale.toString(whole, 'f', 0) + locale.percent();
}

QColor withOpacity(QColor color, double k) {
    // Scales the alpha the colour already has: 0.5 with a `k` of 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

double ratioOf(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

void paintAccentBar(QPainter& painter, const QRectF& bar, double margin, double ratio,
                    const style::Theme& theme) {
    const QRectF area = bar.adjusted(-margin, -margin, margin, margin);
    // toSize() rounds to the nearest pixel, so the extra one covers a fraction rounded away: 10.4
    // becomes 10, then 11.
    QImage layer((area.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        // The inner scope ends this painter before the layer is used as a source.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(style::capsule(bar.translated(-area.topLeft())), style::Theme::accent());
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
}

}  // namespace palomir::design::detail
