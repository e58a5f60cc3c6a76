#pragma once

// The develop screen's viewport: a raster widget that hands the frames it is
// given to its presenter and paints them. It keeps the drawable (bounds ×
// display scale, in pixels) in step with its size and scale, reports the
// screen's headroom to its owner, and passes every error of updating to
// onError. Equal frame lists are dropped at the entry. Where no frame
// paints, nothing is painted, so what lies behind shows. A new list repaints
// only where a frame changed, in its new place and its old one, so the
// margins around a fitted photo, a before frame that stays, and whatever lies
// behind them are left alone; where
// opaque pictures cover the view, an opaque child paints them, so that
// nothing beneath is painted first only to be hidden. GUI thread.

#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/viewport/viewport_frame.hpp"
#include "palomir/viewport/viewport_presenter.hpp"

class QWindow;

namespace palomir::viewport {

class ViewportView : public QWidget {
    Q_OBJECT
  public:
    // `presenter` is required and kept for the view's life.
    explicit ViewportView(std::shared_ptr<ViewportPresenter> presenter, QWidget* parent = nullptr);
    ~ViewportView() override;

    // Told the drawable size in pixels whenever the view changes it.
    void setOnDrawableSizeChange(std::function<void(QSizeF)> handler);
    // Told the screen's headroom when first known and whenever it changes.
    void setOnHeadroomChange(std::function<void(DisplayHeadroom)> handler);
    // Told every error of updating the presenter.
    void setOnError(std::function<void(const ViewportError&)> handler);

    // The frames to show, first painted first; a list equal to the shown one
    // does nothing.
    void show(std::vector<ViewportFrame> frames);
    using QWidget::show;

    const std::vector<ViewportFrame>& displayed() const { return displayed_; }
    // (0, 0) until the view has been sized in a window.
    QSize drawableSize() const { return drawable_; }
    const ViewportPresenter& presenter() const { return *presenter_; }
    // How many times the view has painted its frames, itself or through its
    // opaque part (for tests).
    std::uint64_t paints() const { return paints_; }
    // The part of the view that opaque pictures cover, painted without what
    // lies beneath; empty when none does.
    QRect coveredRect() const;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    class Cover;

    bool inWindow() const;
    void render();
    void placeCover();
    void updateDrawableSize();
    void observeScreens();
    void updateHeadroom();
    // Window moves and first shows: screens, drawable and headroom, in this order.
    void windowChanged();

    std::function<void(QSizeF)> onDrawableSizeChange_ = [](QSizeF) {};
    std::function<void(DisplayHeadroom)> onHeadroomChange_ = [](DisplayHeadroom) {};
    std::function<void(const ViewportError&)> onError_ = [](const ViewportError&) {};
    const std::shared_ptr<ViewportPresenter> presenter_;
    std::vector<ViewportFrame> displayed_;
    std::optional<DisplayHeadroom> reportedHeadroom_;
    QSize drawable_{0, 0};
    // Each frame painted when last asked, with where it painted in points.
    struct Painted {
        ViewportFrame frame;
        QRect points;
        friend bool operator==(const Painted&, const Painted&) = default;
    };
    std::vector<Painted> painted_;
    Cover* cover_ = nullptr;
    QPointer<QWindow> observedWindow_;
    QMetaObject::Connection screenObserver_;
    std::uint64_t paints_ = 0;
};

}  // namespace palomir::viewport
