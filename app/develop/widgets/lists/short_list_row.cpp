/*
 * Lays out and paints one row of a short list, and builds the scrolling column for such rows. The
 * geometry is nested: shortRowBox() insets the row's rectangle, shortRowInner() insets that box,
 * and shortRowLabelLeft() finds where the text starts inside it.
 */
#include "palomir/develop/lists/short_list_row.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/develop/lists/row_selection.hpp"
#include "palomir/develop/lists/see_through_scroll.hpp"
#include "palomir/develop/parts/symbol_button.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

QRectF shortRowBox(const QRect& rect) {
    // The 1 above and below leaves a gap of 2 between the selection boxes of adjoining rows.
    return QRectF(rect).adjusted(short_row::kOuterInset, 1, -short_row::kOuterInset, -1);
}

QRectF shortRowInner(const QRectF& box) {
    return box.adjusted(short_row::kInnerInset, 0, -short_row::kInnerInset, 0);
}

double shortRowLabelLeft(const QRectF& inner) {
    return inner.left() + short_row::kSymbolFrame + short_row::kSpacing;
}

SymbolButton* makeShortRowEye(const QString& tip, QWidget* parent) {
    // The button starts with the open eye whatever the state; shortRowEyeSymbol() names the symbol
    // for a given state.
    return new SymbolButton(
        style::symbol("eye"), short_row::kEyePoints,
        [](const style::Theme& theme) { return theme.secondaryInk(); }, tip, parent);
}

QString shortRowEyeSymbol(bool enabled) {
    return enabled ? style::symbol("eye") : style::symbol("eye.slash");
}

void paintShortRow(QPainter& painter, const QRectF& box, const QString& symbol,
                   const QString& label, double labelRight, bool selected,
                   const style::Theme& theme, double ratio) {
    // Painted first, so that symbol and label lie on top of it.
    if (selected) paintRowSelection(painter, box, theme, ratio);
    const QRectF inner = shortRowInner(box);
    // Centred in its frame: a symbol of 12 in a frame of 16 would start 2 in. The label starts
    // from the frame, so it does not move with the symbol's size.
    const QRectF symbolBox(inner.left() + (short_row::kSymbolFrame - short_row::kSymbolPoints) / 2,
                           inner.center().y() - short_row::kSymbolPoints / 2,
                           short_row::kSymbolPoints, short_row::kSymbolPoints);
    style::SymbolCatalog::paint(painter, symbol, symbolBox, theme.ink());
    const double left = shortRowLabelLeft(inner);
    // labelRight is an x position, not a width. With the label starting at 40 and labelRight at
    // 30, the width becomes 0 instead of -10.
    const QRectF labelBox(left, box.top(), std::max(0.0, labelRight - left), box.height());
    painter.setFont(style::Typography::body());
    painter.setPen(selected ? theme.primaryInk() : theme.ink());
    const QFontMetricsF metrics(style::Typography::body());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(label, Qt::ElideRight, labelBox.width()));
}

ShortRowColumn makeShortRowColumn(QWidget* box) {
    auto* outer = new QVBoxLayout(box);
    // The bottom margin lies outside the scroll area, so it stays in place while the rows scroll.
    outer->setContentsMargins(0, 0, 0, 8);
    outer->setSpacing(0);
    const SeeThroughScroll made = makeSeeThroughScroll(box, Qt::ScrollBarAsNeeded);
    outer->addWidget(made.scroll);
    return {made.scroll, made.content, made.column};
}

}  // namespace palomir::develop
