/*
 * Common ground for tools that draw over the photo: it converts points to and from normalised
 * coordinates, limits repaints to the drawn region, fades a preview ring and shows tool tips. What
 * is drawn, whether the ring shows and which help applies are asked of drawnRegion(),
 * previewsRing() and helpAt().
 */
#include "palomir/develop/parts/tool_overlay.hpp"

#include <QHelpEvent>
#include <QToolTip>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/overlay_hits.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

ToolOverlay::ToolOverlay(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

ToolOverlay::~ToolOverlay() = default;

// No placing animation at all counts as settled.
bool ToolOverlay::placingSettled() const { return !placing_ || placing_->isFinished(); }

QPointF ToolOverlay::normalised(QPointF at) const {
    return overlay::normalisedIn(at, QSizeF(size())).value_or(QPointF());
}

QPointF ToolOverlay::inView(QPointF normalised) const {
    return overlay::inView(normalised, QSizeF(size()));
}

void ToolOverlay::refresh() {
    // painted_ joins the new region so that a mark that has moved is also cleared from its old
    // place.
    const QRegion now = drawnRegion();
    update(painted_ | now);
}

void ToolOverlay::setTicker(style::FrameTicker* ticker) {
    ringFade_.reset();
    if (ticker) {
        // The new animator starts at the ring's present state, so changing tickers starts no fade.
        // Without a ticker previewOpacity() jumps between 0 and 1.
        ringFade_ = std::make_unique<style::Animator>(*ticker, QVariant(previewRing_ ? 1.0 : 0.0));
        connect(ringFade_.get(), &style::Animator::valueChanged, this, &ToolOverlay::refresh);
    }
}

void ToolOverlay::updatePreviewRing() {
    const bool shows = previewsRing();
    if (shows == previewRing_) return;
    previewRing_ = shows;
    if (!ringFade_) return;
    const auto* context = style::ViewContext::of(this);
    ringFade_->animateTo(shows ? 1.0 : 0.0, style::Motion::quick(),
                         context && context->reduceMotion());
}

double ToolOverlay::previewOpacity() const {
    if (ringFade_) return ringFade_->value().toDouble();
    return previewRing_ ? 1 : 0;
}

bool ToolOverlay::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text.toHtmlEscaped(), this);
        }
        // True in both cases: the request is dealt with here and does not reach QWidget's own tool
        // tip handling.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace palomir::develop
