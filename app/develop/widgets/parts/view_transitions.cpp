/*
 * Moves views in and out in two ways: one scales and fades a view through a graphics effect, the
 * other slides it up by its own height. In both, an animator holds the progress and its
 * valueChanged signal leads to apply(), which brings the view in line with it. Turning back
 * halfway goes on from the current value for the scale and fade, while the slide's insert() starts
 * again from fully away.
 */
#include "palomir/develop/parts/view_transitions.hpp"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace palomir::develop {

// --- ScaleFadeEffect -------------------------------------------------------------

ScaleFadeEffect::ScaleFadeEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleFadeEffect::setAmounts(double scale, double opacity) {
    if (scale == scale_ && opacity == opacity_) return;
    scale_ = scale;
    opacity_ = opacity;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    if (opacity_ <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling happens around the centre: with the centre at x = 50 and a scale of 0.9, the left
    // edge at 0 lands on 5.
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

// --- ScaleFadeTransition ---------------------------------------------------------

ScaleFadeTransition::ScaleFadeTransition(QWidget* view, style::FrameTicker& ticker,
                                         double fromScale)
    : QObject(view),
      view_(view),
      fromScale_(fromScale),
      presence_(ticker, view->isHidden() ? 0.0 : 1.0, this) {
    connect(&presence_, &style::Animator::valueChanged, this, &ScaleFadeTransition::apply);
    connect(&presence_, &style::Animator::finished, this, &ScaleFadeTransition::settle);
}

void ScaleFadeTransition::insert() {
    removing_ = false;
    if (view_->isHidden()) {
        // Presence drops to 0 before the view is shown, or it could appear in full first. A view
        // still on its way out skips this and returns from where it is.
        presence_.setValue(0.0);
        view_->show();
        // Needed after show(), because apply() removes the effect while the view is hidden.
        apply();
    }
    presence_.animateTo(1.0);
    // An animation with nothing to do is not running here, and settle() then completes the
    // transition directly.
    if (!presence_.isRunning()) settle();
}

void ScaleFadeTransition::remove() {
    removing_ = true;
    if (view_->isHidden()) {
        settle();
        return;
    }
    presence_.animateTo(0.0);
    if (!presence_.isRunning()) settle();
}

void ScaleFadeTransition::apply() {
    const double shown = presence();
    if (shown >= 1 || view_->isHidden()) {
        // At full presence the view paints directly again. Qt deletes the old effect when another,
        // or none, is set.
        view_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<ScaleFadeEffect*>(view_->graphicsEffect());
    if (!effect) {
        effect = new ScaleFadeEffect(view_);
        view_->setGraphicsEffect(effect);
    }
    // A spring may pass its end a little: the scale may too, the opacity not.
    effect->setAmounts(scale(), std::clamp(shown, 0.0, 1.0));
}

void ScaleFadeTransition::settle() {
    // A new direction may already be under way; its own end will settle it.
    if (presence_.isRunning()) return;
    if (removing_) {
        removing_ = false;
        // Hidden before the effect goes, or the view could show for a moment at full size and
        // opacity.
        view_->hide();
        view_->setGraphicsEffect(nullptr);
        presence_.setValue(0.0);
    } else {
        apply();
    }
    emit finished();
}

// --- TopEdgeMove -------------------------------------------------------------------

TopEdgeMove::TopEdgeMove(QWidget* view, style::FrameTicker& ticker)
    : QObject(view), view_(view), away_(ticker, 0.0, this), place_(view->pos()) {
    view_->installEventFilter(this);
    connect(&away_, &style::Animator::valueChanged, this, &TopEdgeMove::apply);
}

// Zero at the view's place and its whole height when fully away: 0.25 of a view 40 high is 10.
double TopEdgeMove::offset() const { return away_.value().toDouble() * view_->height(); }

void TopEdgeMove::insert() {
    away_.setValue(1.0);
    away_.animateTo(0.0);
    // Applied at once, so the view is already in its starting place before the next tick.
    apply();
}

void TopEdgeMove::remove() {
    away_.animateTo(1.0);
    apply();
}

void TopEdgeMove::apply() {
    // The follower gets the share that is in view: 1 at the place, 0 when fully away.
    if (follower_) follower_(1 - away_.value().toDouble());
    const QPoint shifted = place_ - QPoint(0, static_cast<int>(std::lround(offset())));
    if (view_->pos() == shifted) return;
    // The flag marks the move as this object's own. Without it eventFilter() would take the
    // shifted position for a new place and the view would drift.
    shifting_ = true;
    view_->move(shifted);
    shifting_ = false;
}

bool TopEdgeMove::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && !shifting_) {
        if (event->type() == QEvent::Move) {
            // Its layout (or owner) placed it: that is its place from now on.
            place_ = view_->pos();
            if (away_.value().toDouble() != 0) apply();
        } else if (event->type() == QEvent::Resize && away_.value().toDouble() != 0) {
            apply();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace palomir::develop
