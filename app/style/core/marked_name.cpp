#include "palomir/style/marked_name.hpp"

#include <QFontMetricsF>
#include <algorithm>

#include "palomir/style/typography.hpp"

namespace palomir::style {
namespace {

QSizeF textSize(const TextStyle& style) {
    const QFontMetricsF metrics(style.font);
    return {metrics.horizontalAdvance(style.apply(MarkedNamePainter::name())), metrics.height()};
}

}  // namespace

QSizeF MarkedNamePainter::size(double scale, const std::optional<MarkPicture>& picture) {
    const QSizeF text = textSize(nameStyle(Qt::black, scale));
    // The mark is drawn outside the layout (it may reach before the leading
    // edge), so only its inset counts; its height keeps the text centred on it.
    return {MarkBefore::inset(scale, picture) + text.width(), text.height()};
}

void MarkedNamePainter::paint(QPainter& painter, QPointF origin, double scale, const Theme& theme,
                              const std::optional<MarkPicture>& picture) {
    const TextStyle style = nameStyle(theme.primaryInk(), scale);
    const QSizeF whole = size(scale, picture);
    const double centerY = origin.y() + whole.height() / 2;
    MarkBefore::paint(painter, origin.x(), centerY, scale, theme, picture);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(style.font);
    painter.setPen(style.color);
    const QRectF textRect(origin.x() + MarkBefore::inset(scale, picture), origin.y(),
                          whole.width() - MarkBefore::inset(scale, picture), whole.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     style.apply(name()));
    painter.restore();
}

}  // namespace palomir::style
