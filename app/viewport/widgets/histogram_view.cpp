/*
 * Turns one stored histogram into a drawing, tooltip texts and an accessibility value. The setters
 * drop equal values and otherwise schedule a repaint; paintEvent then passes the stored state and
 * the current theme to the static paint, which composes the graph in an image layer and lays the
 * clipping triangles over it. One threshold and one text function serve triangles, tooltips and
 * accessibility, so they agree on what counts as clipped. Theme and locale are read from the
 * ViewContext at the time of use, so a change there needs only the repaint that follow() connects.
 */
#include "palomir/viewport/histogram_view.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::viewport {
namespace {

using style::Ground;
using style::HistogramData;
using style::Theme;

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 with
// opacity 0.4 ends at 0.2. Theme inks that are translucent therefore stay proportionally so.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

const QColor kUnreachableRed(224, 71, 60);

struct ChannelColors {
    QColor red, green, blue;
};

// The day set is lighter because it is multiplied, which darkens where channels overlap; the night
// set is screened, which brightens there. A change of blend mode in paint needs a matching change
// here.
ChannelColors channelColors(const Theme& theme) {
    if (theme.ground() == Ground::day) return {{230, 106, 94}, {108, 192, 138}, {108, 152, 230}};
    return {{224, 71, 60}, {63, 184, 107}, {61, 123, 224}};
}

// The flat cap ends the line exactly at top and bottom; a square cap would add half a pen width at
// both ends.
void verticalLine(QPainter& painter, double x, double top, double bottom, const QColor& color) {
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, top), QPointF(x, bottom));
}

constexpr double kTriangle = 7;
constexpr double kTriangleInset = 4;

// The comparison is strict, so exactly 0.001 (0.1 %) still counts as not clipped, and so does NaN.
bool clipped(double fraction) { return fraction > 0.001; }

// Gives the painted box, in points from the view's top left. In a view 200 wide the shadow box
// starts at x = 4 and the highlight box at 200 - 4 - 7 = 189. Painting and tooltip hit testing
// both use it, so they move together.
QRectF triangleBox(QSizeF size, bool highlights) {
    const double x = highlights ? size.width() - kTriangleInset - kTriangle : kTriangleInset;
    return QRectF(x, kTriangleInset, kTriangle, kTriangle);
}

// The clipping indicator: a right triangle with its right angle in the outer
// top corner, accent yellow with the accent edge when clipped, grey otherwise.
void paintTriangle(QPainter& painter, QSizeF size, bool highlights, double fraction,
                   const Theme& theme) {
    const QRectF box = triangleBox(size, highlights);
    QPolygonF shape;
    if (highlights)
        shape << QPointF(0, 0) << QPointF(kTriangle, 0) << QPointF(kTriangle, kTriangle);
    else
        shape << QPointF(0, 0) << QPointF(kTriangle, 0) << QPointF(0, kTriangle);
    const bool on = clipped(fraction);
    // Drawn into its own layer, with room for the edge's shadow.
    const double pad = 2;
    // The layer is sized in device pixels and tagged with the ratio, so drawing stays in points
    // yet is sharp: 7 + 2 * 2 = 11 points become 22 pixels at ratio 2. A painter without a device
    // counts as ratio 1.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage content((QSizeF(kTriangle + 2 * pad, kTriangle + 2 * pad) * ratio).toSize(),
                   QImage::Format_ARGB32_Premultiplied);
    content.setDevicePixelRatio(ratio);
    content.fill(Qt::transparent);
    {
        QPainter p(&content);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(pad, pad);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? Theme::accent() : withOpacity(theme.secondaryInk(), 0.5));
        p.drawPolygon(shape);
    }
    // The shape sits pad points inside its layer, so the layer's origin moves back by the same
    // amount and the triangle lands exactly on its box.
    style::paintAccentEdge(painter, content, box.topLeft() - QPointF(pad, pad), theme, on);
}

// One element for the whole histogram: its label and the two clipping texts.
class HistogramAccessible : public QAccessibleWidget {
  public:
    explicit HistogramAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        // If the cast yields no view, the base class answers every request, so the view is never
        // reached through a null pointer.
        auto* view = qobject_cast<HistogramView*>(widget());
        if (!view) return QAccessibleWidget::text(t);
        if (t == QAccessible::Name)
            return client::Strings::launch().text(style::styleText("designSystem.histogram.label"));
        if (t == QAccessible::Value) return view->accessibleValueText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// Qt offers the factory class names as the meta-object reports them, namespace included, so the
// key must follow any rename of the class. Returning null lets Qt go on to other factories. The
// interface returned is owned by Qt's accessibility cache.
QAccessibleInterface* histogramFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("palomir::viewport::HistogramView") && object &&
        object->isWidgetType())
        return new HistogramAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    // The function-local static runs the installation once, when the first view is built, however
    // many views follow.
    static const bool installed = [] {
        QAccessible::installFactory(histogramFactory);
        return true;
    }();
    (void)installed;
    follow();
}

QString HistogramView::accessibleValueText() const { return accessibleValue(histogram_, locale()); }

void HistogramView::setHistogram(HistogramData histogram) {
    if (histogram == histogram_) return;
    histogram_ = std::move(histogram);
    update();
}

void HistogramView::setScreenPeak(std::optional<double> screenPeak) {
    if (screenPeak == screenPeak_) return;
    screenPeak_ = screenPeak;
    update();
}

// The fraction is a share of 1 and is scaled to a percentage here: 0.0234 gives 2.3 followed by
// the locale's percent sign. Just above the threshold, 0.0011 gives 0.1, so a clipped text does
// not show 0.0.
QString HistogramView::clippingText(double fraction, const QLocale& locale) {
    const auto& strings = client::Strings::launch();
    if (!clipped(fraction))
        return strings.text(style::styleText("designSystem.histogram.noClipping"));
    const QString percent = locale.toString(fraction * 100, 'f', 1) + locale.percent();
    return strings.format(style::styleText("designSystem.histogram.clipped %@"), {percent});
}

// Shadows fill the first placeholder and highlights the second; a translated format has to keep to
// that order of arguments.
QString HistogramView::accessibleValue(const HistogramData& histogram, const QLocale& locale) {
    return client::Strings::launch().format(style::styleText("designSystem.histogram.value %@ %@"),
                                            {clippingText(histogram.shadowClipping, locale),
                                             clippingText(histogram.highlightClipping, locale)});
}

void HistogramView::paint(QPainter& painter, QSizeF size, const HistogramData& h,
                          std::optional<double> screenPeak, const Theme& theme) {
    const double w = size.width();
    const double ht = size.height();
    const bool day = theme.ground() == Ground::day;
    // Reference white splits the width: the standard range lies left of x0, the high range right
    // of it. The quarter grid divides only the part up to x0, so its lines keep their meaning when
    // the high range takes up space.
    const double x0 = w * h.referenceWhite;
    const bool hdr = h.hdrStops > 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The canvas is a layer of its own, so the blend modes mix the channels
    // with each other and the grid, not with whatever lies behind the view.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        if (hdr) {
            // The two points are opposite corners, not an origin and a size, so the fill runs from
            // x0 to the right edge.
            p.fillRect(QRectF(QPointF(x0, 0), QPointF(w, ht)),
                       withOpacity(theme.primaryInk(), day ? 0.06 : 0.05));
            if (screenPeak) {
                std::optional<double> xp;
                // Written as a negated comparison so that NaN also lands here: such a peak, like
                // one of 1 or less, marks the whole region above reference white as unreachable.
                if (!(*screenPeak > 1)) {
                    xp = x0;
                } else {
                    // Stops are powers of two, so the peak's log2 is its number of stops above
                    // white, spread evenly over the high region. With referenceWhite 0.75,
                    // hdrStops 2 and a peak of 2 the result is 0.75 + 0.25 * 1 / 2 = 0.875, or x =
                    // 350 in a width of 400. The division relies on the hdr check above, which
                    // rules out zero stops.
                    const double position = h.referenceWhite + (1 - h.referenceWhite) *
                                                                   std::log2(*screenPeak) /
                                                                   h.hdrStops;
                    // A peak at or beyond the histogram's last stop leaves xp empty, and nothing
                    // is marked.
                    if (position < 1) xp = w * position;
                }
                if (xp && *xp < w) {
                    p.fillRect(QRectF(QPointF(*xp, 0), QPointF(w, ht)),
                               withOpacity(kUnreachableRed, day ? 0.12 : 0.16));
                    verticalLine(p, *xp, 0, ht, withOpacity(kUnreachableRed, 0.55));
                }
            }
        }
        for (const double f : {0.25, 0.5, 0.75}) verticalLine(p, x0 * f, 0, ht, theme.hairline());
        if (hdr) {
            verticalLine(p, x0, 0, ht, theme.strongHairline());
            // An infinite count has no ticks to draw; nor has a count too large
            // to convert to an integer.
            if (std::isfinite(h.hdrStops) && h.hdrStops < 1e6) {
                const long k = std::lround(h.hdrStops);
                // Ticks stand only between stops, since both ends already have an edge: three
                // stops give two ticks, at one and two thirds of the high region. One stop gives
                // none.
                for (long i = 1; i < k; ++i)
                    verticalLine(p, x0 + (w - x0) * static_cast<double>(i) / static_cast<double>(k),
                                 ht - 5, ht, theme.strongHairline());
            }
        }
        p.setPen(Qt::NoPen);
        // The blend mode applies to the three channel fills alone. It is set after the tints and
        // grid, which the channels must mix with, and reset before the luminance line and labels,
        // which would otherwise be blended into the colours.
        p.setCompositionMode(day ? QPainter::CompositionMode_Multiply
                                 : QPainter::CompositionMode_Screen);
        const ChannelColors colors = channelColors(theme);
        const double fill = day ? 0.45 : 0.55;
        p.fillPath(style::histogramPath(h.red, size, true), withOpacity(colors.red, fill));
        p.fillPath(style::histogramPath(h.green, size, true), withOpacity(colors.green, fill));
        p.fillPath(style::histogramPath(h.blue, size, true), withOpacity(colors.blue, fill));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.strokePath(style::histogramPath(h.luma, size, false),
                     QPen(withOpacity(theme.primaryInk(), 0.55), 0.75, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
        if (hdr) {
            QFont font = style::Typography::font(8, QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            p.setFont(font);
            p.setPen(theme.secondaryInk());
            const QFontMetricsF metrics(font);
            const QString sdr = QStringLiteral("SDR");
            const QString hdrText = QStringLiteral("HDR");
            const double lineHeight = metrics.height();
            // Each label's box is as wide as its text and starts or ends 4 points from x0, so the
            // two flank the reference white line.
            p.drawText(QRectF(x0 - 4 - metrics.horizontalAdvance(sdr), 3,
                              metrics.horizontalAdvance(sdr), lineHeight),
                       Qt::AlignRight | Qt::AlignTop, sdr);
            p.drawText(QRectF(x0 + 4, 3, metrics.horizontalAdvance(hdrText), lineHeight),
                       Qt::AlignLeft | Qt::AlignTop, hdrText);
        }
    }
    // The inner painter has ended with its scope by now, so the layer is complete before it is
    // read. The triangles follow on the outer painter and so stay on top of the graph.
    painter.drawImage(QRectF(QPointF(0, 0), size), layer);
    paintTriangle(painter, size, false, h.shadowClipping, theme);
    paintTriangle(painter, size, true, h.highlightClipping, theme);
    painter.restore();
}

bool HistogramView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Polish:
            follow();
            break;
        case QEvent::ToolTip: {
            const QPoint at = static_cast<QHelpEvent*>(event)->pos();
            const QSizeF s(size());
            // The triangles' boxes with their insets.
            const QRectF shadows = triangleBox(s, false).adjusted(-4, -4, 4, 4);
            const QRectF highlights = triangleBox(s, true).adjusted(-4, -4, 4, 4);
            QString text;
            if (shadows.contains(at))
                text = clippingText(histogram_.shadowClipping, locale());
            else if (highlights.contains(at))
                text = clippingText(histogram_.highlightClipping, locale());
            else if (histogram_.hdrStops > 0)
                text =
                    client::Strings::launch().text(style::styleText("designSystem.histogram.hdr"));
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   text.toHtmlEscaped(), this);
            // The tooltip event ends here and does not reach QWidget; the other cases break and go
            // on to the base class.
            return true;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QSizeF(size()), histogram_, screenPeak_, style::ViewContext::themeOf(this));
}

// Drops the old connection before making a new one, so repeated calls do not stack up repaints and
// a former context no longer reaches this view. Without a context the view still repaints.
void HistogramView::follow() {
    disconnect(following_);
    if (style::ViewContext* context = style::ViewContext::of(this))
        following_ =
            connect(context, &style::ViewContext::changed, this, qOverload<>(&QWidget::update));
    update();
}

// Hides QWidget::locale(), which is not virtual: calls within this class get the context's locale,
// while a call through a QWidget pointer gets the widget's own. Without a context the default
// QLocale applies.
QLocale HistogramView::locale() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context ? context->locale() : QLocale();
}

}  // namespace palomir::viewport
