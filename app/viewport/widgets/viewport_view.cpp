#include "palomir/viewport/viewport_view.hpp"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "palomir/viewport/viewport_geometry.hpp"

namespace palomir::viewport {

ViewportView::ViewportView(std::shared_ptr<ViewportPresenter> presenter, QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)) {
    Q_ASSERT(presenter_);
    // Unpainted parts stay see-through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

ViewportView::~ViewportView() { disconnect(screenObserver_); }

void ViewportView::setOnDrawableSizeChange(std::function<void(QSizeF)> handler) {
    onDrawableSizeChange_ = std::move(handler);
}
void ViewportView::setOnHeadroomChange(std::function<void(DisplayHeadroom)> handler) {
    onHeadroomChange_ = std::move(handler);
}
void ViewportView::setOnError(std::function<void(const ViewportError&)> handler) {
    onError_ = std::move(handler);
}

void ViewportView::show(std::vector<ViewportFrame> frames) {
    if (frames == displayed_) return;
    displayed_ = std::move(frames);
    render();
}

bool ViewportView::inWindow() const {
    const QWidget* top = window();
    return top->windowHandle() != nullptr && top->isVisible();
}

void ViewportView::render() {
    auto updated = presenter_->update(displayed_, QSizeF(size()));
    if (!updated.ok()) {
        onError_(updated.error());
        return;
    }
    if (!inWindow()) return;
    if (drawable_.width() < 1 || drawable_.height() < 1) return;
    // Raster presenting: the next paint draws the presenter's layers.
    update();
}

void ViewportView::updateDrawableSize() {
    if (!inWindow()) return;
    // Qt 6.4 sends no event when only the scale changes, so it is read again
    // on every resize, show, parent change and screen change.
    const QSize next = viewport::drawableSize(QSizeF(size()), devicePixelRatioF());
    if (next.width() < 1 || next.height() < 1) return;
    if (next != drawable_) {
        drawable_ = next;
        onDrawableSizeChange_(QSizeF(next));
    }
    render();
}

void ViewportView::observeScreens() {
    disconnect(screenObserver_);
    observedWindow_ = nullptr;
    if (!inWindow()) return;
    observedWindow_ = window()->windowHandle();
    screenObserver_ = connect(observedWindow_, &QWindow::screenChanged, this, [this](QScreen*) {
        updateDrawableSize();
        updateHeadroom();
    });
}

void ViewportView::updateHeadroom() {
    if (!inWindow()) return;
    if (!window()->windowHandle()->screen()) return;
    // Standard displays only: no screen here reports extended range.
    const DisplayHeadroom headroom{1, 1, 1};
    if (reportedHeadroom_ == headroom) return;
    reportedHeadroom_ = headroom;
    onHeadroomChange_(headroom);
}

void ViewportView::windowChanged() {
    observeScreens();
    updateDrawableSize();
    updateHeadroom();
}

bool ViewportView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            windowChanged();
            break;
        case QEvent::Hide:
            if (!inWindow()) observeScreens();
            break;
        default:
            break;
    }
    return handled;
}

void ViewportView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDrawableSize();
}

void ViewportView::paintEvent(QPaintEvent*) {
    if (drawable_.width() < 1 || drawable_.height() < 1) return;
    QPainter painter(this);
    // The presenter works in drawable pixels.
    const double ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    presenter_->present(painter, drawable_);
    ++paints_;
}

}  // namespace palomir::viewport
