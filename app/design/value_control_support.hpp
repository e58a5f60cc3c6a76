#pragma once

// What the value controls share: the live Alt key, the view's locale, the
// percent text of accessibility values and drawing with the accent edge.
// GUI thread.

#include <QColor>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"

class QWidget;

namespace palomir::design::detail {

// Whether Alt is held at this moment, as the platform reports it now (not
// as the last event carried it).
bool optionHeldNow();

// The locale of the widget's view context, or the default locale.
QLocale localeOf(const QWidget* widget);

// A fraction as a whole percentage in `locale` ("25%", "−25%" with the
// locale's own signs and percent sign).
QString percentText(double fraction, const QLocale& locale);

QColor withOpacity(QColor color, double k);

// The painter's device pixel ratio.
double ratioOf(const QPainter& painter);

// Draws `draw` (in the painter's coordinates) with the accent edge switched
// `on`. The edge only shows on a light mark ground, where the content goes
// through a layer covering `area` (in the painter's coordinates, which may
// only be translated); elsewhere it is drawn straight.
template <typename Draw>
void paintWithAccentEdge(QPainter& painter, const QRectF& area, const style::Theme& theme, bool on,
                         Draw draw) {
    if (!on || !theme.marksOnLightGround()) {
        draw(painter);
        return;
    }
    const double ratio = ratioOf(painter);
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        draw(p);
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
}

}  // namespace palomir::design::detail
