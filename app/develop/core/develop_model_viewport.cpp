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

constexpr double kFitTolerance = 1.001;
// Keeps a scale that is a hair off a step from counting as a step of its own: at 0.997, zooming in
// skips 1 and goes to 2, because 1 is not above 0.997 * 1.01.
constexpr double kStepInTolerance = 1.01;
constexpr double kStepOutTolerance = 0.99;
// Share of the visible region added on each side, so short pans stay within what was rendered: a
// region 1000 wide is asked for with 350 more at either end.
constexpr double kMargin = 0.35;
// Limits within which a render at another scale is still good enough. For a wanted scale of 0.5,
// one made at 0.4 to 0.625 is kept.
constexpr double kBandLow = 0.8;
constexpr double kBandHigh = 1.25;
constexpr double kHeadroomChange = 0.05;
// Has to stay in ascending order, because stepZoom() takes the first match from either end.
constexpr std::array<double, 7> kSteps = {0.125, 0.25, 0.5, 1, 2, 4, 8};

// The lower bound is applied before the cast, since converting a negative double to an unsigned
// type is undefined. A size of 0.3 becomes 1, and an offset of -2 becomes 0.
std::uint32_t wholeAtLeast(double value, double least) {
    return static_cast<std::uint32_t>(std::max(std::round(value), least));
}

// With nothing sent yet this is false, so a first viewport always counts as a change.
bool sameViewport(const std::optional<v1::Viewport>& sent, const v1::Viewport& viewport) {
    return sent && MessageDifferencer::Equals(*sent, viewport);
}

}  // namespace

// Ignores a stage or free area smaller than one unit, and a layout equal to the present one.
void DevelopModel::layOut(QRectF stage, QRectF free, double backing) {
    RenderViewport& view = *viewport_;
    if (stage.width() < 1 || stage.height() < 1 || free.width() < 1 || free.height() < 1) return;
    const double kept = std::max(backing, 1.0);
    if (stage == view.stage() && free == view.free() && kept == view.backing()) return;
    const QRectF oldFree = view.free();
    view.setGeometry(stage, free, kept);
    // When zoomed in, the photo moves with the centre of the free area, so the same detail stays
    // in the middle: if a panel shifts the centre by -100, the origin shifts by -100 too, as far
    // as clamping allows. The first layout has no old centre to follow.
    if (!view.zoom().isFit() && oldFree.width() >= 1) {
        view.setPhotoOrigin(view.clampedOrigin(
            view.photoOrigin() + (free.center() - oldFree.center()), view.zoom().scaleValue()));
    }
    sendViewport();
}

void DevelopModel::zoom(double scale, QPointF around) {
    RenderViewport& view = *viewport_;
    const double target = std::min(scale, kMaximumZoom);
    // Anything at or barely above the fitting scale becomes fit mode rather than a fixed scale of
    // nearly the same size.
    if (target <= view.fitScale() * kFitTolerance) {
        setZoom(Zoom::fit());
        return;
    }
    const QRectF picture = view.visibleGeometry();
    const double current = view.zoomScale();
    // Keeps the picture point under the anchor in place. With the anchor at 300, the left edge at
    // 100 and the scale doubling, the left edge goes to 300 - 2 * 200 = -100, and the point is
    // still at 300. Clamping may then move it.
    const QPointF proposed(around.x() - target / current * (around.x() - picture.left()),
                           around.y() - target / current * (around.y() - picture.top()));
    view.setPhotoOrigin(view.clampedOrigin(proposed, target));
    // If the scale stays the same, as when zooming in further at the maximum, only the origin may
    // have moved, and a refresh is enough.
    if (view.zoom().isFit() || view.zoom().scaleValue() != target) {
        setZoom(Zoom::scale(target));
    } else {
        refreshViewport();
    }
}

void DevelopModel::stepZoom(bool in) {
    RenderViewport& view = *viewport_;
    const double current = view.zoomScale();
    // Used when no step lies beyond the current scale: zooming in ends at the maximum, and zooming
    // out ends at 0, which zoom() turns into fit.
    double step = in ? kMaximumZoom : 0;
    if (in) {
        for (double candidate : kSteps) {
            if (candidate > current * kStepInTolerance) {
                step = candidate;
                break;
            }
        }
    } else {
        for (auto candidate = kSteps.rbegin(); candidate != kSteps.rend(); ++candidate) {
            if (*candidate < current * kStepOutTolerance) {
                step = *candidate;
                break;
            }
        }
    }
    zoom(step, view.free().center());
}

// Goes between fit and full size. For a picture whose fitting scale is already 1 or more, zoom()
// answers with fit again.
void DevelopModel::toggleZoom(std::optional<QPointF> at) {
    if (!viewport_->zoom().isFit()) {
        setZoom(Zoom::fit());
        return;
    }
    zoom(1, at ? *at : viewport_->free().center());
}

// In fit mode the photo has no free position to move.
void DevelopModel::pan(QPointF delta) {
    RenderViewport& view = *viewport_;
    if (view.zoom().isFit()) return;
    view.setPhotoOrigin(view.clampedOrigin(view.photoOrigin() + delta, view.zoom().scaleValue()));
    refreshViewport();
}

// Skips the request while the last one still covers the visible region at a close enough scale;
// otherwise sends a new one. Fit mode always goes on to sendViewport(), which does its own check
// for repeats.
void DevelopModel::refreshViewport() {
    RenderViewport& view = *viewport_;
    if (!view.zoom().isFit() && view.requested()) {
        const std::optional<QRectF> visible = view.visibleRegion();
        if (visible) {
            const double wanted = std::min(view.zoom().scaleValue(), 1.0);
            if (view.requested()->region.contains(*visible) &&
                kBandLow * wanted <= view.requested()->scale &&
                view.requested()->scale <= kBandHigh * wanted) {
                return;
            }
        }
    }
    sendViewport();
}

// Builds the viewport from the current state and posts it to whichever sessions have not been sent
// the same one, so it can be called after any change without flooding the renderer.
void DevelopModel::sendViewport() {
    RenderViewport& view = *viewport_;
    if (!sessionID_ || view.free().width() < 1) return;
    // Cleared first, so that fit mode or an early return leaves no old region for
    // refreshViewport() to accept.
    view.setRequested(std::nullopt);
    QSizeF size;
    double scale = 0;
    QPointF offset;
    if (view.zoom().isFit()) {
        // Scale and offset stay 0 in fit mode, and only the size in device pixels counts: a free
        // area of 800 by 600 with a backing of 2 asks for 1600 by 1200.
        size = QSizeF(view.free().width() * view.backing(), view.free().height() * view.backing());
    } else {
        const std::optional<QRectF> visible = view.visibleRegion();
        if (!visible) return;
        const QRectF extended =
            visible->adjusted(-kMargin * visible->width(), -kMargin * visible->height(),
                              kMargin * visible->width(), kMargin * visible->height());
        // The margin must not reach past the picture's edges.
        const QRectF region = extended.intersected(QRectF(QPointF(0, 0), view.pictureSize()));
        // Nothing is rendered above full size: at a zoom of 4 the scale asked for is still 1.
        scale = std::min(view.zoom().scaleValue(), 1.0);
        size = QSizeF(scale * region.width(), scale * region.height());
        offset = QPointF(scale * region.left(), scale * region.top());
        view.setRequested(Requested{region, scale});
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
    target->set_peak(view.previewsSDR() ? 1.0 : view.headroom());
    viewport.set_histogram(true);
    viewport.set_curve_histogram(true);
    if (std::optional<v1::MaskDisplay> mask = settledMaskDisplay())
        *viewport.mutable_mask() = *mask;

    // The two sessions are compared separately, because a before session opened later has not been
    // sent a viewport the main one already has.
    const bool mainChanged = !sameViewport(view.sentViewport(), viewport);
    const bool beforeChanged =
        view.beforeSessionID() && !sameViewport(view.sentBeforeViewport(), viewport);
    if (!mainChanged && !beforeChanged) return;
    // Recorded before the posts start, so another call with the same viewport sends nothing while
    // they are under way.
    if (mainChanged) {
        view.setAskedForFrame(clock_.now());
        view.setAwaitsFrame(true);
        view.setSentViewport(viewport);
    }
    if (beforeChanged) view.setSentBeforeViewport(viewport);
    const std::string main = *sessionID_;
    const std::optional<std::string> before = view.beforeSessionID();
    // The session on screen goes first: the before session if it is shown alone, otherwise the
    // main one.
    if (beforeChanged && view.compare() == Compare::before)
        scope_.start(postViewport(viewport, *before));
    if (mainChanged) scope_.start(postViewport(viewport, main));
    if (beforeChanged && view.compare() != Compare::before)
        scope_.start(postViewport(viewport, *before));
}

Task<> DevelopModel::postViewport(v1::Viewport viewport, std::string sessionID) {
    const client::RenderServiceClient render(host_);
    v1::SetViewportRequest request;
    request.set_session_id(sessionID);
    *request.mutable_viewport() = std::move(viewport);
    Result<v1::SetViewportResponse> posted = co_await render.setViewport(request);
    if (posted.ok()) co_return;
    // The sessions may have changed during the wait. A refusal for one that is no longer open
    // touches neither record and is only reported.
    if (sessionID_ && *sessionID_ == sessionID) {
        // No frame answers a viewport the renderer refused: unless a later
        // viewport is on its way, the wait for one ends here, as it does when
        // a render fails, and the next change posts again.
        const bool latest = sameViewport(viewport_->sentViewport(), request.viewport());
        viewport_->setSentViewport(std::nullopt);
        if (latest) viewport_->setAwaitsFrame(false);
    } else if (viewport_->beforeSessionID() && *viewport_->beforeSessionID() == sessionID) {
        viewport_->setSentBeforeViewport(std::nullopt);
    }
    report(posted.error());
}

void DevelopModel::updateScreen(double headroom, double potential, double /*reference*/) {
    RenderViewport& view = *viewport_;
    view.setScreenShowsHDR(potential > 1);
    // A screen that cannot show HDR has no use for the SDR preview switch, so it is turned off.
    if (!view.screenShowsHDR()) setPreviewsSDR(false);
    const double current = std::max(headroom, 1.0);
    // Measured against the stored headroom, not the last reading, so slow drift still adds up to a
    // change. From 2.0, a reading of 2.08 is ignored and 2.2 is taken.
    if (std::abs(current - view.headroom()) / view.headroom() > kHeadroomChange) {
        view.setHeadroom(current);
        sendViewport();
    }
}

// Both callbacks hold the frame by reference, so they may run only while this call lasts.
void DevelopModel::receive(const client::PalomirFrame& frame) {
    RenderViewport::Arrival arrival;
    arrival.mainSession = sessionID_;
    arrival.takenDrafts = work_ ? &work_->takenDrafts : nullptr;
    arrival.now = clock_.now();
    arrival.stored = [this, &frame] {
        cropFrameAngles_->noteFrame(frame.metadata.draft_number(),
                                    work_ ? &work_->takenDrafts : nullptr);
        // A frame shows that the picture could be decoded after all; those who
        // hear of that already see the frame.
        setUnshowable(std::nullopt);
        setStandIn(std::nullopt);
    };
    arrival.told = [this, &frame] { pending_->follow(frame); };
    viewport_->receive(frame, arrival);
}

bool DevelopModel::canCompare() const { return versionID_ && document_ && tool_ != Tool::crop; }

void DevelopModel::toggleCompare(Compare compare) {
    const Compare shown = viewport_->compare();
    // Comparing can always be switched off, even when it could not be started now.
    if (!canCompare() && shown == Compare::off) return;
    setCompare(shown == compare ? Compare::off : compare);
}

// Does nothing while a before session exists or is being opened, so repeated calls do not open a
// second one.
void DevelopModel::openBeforeIfNeeded() {
    RenderViewport& view = *viewport_;
    if (view.compare() == Compare::off || !versionID_ || view.beforeSessionID() ||
        view.openingBefore())
        return;
    view.setOpeningBefore(scope_.start(openBefore(*versionID_)));
}

Task<> DevelopModel::openBefore(std::string versionID) {
    const client::RenderServiceClient render(host_);
    v1::OpenSessionRequest request;
    request.set_version_id(versionID);
    request.set_view(v1::SESSION_VIEW_BEFORE);
    Result<v1::OpenSessionResponse> opened = co_await render.openSession(request);
    // Cleared before anything else, or the retry at the end would take this finished attempt for
    // one still running.
    viewport_->setOpeningBefore(std::nullopt);
    if (!opened.ok()) {
        setCompare(Compare::off);
        report(opened.error());
        co_return;
    }
    const std::string session = opened.value().session_id();
    // While the session was opening, the photo may have changed or comparing may have ended. The
    // session is then dropped, and a new one is opened if the present state still calls for it.
    if (versionID_ && *versionID_ == versionID && viewport_->compare() != Compare::off &&
        !viewport_->beforeSessionID()) {
        viewport_->setBeforeSessionID(session);
        sendViewport();
        co_return;
    }
    scope_.start(dropSession(session));
    openBeforeIfNeeded();
}

void DevelopModel::closeBefore() {
    RenderViewport& view = *viewport_;
    view.setBeforeFrame(std::nullopt);
    view.setSentBeforeViewport(std::nullopt);
    if (!view.beforeSessionID()) return;
    // Copied before the ID is cleared, as the drop still needs it.
    const std::string old = *view.beforeSessionID();
    view.setBeforeSessionID(std::nullopt);
    scope_.start(dropSession(old));
}

// Turns a position on screen into a fraction of the picture's visible width: with the left edge at
// 100 and a width of 400, x = 300 gives 0.5. Positions outside end at 0 or 1.
void DevelopModel::moveSplit(double x) {
    RenderViewport& view = *viewport_;
    const QRectF shown = view.visibleGeometry().intersected(view.free());
    if (shown.isEmpty() || !(shown.width() > 0)) return;
    view.setSplitPosition(std::min(std::max((x - shown.left()) / shown.width(), 0.0), 1.0));
}

void DevelopModel::placeSplit(double position) {
    // False only for NaN, which would pass through the min and max below and be stored.
    if (!(position == position)) return;
    viewport_->setSplitPosition(std::min(std::max(position, 0.0), 1.0));
}

}  // namespace palomir::develop
