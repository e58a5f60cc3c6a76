/*
 * Paints one mark of the time axis: a number centred below the axis and, if the mark has a label,
 * a thin vertical divider with the label beside it at the slot's left edge. Heights are taken from
 * the layout's base and ceiling, and the painter's state is restored at the end.
 */
#include "palomir/library/timeline_marks.hpp"

#include <QFontMetricsF>

#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {
namespace {

// Scales the alpha the colour already has instead of replacing it: 0.8 at opacity 0.5 becomes 0.4.
QColor at(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

}  // namespace

QFont timelineNumberFont() { return style::Typography::numeric(); }

QFont timelineLabelFont() {
    QFont font = style::Typography::font(10.5, QFont::DemiBold, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

void paintTimelineMark(QPainter& painter, const style::Theme& theme, const TimelineMark& mark,
                       const TimelineLayout& layout, const QLocale& locale) {
    if (mark.opacity <= 0) return;
    painter.save();
    painter.setOpacity(painter.opacity() * mark.opacity);
    const QColor ink = theme.backdropInk();

    // The number, at its natural size, centred under the axis.
    const QString number = mark.number();
    const QFont numberFont = timelineNumberFont();
    // Measured for the painter's own device, so that the width matches the text as drawn there.
    const QFontMetricsF numbers(numberFont, painter.device());
    const double numberWidth = numbers.horizontalAdvance(number);
    painter.setFont(numberFont);
    painter.setPen(at(ink, 0.55));
    // drawText takes the baseline, so the line's box is centred 18 below the base first: with
    // height 16 and ascent 12 the baseline falls at base + 22.
    painter.drawText(QPointF(mark.x - numberWidth / 2,
                             layout.base + 18 - numbers.height() / 2 + numbers.ascent()),
                     number);

    if (const std::optional<QString> label = mark.label(locale)) {
        // The mark's x is the middle of its slot, so half a slot to the left is the boundary: x =
        // 600 with a slot of 100 gives 550.
        const double left = mark.x - mark.slot / 2;
        const double top = layout.ceiling - 26;
        painter.fillRect(QRectF(left - 0.5, top, 1, layout.base + 30 - top), at(ink, 0.12));
        const QFont labelFont = timelineLabelFont();
        const QFontMetricsF labels(labelFont, painter.device());
        painter.setFont(labelFont);
        painter.setPen(at(ink, 0.8));
        // Padded 7 on its leading side in a 200-wide frame; no wrapping.
        const QRectF frame(left + 7, layout.ceiling - 34 - labels.height() / 2, 200 - 7,
                           labels.height());
        painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *label);
    }
    painter.restore();
}

}  // namespace palomir::library
