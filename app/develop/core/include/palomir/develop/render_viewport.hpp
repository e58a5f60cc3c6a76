#pragma once

// What the renderer is asked to draw and what it drew: the develop viewport's
// geometry (stage, free area, backing scale, the zoomed picture's origin), the
// zoom, the viewports last posted to the main and the before session and the
// region last asked for, the screen's headroom and the SDR preview, the frames
// of both sessions with the main frame's histograms, the compare mode with its
// split line and before session, and whether a frame is awaited. The develop
// model owns exactly one for its whole life; it opens the sessions, posts the
// viewports and hands over every frame that comes back, which the viewport
// takes itself; it reads the picture's geometry here. GUI thread only.
//
// Each group of properties has one signal, told only on a change, except
// `frame` and `beforeFrame`, which tell of every write. The setters whose
// change the model acts on (zoom, compare, the SDR preview) say whether it
// changed.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/client/palomir_frame.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/v1/render.pb.h"

namespace palomir::develop {

class RenderViewport : public QObject {
    Q_OBJECT

  public:
    // A request made before any other: long before every frame.
    static constexpr std::chrono::nanoseconds kDistantPast{-(std::int64_t{1} << 60)};

    // The region (picture pixels at scale 1) and scale last asked for while zoomed.
    struct Requested {
        QRectF region;
        double scale = 0;
        friend bool operator==(const Requested&, const Requested&) = default;
    };

    // How long before the request a frame may have begun and still show it.
    static constexpr std::chrono::milliseconds kFrameSlack{20};

    // What the viewport needs to take a frame, from its owner.
    struct Arrival {
        // The main session; frames of neither it nor the before session are dropped.
        std::optional<std::string> mainSession;
        // The drafts the main session took, oldest first (request number, draft
        // number); those a main frame shows are erased. Null without any.
        std::vector<std::pair<int, std::uint64_t>>* takenDrafts = nullptr;
        // When the frame arrived, on the clock `askedForFrame` reads.
        std::chrono::nanoseconds now{0};
        // Runs once a main frame is stored and before it is told of, so that
        // what the owner settles from it is read together with it.
        std::function<void()> stored;
        // Runs once a main frame was told of, before the draft it shows, the
        // awaited frame and its histograms are settled.
        std::function<void()> told;
    };

    RenderViewport() = default;
    ~RenderViewport() override;
    RenderViewport(const RenderViewport&) = delete;
    RenderViewport& operator=(const RenderViewport&) = delete;

    // --- Frames and what they carry ---------------------------------------------
    const std::optional<client::PalomirFrame>& frame() const { return frame_; }
    void setFrame(std::optional<client::PalomirFrame> frame);
    // Stores the frame without telling, so that the caller can settle what
    // follows from it first; it then calls `tellFrame`.
    void putFrame(std::optional<client::PalomirFrame> frame) { frame_ = std::move(frame); }
    void tellFrame() { emit frameChanged(); }
    // Takes a frame the renderer sent: the before session's becomes the before
    // frame; the main session's becomes the frame, marks the newest draft it
    // shows as shown, ends the wait for a frame begun since it was asked for,
    // and carries the histograms it brings.
    void receive(const client::PalomirFrame& frame, const Arrival& arrival);
    const std::optional<client::PalomirFrame>& beforeFrame() const { return beforeFrame_; }
    void setBeforeFrame(std::optional<client::PalomirFrame> frame);
    const style::HistogramData& histogram() const { return histogram_; }
    void setHistogram(style::HistogramData histogram);
    const std::vector<double>& curveHistogram() const { return curveHistogram_; }
    void setCurveHistogram(std::vector<double> bins);
    QSizeF sourceSize() const { return sourceSize_; }
    void setSourceSize(QSizeF size);

    // --- Compare and the before session -----------------------------------------
    Compare compare() const { return compare_; }
    bool setCompare(Compare compare);
    double splitPosition() const { return splitPosition_; }
    void setSplitPosition(double position);
    const std::optional<std::string>& beforeSessionID() const { return beforeSessionID_; }
    void setBeforeSessionID(std::optional<std::string> id);
    const std::optional<client::TaskHandle>& openingBefore() const { return openingBefore_; }
    void setOpeningBefore(std::optional<client::TaskHandle> task);

    // --- Zoom and geometry -----------------------------------------------------------
    Zoom zoom() const { return zoom_; }
    bool setZoom(Zoom zoom);
    QPointF photoOrigin() const { return photoOrigin_; }
    void setPhotoOrigin(QPointF origin);
    QRectF stage() const { return stage_; }
    QRectF free() const { return free_; }
    double backing() const { return backing_; }
    void setGeometry(QRectF stage, QRectF free, double backing);
    // Not observed: the viewport view keeps its origin in window coordinates here.
    QPointF windowOrigin() const { return windowOrigin_; }
    void setWindowOrigin(QPointF origin) { windowOrigin_ = origin; }

    // --- Viewports posted --------------------------------------------------------------
    const std::optional<palomir::v1::Viewport>& sentViewport() const { return sentViewport_; }
    void setSentViewport(std::optional<palomir::v1::Viewport> viewport);
    const std::optional<palomir::v1::Viewport>& sentBeforeViewport() const {
        return sentBeforeViewport_;
    }
    void setSentBeforeViewport(std::optional<palomir::v1::Viewport> viewport);
    const std::optional<Requested>& requested() const { return requested_; }
    void setRequested(std::optional<Requested> requested);

    // --- The screen --------------------------------------------------------------------
    double headroom() const { return headroom_; }
    void setHeadroom(double headroom);
    bool screenShowsHDR() const { return screenShowsHDR_; }
    void setScreenShowsHDR(bool shows);
    bool previewsSDR() const { return previewsSDR_; }
    bool setPreviewsSDR(bool previews);
    double shownHeadroom() const { return previewsSDR_ ? 1.0 : headroom_; }

    // --- Awaiting a frame --------------------------------------------------------------
    bool awaitsFrame() const { return awaitsFrame_; }
    void setAwaitsFrame(bool awaits);
    std::chrono::nanoseconds askedForFrame() const { return askedForFrame_; }
    void setAskedForFrame(std::chrono::nanoseconds when);
    int draftRequest() const { return draftRequest_; }
    void setDraftRequest(int request);
    int shownDraftRequest() const { return shownDraftRequest_; }
    void setShownDraftRequest(int request);

    // --- The picture's geometry, read from the state above -----------------------------
    // The picture at scale 1: the frame's, else the source's, else 3 × 2.
    QSizeF pictureSize() const;
    double fitScale() const;
    double zoomScale() const;
    // The picture at `scale` in view points.
    QSizeF scaledSize(double scale) const;
    QRectF visibleGeometry() const;
    std::optional<QRectF> visibleRegion() const;
    QPointF clampedOrigin(QPointF origin, double scale) const;
    // Where a frame is drawn; none for a frame without a scale.
    std::optional<QRectF> placement(const client::PalomirFrame& frame) const;
    // Whether the frame was rendered coarser than the photo is shown: the
    // frame of a costly draft during a drag, enlarged to its place.
    bool coarser(const client::PalomirFrame& frame) const;
    std::optional<QRectF> frameRect() const;
    std::optional<QRectF> beforeFrameRect() const;
    std::optional<QRectF> fittedRectInWindow() const;
    double splitLocation() const;

  signals:
    void frameChanged();
    void beforeFrameChanged();
    void histogramChanged();
    void sourceSizeChanged();
    void compareChanged();
    void zoomChanged();
    void viewportChanged();
    void screenChanged();
    void awaitsFrameChanged();

  private:
    std::optional<client::PalomirFrame> frame_;
    std::optional<client::PalomirFrame> beforeFrame_;
    style::HistogramData histogram_ = style::HistogramData::empty();
    std::vector<double> curveHistogram_;
    QSizeF sourceSize_{0, 0};
    Compare compare_ = Compare::off;
    double splitPosition_ = 0.5;
    std::optional<std::string> beforeSessionID_;
    std::optional<client::TaskHandle> openingBefore_;
    Zoom zoom_ = Zoom::fit();
    QPointF photoOrigin_;
    QRectF stage_;
    QRectF free_;
    double backing_ = 1.0;
    QPointF windowOrigin_;
    std::optional<palomir::v1::Viewport> sentViewport_;
    std::optional<palomir::v1::Viewport> sentBeforeViewport_;
    std::optional<Requested> requested_;
    double headroom_ = 1.0;
    bool screenShowsHDR_ = false;
    bool previewsSDR_ = false;
    bool awaitsFrame_ = false;
    std::chrono::nanoseconds askedForFrame_ = kDistantPast;
    int draftRequest_ = 0;
    int shownDraftRequest_ = 0;
};

}  // namespace palomir::develop
