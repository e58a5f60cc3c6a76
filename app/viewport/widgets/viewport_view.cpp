#include "palomir/viewport/viewport_view.hpp"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/viewport/viewport_geometry.hpp"

namespace palomir::viewport {

// Declared opaque, so that the window paints nothing of what lies beneath it;
// it draws the presenter's layers as the view does, in the view's drawable.
class ViewportView::Cover : public QWidget {
  public:
    explicit Cover(ViewportView& view) : QWidget(&view), view_(view) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double ratio = devicePixelRatioF();
        painter.translate(-QPointF(pos()));
        painter.scale(1 / ratio, 1 / ratio);
        view_.presenter_->present(painter, view_.drawable_);
        ++view_.paints_;
    }

  private:
    ViewportView& view_;
};

ViewportView::ViewportView(std::shared_ptr<ViewportPresenter> presenter, QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)) {
    Q_ASSERT(presenter_);
    // Unpainted parts stay see-through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    cover_ = new Cover(*this);
}

QRect ViewportView::coveredRect() const {
    return cover_->isHidden() ? QRect() : cover_->geometry();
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
    // Raster presenting: the next paint draws the presenter's layers where
    // a frame is new or moved, in its new place and its old one. A frame
    // that stays in place keeps its pixels on screen.
    std::vector<Painted> now;
    // The presenter's layer each entry of `now` shows.
    std::vector<std::size_t> shownLayers;
    const double ratio = devicePixelRatioF();
    // A point takes in every pixel it touches; at a fractional scale the
    // drawable's rounding of the bounds may shift an edge by under a pixel,
    // hence the margin there.
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    const std::vector<QRect> pixels = presenter_->paintedRects(drawable_);
    for (std::size_t i = 0; i < pixels.size() && i < presenter_->layers().size(); ++i) {
        if (pixels[i].isEmpty()) continue;
        const QRectF points(pixels[i].x() / ratio, pixels[i].y() / ratio, pixels[i].width() / ratio,
                            pixels[i].height() / ratio);
        now.push_back({presenter_->layers()[i].frame,
                       points.toAlignedRect().adjusted(-margin, -margin, margin, margin) & rect()});
        shownLayers.push_back(i);
    }
    // Compared in order: pictures that trade places over each other repaint.
    // A new frame over the one painted in its place repaints only where
    // their pixels differ, when the presenter knows that.
    QRegion dirty;
    const std::vector<ViewportPresenter::Layer>& layers = presenter_->layers();
    for (std::size_t i = 0; i < std::max(now.size(), painted_.size()); ++i) {
        if (i < now.size() && i < painted_.size() && now[i] == painted_[i]) continue;
        // Only between pictures painted alike: a picture turned before or now
        // repaints its whole place.
        if (i < now.size() && i < painted_.size() && now[i].points == painted_[i].points &&
            now[i].frame.turn == painted_[i].frame.turn &&
            layers[shownLayers[i]].replaced ==
                ViewportPresenter::Shown{painted_[i].frame.surfaceRecord(),
                                         painted_[i].frame.number}) {
            if (const std::optional<QRegion> changed =
                    presenter_->changedPixels(shownLayers[i], drawable_)) {
                for (const QRect& pixels : *changed) {
                    const QRectF points(pixels.x() / ratio, pixels.y() / ratio,
                                        pixels.width() / ratio, pixels.height() / ratio);
                    dirty += points.toAlignedRect().adjusted(-margin, -margin, margin, margin) &
                             now[i].points;
                }
                continue;
            }
        }
        if (i < now.size()) dirty += now[i].points;
        if (i < painted_.size()) dirty += painted_[i].points;
    }
    painted_ = std::move(now);
    placeCover();
    if (dirty.isEmpty()) return;
    update(dirty);
    // The window leaves an opaque child out of its parent's repaints: the
    // cover repaints its own part.
    if (!cover_->isHidden()) cover_->update(dirty.translated(-cover_->pos()) & cover_->rect());
}

void ViewportView::placeCover() {
    const std::optional<QRect> pixels = presenter_->coveredRect(drawable_);
    QRect points;
    if (pixels) {
        // Whole points inside the pixels, and at a fractional scale one more
        // point in, where a point's edge may round onto the next pixel. At a
        // whole scale the cover takes the picture's every pixel, so a new
        // frame in place repaints nothing beneath it.
        const double ratio = devicePixelRatioF();
        const int left = static_cast<int>(std::ceil(pixels->left() / ratio));
        const int top = static_cast<int>(std::ceil(pixels->top() / ratio));
        const int right = static_cast<int>(std::floor((pixels->right() + 1) / ratio));
        const int bottom = static_cast<int>(std::floor((pixels->bottom() + 1) / ratio));
        const int inset = ratio == std::floor(ratio) ? 0 : 1;
        points = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                     .adjusted(inset, inset, -inset, -inset)
                     .intersected(rect());
    }
    if (points.isEmpty()) {
        cover_->hide();
        return;
    }
    cover_->setGeometry(points);
    cover_->show();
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
