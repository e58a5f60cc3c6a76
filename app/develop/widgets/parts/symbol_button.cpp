/*
 * A button of fixed size that shows one catalog symbol in an ink worked out from the theme. The
 * setters store their value and ask for a repaint, and paintEvent() reads the stored state,
 * painting straight to the widget or, for an accent edge, by way of an offscreen layer.
 */
#include "palomir/develop/parts/symbol_button.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

SymbolButton::SymbolButton(const QString& symbolName, double points, design::InkRole ink,
                           const QString& help, QWidget* parent)
    : QAbstractButton(parent), points_(points), ink_(std::move(ink)) {
    follower_.follow(this, [this] { update(); });
    // The button takes no keyboard focus, so a click leaves it with the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(kSide, kSide);
    setSymbol(symbolName);
    setHelp(help);
}

void SymbolButton::setSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    setProperty("symbol", symbolName);
    update();
}

void SymbolButton::setInk(design::InkRole ink) {
    ink_ = std::move(ink);
    update();
}

void SymbolButton::setAccentEdge(bool on) {
    accentEdge_ = on;
    update();
}

void SymbolButton::setHelp(const QString& help) {
    setToolTip(help.toHtmlEscaped());
    // The accessible name gets the plain text; only the tool tip, which Qt may read as rich text,
    // needs escaping.
    setAccessibleName(help);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    const style::Theme theme = style::ViewContext::themeOf(this);
    // The mark is centred: 12 points in a widget 24 wide start at 6.
    const QRectF mark((width() - points_) / 2, (height() - points_) / 2, points_, points_);
    if (!accentEdge_) {
        style::SymbolCatalog::paint(painter, symbol_, mark, ink_(theme));
        return;
    }
    const double ratio = devicePixelRatioF();
    // The size is in device pixels, so a side of 24 at a ratio of 2 gives 48. Setting the ratio
    // lets mark keep its widget coordinates.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter content(&layer);
        content.setRenderHint(QPainter::Antialiasing);
        style::SymbolCatalog::paint(content, symbol_, mark, ink_(theme));
    }
    style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, true);
}

}  // namespace palomir::develop
