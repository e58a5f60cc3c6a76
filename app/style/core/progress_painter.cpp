/*
 * Computes and paints two capsule-shaped bars: one filled up to a known fraction, the other
 * crossed by slanted stripes that move with a phase. The geometry is kept in plain functions apart
 * from the painting.
 */
#include "palomir/style/progress_painter.hpp"

#include <QImage>
#include <QPaintDevice>
#include <QPainterPath>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"

namespace palomir::style {

// The negated comparisons also catch NaN, which gives 0 like a negative value or a zero total. 30
// of 40 gives 0.75, and 50 of 40 is held to 1.
double progressFraction(double done, double total) {
    if (!(total > 0)) return 0;
    const double fraction = done / total;
    if (!(fraction >= 0)) return 0;
    return std::min(fraction, 1.0);
}

// At least 4 wide, even at fraction 0: 1% of 200 would be 2 and becomes 4.
double progressFillWidth(double width, double fraction) { return std::max(width * fraction, 4.0); }

double pendingPhase(std::optional<double> referenceSeconds) {
    return referenceSeconds ? std::fmod(*referenceSeconds, 1.0) : 0.0;
}

// Stripes are 5 wide, repeat every 10 and lean right by h. Phase 1 looks the same as phase 0, so
// the motion loops without a jump. The first starts far enough left to cover the edge: h = 6 and
// phase 0.5 give x = -11, -1, 9 and so on.
std::vector<QPolygonF> pendingStripes(double w, double h, double phase) {
    std::vector<QPolygonF> stripes;
    for (double x = -10 - h + 10 * phase; x < w; x += 10)
        stripes.push_back(QPolygonF{
            {QPointF(x, h), QPointF(x + h, 0), QPointF(x + h + 5, 0), QPointF(x + 5, h)}});
    return stripes;
}

void ProgressPainter::paintProgressBar(QPainter& painter, const QRectF& rect, double fraction,
                                       const Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(rect), theme.trackFill());
    const QRectF fill(rect.left(), rect.top(), progressFillWidth(rect.width(), fraction),
                      rect.height());
    // The fill goes through the accent edge: drawn into its own image first.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional last pixel is not cut off: 50.4 at ratio 2 needs 101 pixels.
    QImage content(
        QSize(int(std::ceil(fill.width() * ratio)), int(std::ceil(fill.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    {
        QPainter p(&content);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.fillPath(capsule(QRectF(QPointF(0, 0), fill.size())), rimAccent());
    }
    // Set only after painting, since the painter above was already scaled by hand and would
    // otherwise scale twice.
    content.setDevicePixelRatio(ratio);
    paintAccentEdge(painter, content, fill.topLeft(), theme, true);
    painter.restore();
}

void ProgressPainter::paintPendingBar(QPainter& painter, const QRectF& rect, double phase,
                                      const Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(capsule(rect), Qt::IntersectClip);
    painter.fillRect(rect, theme.trackFill());
    QPainterPath stripes;
    for (const QPolygonF& stripe : pendingStripes(rect.width(), rect.height(), phase))
        stripes.addPolygon(stripe.translated(rect.topLeft()));
    stripes.setFillRule(Qt::WindingFill);
    painter.fillPath(stripes, rimAccent());
    painter.restore();
}

}  // namespace palomir::style
