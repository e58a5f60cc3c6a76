#include "palomir/design/labels.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/style/view_context.hpp"

namespace palomir::design {

void ContextFollower::handle(QWidget* widget, const QEvent* event,
                             const std::function<void()>& changed) {
    // A widget built before its ancestors joined a window (a sizeHint polishes
    // it early) finds its context again when it is shown.
    const QEvent::Type type = event->type();
    if (type != QEvent::ParentChange && type != QEvent::Polish && type != QEvent::Show) return;
    QObject::disconnect(connection_);
    if (style::ViewContext* context = style::ViewContext::of(widget)) {
        connection_ =
            QObject::connect(context, &style::ViewContext::changed, widget, [widget, changed] {
                if (changed) changed();
                widget->update();
            });
    }
    if (changed) changed();
}

TextLabel::TextLabel(const QString& text, const QFont& font, InkRole ink, bool wraps,
                     QWidget* parent)
    : QLabel(parent), ink_(std::move(ink)) {
    // Names, paths and messages from outside must never be read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wraps);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    applyInk();
}

bool TextLabel::event(QEvent* event) {
    follower_.handle(this, event, [this] { applyInk(); });
    return QLabel::event(event);
}

void TextLabel::applyInk() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink_(style::ViewContext::themeOf(this)));
    setPalette(palette);
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, InkRole ink, QWidget* parent,
                         Qt::TextElideMode mode)
    : QWidget(parent), text_(text), ink_(std::move(ink)), mode_(mode) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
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
    return QFontMetricsF(font()).elidedText(text_, mode_, width());
}

bool ElidedLabel::event(QEvent* event) {
    follower_.handle(this, event, nullptr);
    return QWidget::event(event);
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
    setProperty("symbol", name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolLabel::sizeHint() const {
    const int side = int(std::ceil(points_));
    return QSize(side, side);
}

bool SymbolLabel::event(QEvent* event) {
    follower_.handle(this, event, nullptr);
    return QWidget::event(event);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style::SymbolCatalog::paint(painter, name_, QRectF(0, 0, points_, points_),
                                ink_(style::ViewContext::themeOf(this)));
}

}  // namespace palomir::design
