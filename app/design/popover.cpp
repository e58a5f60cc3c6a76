/*
 * Shows a content widget on a rounded card in a popup window beside an anchor rectangle of its
 * owner. showAt settles the size, turns the anchor into screen coordinates and lets placement
 * choose the position. Escape closes the window, and closeEvent then calls closed if it is set.
 */
#include "palomir/design/popover.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/style/view_context.hpp"

namespace palomir::design {

Popover::Popover(QWidget* content, QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), owner_(owner) {
    setObjectName("popover");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The layout makes the content a child of the popover, which from then on deletes it.
    layout->addWidget(content);
    if (auto* context = style::ViewContext::of(owner))
        setPalette(style::ViewContext::palette(context->theme()));
}

QRect Popover::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    QRect frame(QPoint(0, 0), size);
    // QRect::bottom is the last row inside the rectangle, hence the 1: an anchor at 100 with
    // height 20 has bottom 119, and the popover starts at 120 + kGap.
    frame.moveTop(anchor.bottom() + 1 + kGap);
    // Moves above the anchor only if it fits there; when neither side has room it stays below.
    if (frame.bottom() > screen.bottom() && anchor.top() - kGap - size.height() >= screen.top())
        frame.moveBottom(anchor.top() - 1 - kGap);
    const int left = anchor.x() + (anchor.width() - size.width()) / 2;
    // std::clamp needs an upper bound no smaller than the lower. A popover wider than the screen
    // is therefore aligned with the left edge.
    frame.moveLeft(std::clamp(left, screen.left(),
                              std::max(screen.left(), screen.right() + 1 - size.width())));
    return frame;
}

void Popover::showAt(const QRect& anchor) {
    // Must come before placement, which works with the final size.
    adjustSize();
    const QRect global(owner_->mapToGlobal(anchor.topLeft()), anchor.size());
    QScreen* screen = owner_->screen();
    const QRect available = screen
                                ? screen->availableGeometry()
                                : QRect(global.topLeft() - QPoint(2000, 2000), QSize(4000, 4000));
    setGeometry(placement(global, size(), available));
    show();
    setFocus();
}

void Popover::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(owner_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, theme.cardFill());
    painter.setPen(QPen(theme.hairline(), 1));
    painter.drawPath(shape);
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closed) closed();
}

}  // namespace palomir::design
