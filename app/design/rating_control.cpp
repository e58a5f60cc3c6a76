/*
 * Draws five stars, previews a rating under the pointer and reports clicks and accessibility steps
 * through onRate_. The row does not adopt what it reports; rating_ changes when the caller passes
 * it to setRating. Without onRate_ the row is only a display and ignores the pointer. The pulsing
 * glow is painted by a separate widget under the row, and updateTicking starts and stops its
 * frames whenever the hovered star or the view context changes.
 */
#include "palomir/design/rating_control.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/rounded_star.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// The row is one adjustable element; the stars are not exposed.
class RatingAccessible : public QAccessibleWidget {
  public:
    explicit RatingAccessible(RatingControl* control)
        : QAccessibleWidget(control, QAccessible::Slider) {}
    RatingControl* control() const { return static_cast<RatingControl*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return control()->accessibleLabel();
        if (t == QAccessible::Value) return control()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (name == increaseAction())
            control()->increment();
        else if (name == decreaseAction())
            control()->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Stars count from 1. At size 20 they are 24 wide and start 31 apart, so the fifth ends at 4 * 31
// + 24 = 148, which is the 7.4 * size of sizeHint.
QRectF starFrame(int star, double size) {
    return QRectF((star - 1) * 1.55 * size, 0, 1.2 * size, 1.2 * size);
}

// A clear layer covering `area` at the device's pixel ratio; the accent edge
// is drawn from such a layer.
QImage clearLayer(const QRectF& area, double ratio) {
    // The image is measured in device pixels, rounded up so that no edge is cut off: an area of 24
    // by 24 at ratio 2 needs 48 by 48. Setting the ratio afterwards lets painters go on using
    // logical units.
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    return layer;
}

}  // namespace

// The glows of a rating row, stacked just under it and one star size larger
// on every side; no pointer events, hidden from accessibility.
class RatingGlow : public style::RimOverlay {
  public:
    explicit RatingGlow(RatingControl* control)
        : RimOverlay(control, control->starSize(), true), control_(control) {
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The glow is a sibling of the row and not its child, so it can still be asked to paint
        // when the row is gone.
        if (!control_) return;
        QPainter painter(this);
        const style::Theme theme = style::ViewContext::themeOf(this);
        const double size = control_->starSize();
        const double ratio = devicePixelRatioF();
        // The overlay is larger than the row, so the star frames, which are relative to the row,
        // are moved to where the row lies within it.
        const QPointF origin = hostRect().topLeft();
        for (int n = 1; n <= 5; ++n) {
            if (!control_->isGlowOn(n)) continue;
            const QRectF frame = starFrame(n, size).translated(origin);
            const double pad = size;
            const QRectF area = frame.adjusted(-pad, -pad, pad, pad);
            QImage content = clearLayer(area, ratio);
            {
                QPainter p(&content);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(-area.topLeft());
                const QPainterPath star = style::RoundedStar::path(frame);
                const double phase = control_->glowPhase(n);
                style::paintBlurredLayer(p, frame, 0.3 * size, 0.3 + 0.45 * phase,
                                         [&](QPainter& g) {
                                             const double scale = 1.1 + 0.2 * phase;
                                             // Scaling between two opposite shifts makes the star
                                             // grow about its own centre, from 1.1 to 1.3 times
                                             // its size as the phase goes from 0 to 1.
                                             g.translate(frame.center());
                                             g.scale(scale, scale);
                                             g.translate(-frame.center());
                                             g.fillPath(star, style::rimAccent());
                                         });
            }
            style::paintAccentEdge(painter, content, area.topLeft(), theme, true);
        }
    }

  private:
    QPointer<RatingControl> control_;
};

// Maps the sine from -1..1 to 0..1, with a period of 1.4 seconds. Each star trails the one before
// it by 0.7 radians, about 0.16 seconds, so the pulse runs along the row. Star 1 at 0 seconds
// gives (sin(-0.7) + 1) / 2, about 0.18.
double ratingGlowPhase(double referenceSeconds, int star) {
    return (std::sin(2 * std::numbers::pi * referenceSeconds / 1.4 - 0.7 * star) + 1) / 2;
}

RatingControl::RatingControl(int rating, double size, bool onPhoto, bool inAccent, OnRate onRate,
                             style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      rating_(rating),
      size_(size),
      onPhoto_(onPhoto),
      inAccent_(inAccent),
      onRate_(std::move(onRate)),
      ticker_(ticker) {
    installAccessibleFactory<RatingControl, RatingAccessible>();
    // Without tracking, moves would arrive only while a button is held, and there would be no
    // preview.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

RatingControl::~RatingControl() {
    // The listener's lambda holds this object, so it must be removed before the object goes.
    if (listener_) ticker_.remove(listener_);
}

// The gap between stars is 0.35 * size, and adding half of it puts the border between two stars in
// the middle of the gap. At size 20, x = 27 gives 30.5 / 31 and star 1, while x = 28 gives 31.5 /
// 31 and star 2. Positions beyond either end fall to star 1 or 5.
int RatingControl::starIndex(double x, double size) {
    const double q = (x + 0.175 * size) / (1.55 * size);
    const int n = int(std::trunc(q)) + 1;
    return std::clamp(n, 1, 5);
}

QSize RatingControl::sizeHint() const {
    return QSize(int(std::ceil(7.4 * size_)), int(std::ceil(1.2 * size_)));
}

// Does not call onRate_, so the caller can use it to answer a report.
void RatingControl::setRating(int rating) {
    if (rating == rating_) return;
    rating_ = rating;
    updateTicking();
    update();
    QAccessibleValueChangeEvent event(this, rating);
    QAccessible::updateAccessibility(&event);
}

bool RatingControl::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

// The glow belongs to the preview and not to the rating: with the pointer on star 3, stars 1 to 3
// glow, whatever rating_ is.
bool RatingControl::isGlowOn(int star) const {
    if (!inAccent_ || reduceMotion() || !hovered_) return false;
    return *hovered_ >= star;
}

double RatingControl::glowPhase(int star) const {
    return ratingGlowPhase(style::referenceSeconds(ticker_.clock()), star);
}

// Brings the glow widget and the frame listener in line with isGlowOn, and may be called at any
// time. The widget is made when first needed, and only if the row has a parent for it to be a
// sibling in. The listener exists only while some star glows, so an idle row asks for no frames; a
// listener_ of 0 means there is none.
void RatingControl::updateTicking() {
    bool lit = false;
    for (int n = 1; n <= 5; ++n) lit = lit || isGlowOn(n);
    if (lit && !glow_ && parentWidget()) glow_ = new RatingGlow(this);
    if (lit && !listener_) {
        listener_ = ticker_.listen([this](std::chrono::nanoseconds) {
            if (glow_) glow_->update();
        });
    } else if (!lit && listener_) {
        ticker_.remove(listener_);
        listener_ = 0;
    }
    // The glows vanish at once when they go out.
    if (glow_) glow_->update();
}

void RatingControl::setHovered(std::optional<int> hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    updateTicking();
    update();
}

void RatingControl::mouseMoveEvent(QMouseEvent* event) {
    if (!onRate_) return;
    // While a button is held, moves keep arriving from outside the row, and these must end the
    // preview.
    if (rect().contains(event->position().toPoint()))
        setHovered(starIndex(event->position().x()));
    else
        setHovered(std::nullopt);
}

void RatingControl::leaveEvent(QEvent*) {
    if (onRate_) setHovered(std::nullopt);
}

void RatingControl::showEvent(QShowEvent*) {
    // Reduce motion may switch on while the pointer rests on a glowing row.
    if (const style::ViewContext* context = style::ViewContext::of(this))
        connect(context, &style::ViewContext::changed, this, &RatingControl::contextChanged,
                Qt::UniqueConnection);
}

void RatingControl::contextChanged() {
    updateTicking();
    update();
}

// On a row without onRate_ the press is left unaccepted and goes on to the parent, so a click on
// the stars acts as a click on what lies beneath.
void RatingControl::mousePressEvent(QMouseEvent* event) { event->setAccepted(bool(onRate_)); }

void RatingControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!onRate_ || event->button() != Qt::LeftButton ||
        !rect().contains(event->position().toPoint()))
        return;
    const int n = starIndex(event->position().x());
    // A click on the star that equals the rating clears it: at rating 3, star 3 reports 0 and star
    // 4 reports 4.
    onRate_(n == rating_ ? 0 : n);
}

QString RatingControl::accessibleLabel() const {
    return client::Strings::launch().text(style::designSystemText("designSystem.rating.label"));
}

QString RatingControl::accessibleValue() const {
    if (rating_ != 0) return style::ratingStarsText(rating_);
    return client::Strings::launch().text(style::designSystemText("designSystem.rating.none"));
}

// At the end of the range the same value is reported again, here 5 and in decrement 0.
void RatingControl::increment() {
    if (onRate_) onRate_(std::clamp(rating_ + 1, 0, 5));
}

void RatingControl::decrement() {
    if (onRate_) onRate_(std::clamp(rating_ - 1, 0, 5));
}

void RatingControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const style::Theme theme = style::ViewContext::themeOf(this);
    // The preview takes the place of the rating while the pointer is on the row, even when it is
    // lower.
    const int display = hovered_.value_or(rating_);
    const double ratio = devicePixelRatioF();
    const QColor accent = style::rimAccent();
    for (int n = 1; n <= 5; ++n) {
        const bool lit = display >= n;
        // A preview is in the accent colour on every row; a resting rating only where inAccent_ is
        // set.
        const bool accentFill = lit && (hovered_ || inAccent_);
        const QRectF frame = starFrame(n, size_);
        // The star is drawn into an image first for the accent edge; its glow
        // is the sibling's, under the row.
        const double pad = 0.1 * size_;
        // The outline is 0.12 * size wide and half of it lies outside the star, so the margin of
        // 0.1 leaves room for it.
        const QRectF area = frame.adjusted(-pad, -pad, pad, pad);
        QImage content = clearLayer(area, ratio);
        {
            QPainter p(&content);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-area.topLeft());
            const QPainterPath star = style::RoundedStar::path(frame);
            // An unlit star keeps this clear fill and gets only the outline below.
            QColor fill = Qt::transparent;
            if (accentFill)
                fill = accent;
            else if (lit)
                fill = onPhoto_ ? QColor(Qt::white) : theme.primaryInk();
            p.fillPath(star, fill);
            if (!lit) {
                QPen pen(
                    onPhoto_ ? withOpacity(Qt::white, 0.4) : withOpacity(theme.secondaryInk(), 0.7),
                    0.12 * size_, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
                pen.setMiterLimit(10);
                p.strokePath(star, pen);
            }
        }
        style::paintAccentEdge(painter, content, area.topLeft(), theme, accentFill);
    }
}

}  // namespace palomir::design
