/*
 * Paints a section title on one line, elided at the right when it is too wide, with its ink taken
 * from the current theme at each paint.
 */
#include "palomir/develop/parts/section_title.hpp"

#include <QPainter>
#include <cmath>
#include <utility>

#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

SectionTitle::SectionTitle(const QString& text, design::InkRole ink, QWidget* parent)
    : QWidget(parent), text_(text), ink_(std::move(ink)) {
    follower_.follow(this, [this] { update(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SectionTitle::sizeHint() const {
    // Measuring needs no colour, so an empty one will do. The text goes through apply() as it does
    // when painted, since that may change its width. A width of 40.3 gives 41 + 2 = 43.
    const style::TextStyle label = style::sectionLabel(QColor());
    const QFontMetricsF metrics(label.font);
    return {int(std::ceil(metrics.horizontalAdvance(label.apply(text_)))) + 2,
            int(std::ceil(metrics.height()))};
}

void SectionTitle::paintEvent(QPaintEvent*) {
    const style::TextStyle label = style::sectionLabel(ink_(style::ViewContext::themeOf(this)));
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(label.font);
    painter.setPen(label.color);
    const QFontMetricsF metrics(label.font);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(label.apply(text_), Qt::ElideRight, width()));
}

}  // namespace palomir::develop
