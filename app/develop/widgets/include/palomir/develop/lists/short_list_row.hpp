#pragma once

// What the rows of the tools' short lists (masks, spots) share: their
// metrics, the kind's symbol and the label they paint, and the scrolling
// column that holds them. GUI thread.

#include <QRectF>
#include <QString>

#include "palomir/style/theme.hpp"

class QPainter;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace palomir::develop {

class SymbolButton;

namespace short_row {
// The row's box inside the list's edges, and its content inside the box.
inline constexpr double kOuterInset = 6;
inline constexpr double kInnerInset = 8;
// The kind's symbol sits centred in a square frame at the leading edge.
inline constexpr double kSymbolFrame = 18;
inline constexpr double kSymbolPoints = 11;
inline constexpr double kSpacing = 8;
inline constexpr double kEyePoints = 10;
}  // namespace short_row

// The row's box in a row widget's rectangle, and the content inside that box.
QRectF shortRowBox(const QRect& rect);
QRectF shortRowInner(const QRectF& box);
// Where the label starts: past the symbol's frame.
double shortRowLabelLeft(const QRectF& inner);

// The eye that shows or hides the row's thing, in the secondary ink.
SymbolButton* makeShortRowEye(const QString& tip, QWidget* parent);
QString shortRowEyeSymbol(bool enabled);

// Paints the selection mark when `selected`, the kind's `symbol` and the
// `label` on one line, elided before `labelRight`. Labels are data: plain text.
void paintShortRow(QPainter& painter, const QRectF& box, const QString& symbol,
                   const QString& label, double labelRight, bool selected,
                   const style::Theme& theme, double ratio);

// The list's scrolling column inside `box`: the rows go in `column` before
// its closing stretch. The scroll area and the rows' holder let the card
// behind them show through.
struct ShortRowColumn {
    QScrollArea* scroll = nullptr;
    QWidget* holder = nullptr;
    QVBoxLayout* column = nullptr;
};
ShortRowColumn makeShortRowColumn(QWidget* box);

}  // namespace palomir::develop
