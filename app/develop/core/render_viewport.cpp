// What the renderer is asked to draw and what it drew, and the picture's
// geometry that follows from them.
#include "palomir/develop/render_viewport.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/client/message_conveniences.hpp"
#include "stored_value.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using detail::store;

namespace {

// Two absent viewports count as equal. Generated protobuf messages have no equality operator,
// hence the differencer.
bool sameViewport(const std::optional<v1::Viewport>& a, const std::optional<v1::Viewport>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || google::protobuf::util::MessageDifferencer::Equals(*a, *b);
}

}  // namespace

RenderViewport::~RenderViewport() = default;

// --- Frames -----------------------------------------------------------------------

void RenderViewport::receive(const client::PalomirFrame& frame, const Arrival& arrival) {
    const v1::Frame& metadata = frame.metadata;
    // A frame of the before session replaces the before picture only; drafts, histograms and the
    // awaited state belong to the main session and stay as they are.
    if (beforeSessionID_ && *beforeSessionID_ == metadata.session_id()) {
        setBeforeFrame(frame);
        return;
    }
    if (!arrival.mainSession || *arrival.mainSession != metadata.session_id()) return;
    // Storing and telling are separate calls here, unlike in setFrame(), so that arrival.stored
    // runs between them and arrival.told after both.
    putFrame(frame);
    if (arrival.stored) arrival.stored();
    tellFrame();
    if (arrival.told) arrival.told();
    if (arrival.takenDrafts) {
        auto& taken = *arrival.takenDrafts;
        // Searches from the back for the last draft that this frame already includes. With pairs
        // (4, 10), (5, 11), (6, 12) and a frame of draft 11, request 5 is found; 4 and 5 are
        // erased and 6 keeps waiting.
        for (auto pair = taken.rbegin(); pair != taken.rend(); ++pair) {
            if (pair->second > metadata.draft_number()) continue;
            const int request = pair->first;
            // The maximum keeps the shown request from going backwards.
            setShownDraftRequest(std::max(shownDraftRequest_, request));
            // Erasing invalidates the iterator of the loop, so the break below has to follow.
            std::erase_if(taken, [request](const auto& entry) { return entry.first <= request; });
            break;
        }
    }
    // Works out when the render started. A frame arriving at 130 ms after 50 ms of work began at
    // 80 ms.
    const std::chrono::nanoseconds began =
        arrival.now - std::chrono::nanoseconds(static_cast<std::int64_t>(metadata.duration_ns()));
    // A render begun before the latest request, beyond the slack, cannot be taken as its answer,
    // so the wait goes on.
    if (began >= askedForFrame_ - kFrameSlack && awaitsFrame_) setAwaitsFrame(false);
    if (metadata.has_histogram()) {
        const client::HistogramChannels channels = client::histogramChannels(metadata.histogram());
        // A reference white that is unset or not positive is replaced by 1. A frame without a
        // histogram skips this block, leaving the previous one in place.
        setHistogram(
            style::HistogramData(channels.red, channels.green, channels.blue, channels.luminance,
                                 client::shadowClipping(metadata.histogram()),
                                 client::highlightClipping(metadata.histogram()),
                                 metadata.reference_white() > 0 ? metadata.reference_white() : 1.0,
                                 metadata.histogram_stops()));
    }
    if (metadata.has_curve_histogram()) {
        setCurveHistogram(client::histogramChannels(metadata.curve_histogram()).luminance);
    }
}

// --- Setters ----------------------------------------------------------------------

void RenderViewport::setFrame(std::optional<client::PalomirFrame> frame) {
    putFrame(std::move(frame));
    tellFrame();
}

void RenderViewport::setBeforeFrame(std::optional<client::PalomirFrame> frame) {
    // Frames are not compared: each call emits the signal, even when an absent frame replaces an
    // absent one.
    beforeFrame_ = std::move(frame);
    emit beforeFrameChanged();
}

void RenderViewport::setHistogram(style::HistogramData histogram) {
    if (store(histogram_, std::move(histogram))) emit histogramChanged();
}

void RenderViewport::setCurveHistogram(std::vector<double> bins) {
    // Shares its signal with the main histogram, so a frame that changes both emits it twice.
    if (store(curveHistogram_, std::move(bins))) emit histogramChanged();
}

void RenderViewport::setSourceSize(QSizeF size) {
    if (store(sourceSize_, size)) emit sourceSizeChanged();
}

// The result tells the caller whether the signal was emitted.
bool RenderViewport::setCompare(Compare compare) {
    if (!store(compare_, compare)) return false;
    emit compareChanged();
    return true;
}

void RenderViewport::setSplitPosition(double position) {
    if (store(splitPosition_, position)) emit compareChanged();
}

void RenderViewport::setBeforeSessionID(std::optional<std::string> id) {
    if (store(beforeSessionID_, std::move(id))) emit compareChanged();
}

void RenderViewport::setOpeningBefore(std::optional<client::TaskHandle> task) {
    if (store(openingBefore_, std::move(task))) emit compareChanged();
}

bool RenderViewport::setZoom(Zoom zoom) {
    if (!store(zoom_, zoom)) return false;
    emit zoomChanged();
    return true;
}

void RenderViewport::setPhotoOrigin(QPointF origin) {
    if (store(photoOrigin_, origin)) emit zoomChanged();
}

void RenderViewport::setGeometry(QRectF stage, QRectF free, double backing) {
    bool changed = store(stage_, stage);
    // store() stands first so that it runs even when an earlier value changed; the other order
    // would short-circuit and leave the new value unstored. One signal then covers all three.
    changed = store(free_, free) || changed;
    changed = store(backing_, backing) || changed;
    if (changed) emit viewportChanged();
}

void RenderViewport::setSentViewport(std::optional<v1::Viewport> viewport) {
    if (sameViewport(sentViewport_, viewport)) return;
    sentViewport_ = std::move(viewport);
    emit viewportChanged();
}

void RenderViewport::setSentBeforeViewport(std::optional<v1::Viewport> viewport) {
    if (sameViewport(sentBeforeViewport_, viewport)) return;
    sentBeforeViewport_ = std::move(viewport);
    emit viewportChanged();
}

void RenderViewport::setRequested(std::optional<Requested> requested) {
    if (store(requested_, requested)) emit viewportChanged();
}

void RenderViewport::setHeadroom(double headroom) {
    if (store(headroom_, headroom)) emit screenChanged();
}

void RenderViewport::setScreenShowsHDR(bool shows) {
    if (store(screenShowsHDR_, shows)) emit screenChanged();
}

bool RenderViewport::setPreviewsSDR(bool previews) {
    if (!store(previewsSDR_, previews)) return false;
    emit screenChanged();
    return true;
}

void RenderViewport::setAwaitsFrame(bool awaits) {
    if (store(awaitsFrame_, awaits)) emit awaitsFrameChanged();
}

void RenderViewport::setAskedForFrame(std::chrono::nanoseconds when) {
    if (store(askedForFrame_, when)) emit awaitsFrameChanged();
}

void RenderViewport::setDraftRequest(int request) {
    if (store(draftRequest_, request)) emit awaitsFrameChanged();
}

void RenderViewport::setShownDraftRequest(int request) {
    if (store(shownDraftRequest_, request)) emit awaitsFrameChanged();
}

// --- Geometry -----------------------------------------------------------------------

QSizeF RenderViewport::pictureSize() const {
    if (frame_) {
        const v1::Frame& metadata = frame_->metadata;
        // Undoes the render scale, so the size does not depend on the zoom a frame was drawn for:
        // 1500 by 1000 at scale 0.5 means a picture of 3000 by 2000.
        if (metadata.scale() > 0 && metadata.output_size().width() != 0) {
            return QSizeF(metadata.output_size().width() / metadata.scale(),
                          metadata.output_size().height() / metadata.scale());
        }
    }
    if (sourceSize_.width() > 0) return sourceSize_;
    // Before any size is known, a 3 by 2 shape gives the geometry below something to divide by.
    return QSizeF(3, 2);
}

// Gives device pixels per picture pixel, with backing_ converting view units to device pixels. A
// free area of 1000 by 800 with backing 2 and a picture of 4000 by 2000 give min(0.5, 0.8) = 0.5.
double RenderViewport::fitScale() const {
    const QSizeF size = pictureSize();
    if (size.width() <= 0 || size.height() <= 0 || !(free_.width() > 0)) return 1;
    return std::min(free_.width() * backing_ / size.width(),
                    free_.height() * backing_ / size.height());
}

double RenderViewport::zoomScale() const { return zoom_.isFit() ? fitScale() : zoom_.scaleValue(); }

// Divides by backing_ to return to view units: 4000 picture pixels at scale 0.5 and backing 2 are
// 1000 units wide.
QSizeF RenderViewport::scaledSize(double scale) const {
    const QSizeF size = pictureSize();
    return QSizeF(size.width() * scale / backing_, size.height() * scale / backing_);
}

QRectF RenderViewport::visibleGeometry() const {
    const QSizeF size = scaledSize(zoomScale());
    if (zoom_.isFit()) {
        // A fitted picture is centred in the free area and rounded to whole view units;
        // photoOrigin_ has no part in it.
        return QRectF(std::round(free_.center().x() - size.width() / 2),
                      std::round(free_.center().y() - size.height() / 2), std::round(size.width()),
                      std::round(size.height()));
    }
    return QRectF(photoOrigin_, size);
}

// Limits a proposed origin on each axis separately. It changes no state, so the caller has to
// store the result.
QPointF RenderViewport::clampedOrigin(QPointF origin, double scale) const {
    const QSizeF size = scaledSize(scale);
    auto axis = [](double proposed, double extent, double low, double high) {
        // A picture that fits is centred whatever was proposed: 600 units between 0 and 1000 start
        // at 200.
        if (extent <= high - low) return std::round((low + high - extent) / 2);
        // A larger picture may not leave a gap at either edge: 1500 units between 0 and 1000 keep
        // the origin from -500 to 0, so 40 becomes 0 and -700 becomes -500.
        return std::min(std::max(proposed, high - extent), low);
    };
    return QPointF(axis(origin.x(), size.width(), free_.left(), free_.right()),
                   axis(origin.y(), size.height(), free_.top(), free_.bottom()));
}

std::optional<QRectF> RenderViewport::visibleRegion() const {
    const QRectF picture = visibleGeometry();
    // Cut against the whole stage and not the free area, which only guides fitting and centring.
    const QRectF shown = picture.intersected(stage_);
    if (shown.isEmpty() || shown.width() < 1 || shown.height() < 1) return std::nullopt;
    // Converts view units to picture pixels: with backing 2 and zoom 0.5, 100 units cover 400
    // pixels.
    const double k = backing_ / zoomScale();
    return QRectF((shown.left() - picture.left()) * k, (shown.top() - picture.top()) * k,
                  shown.width() * k, shown.height() * k);
}

std::optional<QRectF> RenderViewport::placement(const client::PalomirFrame& frame) const {
    const v1::Frame& metadata = frame.metadata;
    if (!(metadata.scale() > 0)) return std::nullopt;
    const QRectF picture = visibleGeometry();
    // Takes frame pixels to view units through the frame's own scale, so a frame drawn for another
    // zoom still covers its part of the picture. Scale 0.25, zoom 0.5 and backing 2 give k = 1.
    const double k = zoomScale() / (metadata.scale() * backing_);
    return QRectF(picture.left() + k * metadata.region().x(),
                  picture.top() + k * metadata.region().y(), k * metadata.region().width(),
                  k * metadata.region().height());
}

bool RenderViewport::coarser(const client::PalomirFrame& frame) const {
    // A frame at the scale asked for may differ from the scale worked out
    // here by the rounding of the window's size.
    constexpr double kSlack = 0.9;
    const double scale = frame.metadata.scale();
    // The needed scale is capped at 1, so a full-scale frame is not coarser at zoom 2. At zoom
    // 0.5, a frame of scale 0.4 is, being below 0.45.
    return scale > 0 && scale < kSlack * std::min(zoomScale(), 1.0);
}

std::optional<QRectF> RenderViewport::frameRect() const {
    if (!frame_) return std::nullopt;
    return placement(*frame_);
}

std::optional<QRectF> RenderViewport::beforeFrameRect() const {
    if (!beforeFrame_) return std::nullopt;
    // Uses the same origin and zoom as the main frame; the picture's size still comes from frame_
    // or the source size.
    return placement(*beforeFrame_);
}

std::optional<QRectF> RenderViewport::fittedRectInWindow() const {
    // Absent at a fixed zoom, or until a main frame has arrived.
    if (!frame_ || !zoom_.isFit()) return std::nullopt;
    return visibleGeometry().translated(windowOrigin_);
}

double RenderViewport::splitLocation() const {
    const QRectF shown = visibleGeometry().intersected(free_);
    if (shown.isEmpty() || !(shown.width() > 0)) return free_.center().x();
    // The split is a fraction of the part inside the free area: from 100 with a width of 800, a
    // position of 0.25 lies at 300.
    return shown.left() + splitPosition_ * shown.width();
}

}  // namespace palomir::develop
