/*
 * Paints a square icon button whose glyph comes from a callback, with a plate behind it when on or
 * hovered and a short accent bar when on. Clicks from the pointer and from accessibility both
 * arrive through QAbstractButton's clicked signal, which runs action_. A click does not change
 * isOn_; the owner does that through setOn().
 */
#include "palomir/design/icon_button.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {

// A press button whose help is its name and whose on state is the selected state.
class IconButtonAccessible : public QAccessibleWidget {
  public:
    explicit IconButtonAccessible(IconButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    IconButton* button() const { return static_cast<IconButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return button()->help();
        return QAccessibleWidget::text(t);
    }
    // Both flags follow isOn(), so a button that is off is announced as a plain button.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = button()->isOn();
        state.selectable = button()->isOn();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // click() takes the same route as a pointer press and does nothing on a disabled button.
    void doAction(const QString& name) override {
        if (name == pressAction()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

// Wraps the symbol in a glyph callback and delegates to the constructor below. The name is
// captured by value because the callback outlives this call.
IconButton::IconButton(const QString& symbolName, const QString& help, bool isOn, double size,
                       Action action, QWidget* parent)
    : IconButton(
          help, isOn, size, std::move(action),
          [symbolName](QPainter& painter, const QRectF& frame, const QColor& ink) {
              style::SymbolCatalog::paint(painter, symbolName, frame, ink);
          },
          parent) {
    setProperty("symbol", symbolName);
}

IconButton::IconButton(const QString& help, bool isOn, double size, Action action, Glyph glyph,
                       QWidget* parent)
    : QAbstractButton(parent),
      help_(help),
      isOn_(isOn),
      size_(size),
      action_(std::move(action)),
      glyph_(std::move(glyph)) {
    follower_.follow(this);
    setUp();
}

void IconButton::setUp() {
    installAccessibleFactory<IconButton, IconButtonAccessible>();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // Needs size_, which the initialiser list has set by now.
    setFixedSize(sizeHint());
    // Tooltips are rich text when they look like markup; the help is shown as written.
    setToolTip(help_.toHtmlEscaped());
    setAccessibleName(help_);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// Does not run action_, so the owner can call it from inside the action without a loop. An
// unchanged state returns early and sends no accessibility event.
void IconButton::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    update();
    QAccessible::State changed;
    // Marks which flag changed, not its new value; listeners read that from state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize IconButton::sizeHint() const {
    // Rounded up to whole pixels: a size of 27.5 gives a widget of 28, while painting still uses
    // 27.5.
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

// Centred across, with its lower edge 3 above the bottom: for size 28 it starts at (9, 23) and is
// 10 by 2.
QRectF IconButton::onBarRect() const { return QRectF(size_ / 2 - 5, size_ - 3 - 2, 10, 2); }

void IconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (!hovering_) {
        hovering_ = true;
        update();
    }
}

void IconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (hovering_) {
        hovering_ = false;
        update();
    }
}

void IconButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // A button hidden under the pointer could otherwise come back still lit. No update() is
    // needed, since showing it paints it again.
    hovering_ = false;
}

void IconButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    // The on state wins over hovering: the plate then has its full fill rather than 0.6 of it.
    if (isOn_ || hovering_)
        painter.fillPath(style::continuousRoundedRect(square, kPlateRadius),
                         isOn_ ? theme.controlFill() : withOpacity(theme.controlFill(), 0.6));
    const QColor ink = isOn_ || hovering_ ? theme.primaryInk() : theme.ink();
    const QRectF glyphFrame(square.center() - QPointF(kGlyphPoints / 2, kGlyphPoints / 2),
                            QSizeF(kGlyphPoints, kGlyphPoints));
    if (glyph_) {
        // The glyph callback may change the pen, brush or transform; restoring keeps that out of
        // the accent bar.
        painter.save();
        glyph_(painter, glyphFrame, ink);
        painter.restore();
    }
    if (isOn_) {
        // The bar goes through the accent edge, from a layer of its own.
        detail::paintAccentBar(painter, onBarRect(), 1, devicePixelRatioF(), theme);
    }
}

}  // namespace palomir::design
