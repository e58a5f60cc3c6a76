/*
 * Draws text and symbols in colours taken from the theme of the window's ViewContext and keeps
 * them current. A follower filters its widget's events, finds the context again when the widget is
 * reparented, polished or shown, and turns each change signal into a repaint. Widgets that ask
 * their ink function for a colour while painting need nothing more. The wrapping label is painted
 * by QLabel from its palette, so it also gives the follower a callback that writes the new ink
 * there.
 */
#include "palomir/design/labels.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/style/view_context.hpp"

namespace palomir::design {

// The connection belongs to the widget, whose base parts are still being torn down after this
// member is gone; cutting it here keeps a late change from running the callback.
ContextFollower::~ContextFollower() { QObject::disconnect(connection_); }

void ContextFollower::follow(QWidget* widget, std::function<void()> changed) {
    widget_ = widget;
    changed_ = std::move(changed);
    widget->installEventFilter(this);
}

bool ContextFollower::eventFilter(QObject* watched, QEvent* event) {
    // A widget built before its ancestors joined a window (a sizeHint polishes
    // it early) finds its context again when it is shown.
    const QEvent::Type type = event->type();
    if (watched != widget_ ||
        (type != QEvent::ParentChange && type != QEvent::Polish && type != QEvent::Show))
        return false;
    // Cut the old link first, or each further show would add another connection and run the
    // callback several times per change.
    QObject::disconnect(connection_);
    QWidget* widget = widget_;
    if (style::ViewContext* context = style::ViewContext::of(widget)) {
        connection_ = QObject::connect(context, &style::ViewContext::changed, widget,
                                       [widget, changed = changed_] {
                                           if (changed) changed();
                                           widget->update();
                                       });
    }
    // Runs even when no context was found, so the colour is worked out anew after every one of
    // these events.
    if (changed_) changed_();
    return false;
}

TextLabel::TextLabel(const QString& text, const QFont& font, InkRole ink, bool wraps,
                     QWidget* parent)
    : QLabel(parent), ink_(std::move(ink)) {
    follower_.follow(this, [this] { applyInk(); });
    // Names, paths and messages from outside must never be read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wraps);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    applyInk();
}

void TextLabel::applyInk() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink_(style::ViewContext::themeOf(this)));
    setPalette(palette);
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, InkRole ink, QWidget* parent,
                         Qt::TextElideMode mode)
    : QWidget(parent), text_(text), ink_(std::move(ink)), mode_(mode) {
    follower_.follow(this);
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounding up keeps the whole text: an advance of 41.2 asks for 42, where 41 would already
    // elide it.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text_))),
                 int(std::ceil(metrics.height())));
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis alone; the rest of the line gives way.
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(QChar(0x2026)))),
                 int(std::ceil(metrics.height())));
}

QString ElidedLabel::shownText() const {
    // Shortened afresh for the current width; text_ stays whole, so widening the label brings the
    // hidden part back.
    return QFontMetricsF(font()).elidedText(text_, mode_, width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(ink_(style::ViewContext::themeOf(this)));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace palomir::design

#include "palomir/style/symbol_catalog.hpp"

namespace palomir::design {

SymbolLabel::SymbolLabel(const QString& name, double points, InkRole ink, QWidget* parent)
    : QWidget(parent), name_(name), points_(points), ink_(std::move(ink)) {
    follower_.follow(this);
    setProperty("symbol", name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolLabel::sizeHint() const {
    // A 13.5 point symbol takes a 14 by 14 widget, while painting keeps to 13.5 from the top left
    // corner.
    const int side = int(std::ceil(points_));
    return QSize(side, side);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style::SymbolCatalog::paint(painter, name_, QRectF(0, 0, points_, points_),
                                ink_(style::ViewContext::themeOf(this)));
}

}  // namespace palomir::design
