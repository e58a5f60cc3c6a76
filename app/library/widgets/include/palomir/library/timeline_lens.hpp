#pragma once

// The timeline lens: one widget over the lens band that takes the input
// inside the stage (drag and wheel pan along time, Ctrl+wheel and the native
// pinch zoom, clicks select piles, double clicks expand them) and whose
// content (marks, piles, prints, time box) the band paints through the lens
// layer's paint function. Thumbnails are fetched per shown print in the lens's
// task scope. GUI thread.

#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/library/timeline_content.hpp"
#include "palomir/library/timeline_piles.hpp"

namespace palomir::design {
class DragRecognizer;
class ScrollMonitor;
}  // namespace palomir::design
namespace palomir::style {
class FrameTicker;
}

namespace palomir::library {

class LensLayer;
class LibraryModel;
class PinchGesture;

class TimelineLens final : public QWidget {
    Q_OBJECT
  public:
    using OnOpen = std::function<void(const QString& id)>;

    // Made by the lens layer for the timeline; `layer` outlives it.
    TimelineLens(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker, OnOpen onOpen);
    ~TimelineLens() override;

    // Installs a new timeline lens into the layer's band.
    static TimelineLens* install(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker,
                                 OnOpen onOpen);

    TimelineLayout layout() const;
    TimelineContent content() const;
    // The stage, where the lens takes input, in lens coordinates.
    QRectF stage() const;
    // The bin whose pile lies under a point of the current camera, if any.
    std::optional<std::int64_t> pileIndex(QPointF at) const;
    std::optional<std::int64_t> hovered() const;
    // The piles that take the pointer: those of the current unit in view,
    // none during a unit change.
    std::vector<PileItem> piles() const;
    bool isPileSelected(const QStringList& ids) const;
    QLocale viewLocale() const;
    // Whether a print's thumbnail has come.
    bool hasThumbnail(const QString& id) const { return images_.contains(id); }

    // A wheel's pan in points: a notch is angleDelta / 120 moving 12 points,
    // pixel deltas as given; the larger axis, the vertical one on a tie.
    static double scrollDelta(QPoint angleDelta, QPoint pixelDelta);

    // Takes a wheel event of the lens's window whose point lies in the stage:
    // Ctrl+wheel zooms, other wheels pan. Events elsewhere are left alone.
    bool handleScroll(QWheelEvent& event);
    // Whether the window's wheel events are watched: while shown and the
    // workspace is not covered.
    bool watchesScrolls() const;

    // Tells the model the span of the bins whose centres lie within the stage,
    // once the lens has read its data; the model narrows the filter after its pause.
    void reportSpan();
    // When new lens data asks for it, fits the camera to the photos' times
    // within the stage; then reports the span.
    void fitIfNeeded();

    void select(const QStringList& ids, bool toggling);
    void expand(std::int64_t index, const QStringList& ids);

    // The band's drawing of the content, in band (lens) coordinates.
    void paintContent(QPainter& painter, const QRectF& band);

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    const QImage* printImage(const QString& id);
    client::Task<> loadThumbnail(QString id, std::int64_t size);
    void repaintBand();
    void setPointer(std::optional<QPointF> at);
    bool morphing() const;
    void watchScrolls();

    QPointer<LibraryModel> model_;
    LensLayer& layer_;
    OnOpen onOpen_;
    design::DragRecognizer* drag_ = nullptr;
    PinchGesture* pinchGesture_ = nullptr;
    // Hears the wheel over the whole window, so that a scroll over the stage
    // pans whatever widget lies under the pointer.
    design::ScrollMonitor* scrolls_ = nullptr;
    std::optional<TimelineCamera> dragStart_;
    bool dragged_ = false;
    double pinch_ = 1;
    std::optional<QPointF> pointer_;
    QHash<QString, QImage> images_;
    QSet<QString> requested_;
    std::int64_t requestedSize_ = 0;
    PrintSprites sprites_;
    client::TaskScope scope_;
};

}  // namespace palomir::library
