// The viewport the develop model asks the renderer for, zoom, the frames that
// come back, and the before session of the compare modes.

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "palomir/client/message_conveniences.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using google::protobuf::util::MessageDifferencer;

namespace {

constexpr double k_fit_tolerance = 1.001;
constexpr double k_step_in_tolerance = 1.01;
constexpr double k_step_out_tolerance = 0.99;
constexpr double k_margin = 0.35;
constexpr double k_band_low = 0.8;
constexpr double k_band_high = 1.25;
constexpr double k_headroom_change = 0.05;
constexpr std::array<double, 7> k_steps = {0.125, 0.25, 0.5, 1, 2, 4, 8};

std::uint32_t wholeAtLeast(double value, double least) {
    return static_cast<std::uint32_t>(std::max(std::round(value), least));
}

bool sameViewport(const std::optional<v1::Viewport>& sent, const v1::Viewport& viewport) {
    return sent && MessageDifferencer::Equals(*sent, viewport);
}

}  // namespace

QSizeF DevelopModel::pictureSize() const {
    if (frame_) {
        const v1::Frame& metadata = frame_->metadata;
        if (metadata.scale() > 0 && metadata.output_size().width() != 0) {
            return QSizeF(metadata.output_size().width() / metadata.scale(),
                          metadata.output_size().height() / metadata.scale());
        }
    }
    if (sourceSize_.width() > 0) return sourceSize_;
    return QSizeF(3, 2);
}

double DevelopModel::fitScale() const {
    const QSizeF size = pictureSize();
    if (size.width() <= 0 || size.height() <= 0 || !(free_.width() > 0)) return 1;
    return std::min(free_.width() * backing_ / size.width(),
                    free_.height() * backing_ / size.height());
}

double DevelopModel::zoomScale() const { return zoom_.isFit() ? fitScale() : zoom_.scaleValue(); }

QSizeF DevelopModel::scaledSize(double scale) const {
    const QSizeF size = pictureSize();
    return QSizeF(size.width() * scale / backing_, size.height() * scale / backing_);
}

QRectF DevelopModel::visibleGeometry() const {
    const QSizeF size = scaledSize(zoomScale());
    if (zoom_.isFit()) {
        return QRectF(std::round(free_.center().x() - size.width() / 2),
                      std::round(free_.center().y() - size.height() / 2), std::round(size.width()),
                      std::round(size.height()));
    }
    return QRectF(photoOrigin_, size);
}

QPointF DevelopModel::clampedOrigin(QPointF origin, double scale) const {
    const QSizeF size = scaledSize(scale);
    auto axis = [](double proposed, double extent, double low, double high) {
        if (extent <= high - low) return std::round((low + high - extent) / 2);
        return std::min(std::max(proposed, high - extent), low);
    };
    return QPointF(axis(origin.x(), size.width(), free_.left(), free_.right()),
                   axis(origin.y(), size.height(), free_.top(), free_.bottom()));
}

std::optional<QRectF> DevelopModel::visibleRegion() const {
    const QRectF picture = visibleGeometry();
    const QRectF shown = picture.intersected(stage_);
    if (shown.isEmpty() || shown.width() < 1 || shown.height() < 1) return std::nullopt;
    const double k = backing_ / zoomScale();
    return QRectF((shown.left() - picture.left()) * k, (shown.top() - picture.top()) * k,
                  shown.width() * k, shown.height() * k);
}

std::optional<QRectF> DevelopModel::placement(const client::PalomirFrame& frame) const {
    const v1::Frame& metadata = frame.metadata;
    if (!(metadata.scale() > 0)) return std::nullopt;
    const QRectF picture = visibleGeometry();
    const double k = zoomScale() / (metadata.scale() * backing_);
    return QRectF(picture.left() + k * metadata.region().x(),
                  picture.top() + k * metadata.region().y(), k * metadata.region().width(),
                  k * metadata.region().height());
}

std::optional<QRectF> DevelopModel::frameRect() const {
    if (!frame_) return std::nullopt;
    return placement(*frame_);
}

std::optional<QRectF> DevelopModel::beforeFrameRect() const {
    if (!beforeFrame_) return std::nullopt;
    return placement(*beforeFrame_);
}

std::optional<QRectF> DevelopModel::fittedRectInWindow() const {
    if (!frame_ || !zoom_.isFit()) return std::nullopt;
    return visibleGeometry().translated(windowOrigin_);
}

void DevelopModel::layOut(QRectF stage, QRectF free, double backing) {
    if (stage.width() < 1 || stage.height() < 1 || free.width() < 1 || free.height() < 1) return;
    const double kept = std::max(backing, 1.0);
    if (stage == stage_ && free == free_ && kept == backing_) return;
    const QRectF oldFree = free_;
    setGeometry(stage, free, kept);
    if (!zoom_.isFit() && oldFree.width() >= 1) {
        setPhotoOrigin(
            clampedOrigin(photoOrigin_ + (free.center() - oldFree.center()), zoom_.scaleValue()));
    }
    sendViewport();
}

void DevelopModel::zoom(double scale, QPointF around) {
    const double target = std::min(scale, maximumZoom);
    if (target <= fitScale() * k_fit_tolerance) {
        setZoom(Zoom::fit());
        return;
    }
    const QRectF picture = visibleGeometry();
    const double current = zoomScale();
    const QPointF proposed(around.x() - target / current * (around.x() - picture.left()),
                           around.y() - target / current * (around.y() - picture.top()));
    setPhotoOrigin(clampedOrigin(proposed, target));
    if (zoom_.isFit() || zoom_.scaleValue() != target) {
        setZoom(Zoom::scale(target));
    } else {
        refreshViewport();
    }
}

void DevelopModel::stepZoom(bool in) {
    const double current = zoomScale();
    double step = in ? maximumZoom : 0;
    if (in) {
        for (double candidate : k_steps) {
            if (candidate > current * k_step_in_tolerance) {
                step = candidate;
                break;
            }
        }
    } else {
        for (auto candidate = k_steps.rbegin(); candidate != k_steps.rend(); ++candidate) {
            if (*candidate < current * k_step_out_tolerance) {
                step = *candidate;
                break;
            }
        }
    }
    zoom(step, free_.center());
}

void DevelopModel::toggleZoom(std::optional<QPointF> at) {
    if (!zoom_.isFit()) {
        setZoom(Zoom::fit());
        return;
    }
    zoom(1, at ? *at : free_.center());
}

void DevelopModel::pan(QPointF delta) {
    if (zoom_.isFit()) return;
    setPhotoOrigin(clampedOrigin(photoOrigin_ + delta, zoom_.scaleValue()));
    refreshViewport();
}

void DevelopModel::refreshViewport() {
    if (!zoom_.isFit() && requested_) {
        const std::optional<QRectF> visible = visibleRegion();
        if (visible) {
            const double wanted = std::min(zoom_.scaleValue(), 1.0);
            if (requested_->region.contains(*visible) && k_band_low * wanted <= requested_->scale &&
                requested_->scale <= k_band_high * wanted) {
                return;
            }
        }
    }
    sendViewport();
}

void DevelopModel::sendViewport() {
    if (!sessionID_ || free_.width() < 1) return;
    setRequested(std::nullopt);
    QSizeF size;
    double scale = 0;
    QPointF offset;
    if (zoom_.isFit()) {
        size = QSizeF(free_.width() * backing_, free_.height() * backing_);
    } else {
        const std::optional<QRectF> visible = visibleRegion();
        if (!visible) return;
        const QRectF extended =
            visible->adjusted(-k_margin * visible->width(), -k_margin * visible->height(),
                              k_margin * visible->width(), k_margin * visible->height());
        const QRectF region = extended.intersected(QRectF(QPointF(0, 0), pictureSize()));
        scale = std::min(zoom_.scaleValue(), 1.0);
        size = QSizeF(scale * region.width(), scale * region.height());
        offset = QPointF(scale * region.left(), scale * region.top());
        setRequested(Requested{region, scale});
    }
    v1::Viewport viewport;
    viewport.mutable_size()->set_width(wholeAtLeast(size.width(), 1));
    viewport.mutable_size()->set_height(wholeAtLeast(size.height(), 1));
    viewport.set_scale(scale);
    viewport.set_x(wholeAtLeast(offset.x(), 0));
    viewport.set_y(wholeAtLeast(offset.y(), 0));
    v1::ColorTarget* target = viewport.mutable_color_target();
    target->set_primaries(v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    target->set_transfer(v1::TRANSFER_FUNCTION_LINEAR);
    target->set_peak(previewsSDR_ ? 1.0 : headroom_);
    viewport.set_histogram(true);
    viewport.set_curve_histogram(true);
    if (std::optional<v1::MaskDisplay> mask = settledMaskDisplay())
        *viewport.mutable_mask() = *mask;

    const bool mainChanged = !sameViewport(sentViewport_, viewport);
    const bool beforeChanged = beforeSessionID_ && !sameViewport(sentBeforeViewport_, viewport);
    if (!mainChanged && !beforeChanged) return;
    if (mainChanged) {
        setAskedForFrame(clock_.now());
        setAwaitsFrame(true);
        setSentViewport(viewport);
    }
    if (beforeChanged) setSentBeforeViewport(viewport);
    const std::string main = *sessionID_;
    const std::optional<std::string> before = beforeSessionID_;
    if (beforeChanged && compare_ == Compare::before) scope_.start(postViewport(viewport, *before));
    if (mainChanged) scope_.start(postViewport(viewport, main));
    if (beforeChanged && compare_ != Compare::before) scope_.start(postViewport(viewport, *before));
}

Task<> DevelopModel::postViewport(v1::Viewport viewport, std::string sessionID) {
    const client::RenderServiceClient render(host_);
    v1::SetViewportRequest request;
    request.set_session_id(sessionID);
    *request.mutable_viewport() = std::move(viewport);
    Result<v1::SetViewportResponse> posted = co_await render.setViewport(request);
    if (posted.ok()) co_return;
    if (sessionID_ && *sessionID_ == sessionID) {
        setSentViewport(std::nullopt);
    } else if (beforeSessionID_ && *beforeSessionID_ == sessionID) {
        setSentBeforeViewport(std::nullopt);
    }
    report(posted.error());
}

void DevelopModel::updateScreen(double headroom, double potential, double /*reference*/) {
    setScreenShowsHDR(potential > 1);
    if (!screenShowsHDR_) setPreviewsSDR(false);
    const double current = std::max(headroom, 1.0);
    if (std::abs(current - headroom_) / headroom_ > k_headroom_change) {
        setHeadroom(current);
        sendViewport();
    }
}

void DevelopModel::receive(const client::PalomirFrame& frame) {
    const v1::Frame& metadata = frame.metadata;
    if (beforeSessionID_ && *beforeSessionID_ == metadata.session_id()) {
        setBeforeFrame(frame);
        return;
    }
    if (!sessionID_ || *sessionID_ != metadata.session_id()) return;
    noteFrameCropAngle(metadata.draft_number());
    setFrame(frame);
    followPending(frame);
    if (work_) {
        auto& taken = work_->takenDrafts;
        for (auto pair = taken.rbegin(); pair != taken.rend(); ++pair) {
            if (pair->second > metadata.draft_number()) continue;
            const int request = pair->first;
            setShownDraftRequest(std::max(shownDraftRequest_, request));
            std::erase_if(taken, [request](const auto& entry) { return entry.first <= request; });
            break;
        }
    }
    const std::chrono::nanoseconds began =
        clock_.now() - std::chrono::nanoseconds(static_cast<std::int64_t>(metadata.duration_ns()));
    if (began >= askedForFrame_ - frameSlack && awaitsFrame_) setAwaitsFrame(false);
    if (metadata.has_histogram()) {
        const client::HistogramChannels channels = client::histogramChannels(metadata.histogram());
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

void DevelopModel::noteFrameCropAngle(std::uint64_t draftNumber) {
    const bool again = frameDraftNumber_ == draftNumber;
    frameDraftNumber_ = draftNumber;
    if (tool_ != Tool::crop || !crop_ || !work_) {
        draftAngles_.clear();
        frameCropAngle_.reset();
        return;
    }
    // A frame of a draft whose answer has come: that draft's angle. One of
    // the previous frame's draft: its angle. Any other shows a draft not
    // known yet, at an angle not known.
    const auto& taken = work_->takenDrafts;
    const auto answered = std::find_if(
        taken.rbegin(), taken.rend(), [&](const auto& pair) { return pair.second == draftNumber; });
    if (answered != taken.rend()) {
        const int request = answered->first;
        const auto angle = draftAngles_.find(request);
        frameCropAngle_ = angle == draftAngles_.end() ? std::nullopt : std::optional(angle->second);
        std::erase_if(draftAngles_, [request](const auto& entry) { return entry.first < request; });
    } else if (!again) {
        frameCropAngle_.reset();
    }
}

double DevelopModel::pendingTurn() const {
    if (tool_ != Tool::crop || !crop_ || !frameCropAngle_ || compare_ != Compare::off) return 0;
    return crop_->angle - *frameCropAngle_;
}

bool DevelopModel::canCompare() const { return versionID_ && document_ && tool_ != Tool::crop; }

void DevelopModel::toggleCompare(Compare compare) {
    if (!canCompare() && compare_ == Compare::off) return;
    setCompare(compare_ == compare ? Compare::off : compare);
}

void DevelopModel::openBeforeIfNeeded() {
    if (compare_ == Compare::off || !versionID_ || beforeSessionID_ || openingBefore_) return;
    setOpeningBefore(scope_.start(openBefore(*versionID_)));
}

Task<> DevelopModel::openBefore(std::string versionID) {
    const client::RenderServiceClient render(host_);
    v1::OpenSessionRequest request;
    request.set_version_id(versionID);
    request.set_view(v1::SESSION_VIEW_BEFORE);
    Result<v1::OpenSessionResponse> opened = co_await render.openSession(request);
    setOpeningBefore(std::nullopt);
    if (!opened.ok()) {
        setCompare(Compare::off);
        report(opened.error());
        co_return;
    }
    const std::string session = opened.value().session_id();
    if (versionID_ && *versionID_ == versionID && compare_ != Compare::off && !beforeSessionID_) {
        setBeforeSessionID(session);
        sendViewport();
        co_return;
    }
    scope_.start(dropSession(session));
    openBeforeIfNeeded();
}

void DevelopModel::closeBefore() {
    setBeforeFrame(std::nullopt);
    setSentBeforeViewport(std::nullopt);
    if (!beforeSessionID_) return;
    const std::string old = *beforeSessionID_;
    setBeforeSessionID(std::nullopt);
    scope_.start(dropSession(old));
}

double DevelopModel::splitLocation() const {
    const QRectF shown = visibleGeometry().intersected(free_);
    if (shown.isEmpty() || !(shown.width() > 0)) return free_.center().x();
    return shown.left() + splitPosition_ * shown.width();
}

void DevelopModel::moveSplit(double x) {
    const QRectF shown = visibleGeometry().intersected(free_);
    if (shown.isEmpty() || !(shown.width() > 0)) return;
    setSplitPosition(std::min(std::max((x - shown.left()) / shown.width(), 0.0), 1.0));
}

void DevelopModel::placeSplit(double position) {
    if (!(position == position)) return;
    setSplitPosition(std::min(std::max(position, 0.0), 1.0));
}

}  // namespace palomir::develop
