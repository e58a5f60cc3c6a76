#pragma once

// The picture area of the develop screen: the open photo's frames through
// the viewport view and presenter, kept in step with the develop model's
// geometry (stage, photo area, display scale, window origin, headroom), and
// the pointer turned into zooming (Ctrl+wheel or pinch, wheel, double
// click), panning (a drag past 2 points, trackpad scrolling while zoomed) and
// white-balance picking. It keeps no editing state: zoom, pan, compare and
// tool live in the model. A zoom badge shows the scale for 1.2 s after each
// change (on `clock`). GUI thread.

#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/develop_model.hpp"

class QNativeGestureEvent;
class QWheelEvent;

namespace palomir::viewport {
class Loupe;
class ViewportPresenter;
class ViewportView;
}  // namespace palomir::viewport
namespace palomir::style {
class Animator;
class FrameTicker;
}  // namespace palomir::style
namespace palomir::design {
class DragRecognizer;
class ScrollMonitor;
}  // namespace palomir::design

namespace palomir::develop {

class CompareLabels;
class CropOptions;
class CropOverlay;
class CropTurnArea;
class HealOptions;
class HealOverlay;
class MaskOverlay;
class PendingNotice;
class ScaleFadeTransition;
class SplitDivider;
class ZoomBadge;

class StandInPicture;

class DevelopViewport : public QWidget {
    Q_OBJECT
  public:
    DevelopViewport(DevelopModel& model, client::Clock& clock, QWidget* parent = nullptr);
    ~DevelopViewport() override;

    // The part of the viewport the develop view's cards leave uncovered.
    void setFree(QRectF free);
    QRectF free() const { return free_; }

    // Where the photo is fitted, from `free`, the compare mode and the tool.
    QRectF photoArea() const;

    // The view that paints the frames (for tests).
    const viewport::ViewportView* picture() const { return picture_; }
    const CompareLabels* compareLabels() const { return labels_; }
    SplitDivider* splitDivider() const { return divider_; }
    PendingNotice* pendingNotice() const { return notice_; }
    // Whether the zoom badge shows (or is on its way in).
    bool showsZoomBadge() const;
    const ZoomBadge* zoomBadge() const { return badge_; }
    // The tool layers and option bars shown now, back to front (for tests).
    std::vector<const QWidget*> toolLayers() const;
    // The loupe, while it shows (for tests).
    const viewport::Loupe* loupe() const;
    // The loupe's entry and exit: it grows from 0.85 while it fades in.
    const ScaleFadeTransition* loupeTransition() const { return loupeTransition_; }
    // The loupe sits at the foot of `free` rather than at its top.
    bool loupeAtFoot() const { return loupeAtFoot_; }
    // Whether Ctrl with the wheel is zooming as a pinch now.
    bool pinchesByWheel() const { return wheelPinch_.has_value(); }
    // While a version is open and its first frame has not come.
    bool showsLoading() const;
    // The library's picture, while the open photo's first frame renders.
    const StandInPicture* standIn() const { return standIn_; }
    // The crop angle the picture shows now in the crop tool: the shown
    // frame's, turned on by the crop's turn beyond it; none outside the tool
    // or while the frame's angle is not known.
    std::optional<double> shownCropAngle() const;
    bool isPanning() const { return panning_; }
    // The pointer the photo shows now.
    Qt::CursorShape photoCursor() const;

    // Handles one wheel event in this widget's coordinates; true when used.
    bool handleScroll(QWheelEvent& event);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void sendLayout();
    void present();
    void updateCursor();
    void updateScrollMonitor();
    void showZoomBadge();
    void placeBadge();
    void updateWindowOrigin();
    void pinchByWheel(double angle, QPointF at);
    void endWheelPinch();
    void placeLoupe(bool animated);
    QRect loupeRect(bool atFoot) const;
    bool reduceMotion() const;
    void doubleClicked(QPointF location);
    std::optional<QPointF> loupePoint() const;
    void updateLoupe();
    void placeTools();
    std::optional<QPainterPath> shadowShape() const;

    DevelopModel& model_;
    // The turn the picture was last given (see `shownCropAngle`).
    double shownTurn_ = 0;
    client::Clock& clock_;
    QRectF free_;
    std::shared_ptr<viewport::ViewportPresenter> presenter_;
    viewport::ViewportView* picture_ = nullptr;
    CompareLabels* labels_ = nullptr;
    SplitDivider* divider_ = nullptr;
    PendingNotice* notice_ = nullptr;
    ZoomBadge* badge_ = nullptr;
    QWidget* loading_ = nullptr;
    StandInPicture* standIn_ = nullptr;
    MaskOverlay* maskOverlay_ = nullptr;
    HealOverlay* healOverlay_ = nullptr;
    CropTurnArea* cropTurnArea_ = nullptr;
    CropOverlay* cropOverlay_ = nullptr;
    // The tool layers and their parts, whose pointer moves the loupe follows.
    std::vector<QWidget*> pointerLayers_;
    HealOptions* healOptions_ = nullptr;
    CropOptions* cropOptions_ = nullptr;
    viewport::Loupe* loupe_ = nullptr;
    ScaleFadeTransition* loupeTransition_ = nullptr;
    std::optional<QPointF> pointer_;
    bool loupeAtFoot_ = false;
    bool showsLoupe_ = false;
    std::unique_ptr<style::Animator> loupePlace_;
    std::unique_ptr<style::FrameTicker> ticker_;
    design::DragRecognizer* drag_ = nullptr;
    design::ScrollMonitor* scrolls_ = nullptr;
    std::optional<QPointF> dragStart_;
    bool panning_ = false;
    bool dragged_ = false;
    std::optional<double> pinchStart_;
    std::optional<QPointF> pinchAnchor_;
    double magnification_ = 1;
    // Ctrl with the wheel: the scale it began at, its anchor and the product
    // of its notches; it ends when Ctrl is let go or the wheel rests 400 ms.
    struct WheelPinch {
        double start = 1;
        QPointF anchor;
        double magnification = 1;
    };
    std::optional<WheelPinch> wheelPinch_;
    std::optional<client::Clock::Ticket> wheelPinchEnd_;
    std::optional<client::Clock::Ticket> hidingZoom_;
    std::optional<double> shownScale_;
    QPointF origin_;
    // The shadow painted under the photo, as last laid out.
    std::optional<QPainterPath> shadow_;
};

}  // namespace palomir::develop
