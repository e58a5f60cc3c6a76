/*
 * Draws the crop guides over the picture and turns left-button drags into guide edits. The guides
 * themselves live in the model's CropGuides; the overlay holds just the gesture in progress, in
 * press_, pressed_, drawing_ and moving_. A press records where it landed and what lay there,
 * moves past a threshold start drawing or moving, and the release commits the result to the model.
 * Painting and hit testing both take their end points from ends(), so a guide is grabbed where it
 * is seen, even halfway through a drag.
 */
#include "palomir/develop/crop/guide_overlay.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/develop/crop/crop_gesture_math.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/overlay_hits.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {
namespace {

constexpr double kHandleSquare = 24;
constexpr double kRemoveSide = 16;
constexpr double kDrawMinimum = 4;
constexpr double kMoveMinimum = 1;
const QColor kAccent(242, 207, 29);

// The dark stroke is 3 wide and the accent 1.5, which leaves a 0.75 rim on both sides that keeps
// the line readable on bright pictures.
void strokeGuide(QPainter& painter, QPointF p0, QPointF p1) {
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.45f), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(p0, p1);
    painter.setPen(QPen(kAccent, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(p0, p1);
}

void paintHandle(QPainter& painter, QPointF centre) {
    QPainterPath dot;
    dot.addEllipse(centre, 4.5, 4.5);
    style::paintShadow(painter, dot, QColor::fromRgbF(0, 0, 0, 0.5f), 1.5, QPointF());
    painter.fillPath(dot, Qt::white);
    style::strokeInside(painter, dot, kAccent, 1.5);
}

void paintRemove(QPainter& painter, QPointF centre) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.drawEllipse(centre, kRemoveSide / 2, kRemoveSide / 2);
    // The cross mark, about 7 points across.
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const double arm = 2.6;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

// The edges count as inside. With a side of 24, a point 12 right and 12 down of the centre is a
// hit, though it lies about 17 away.
bool inSquare(QPointF at, QPointF centre, double side) {
    return std::abs(at.x() - centre.x()) <= side / 2 && std::abs(at.y() - centre.y()) <= side / 2;
}

}  // namespace

GuideOverlay::GuideOverlay(DevelopModel& model, QWidget* parent) : ToolOverlay(model, parent) {
    setObjectName(QStringLiteral("guideOverlay"));
    setCursor(Qt::CrossCursor);
    hide();
    connect(&model_.cropGuides(), &CropGuides::guidesChanged, this, &GuideOverlay::refresh);
}

bool GuideOverlay::showsHint() const { return model_.cropGuides().guides().empty() && !drawing_; }

// Gives a guide's ends in view coordinates, or nullopt when the model has no place for the id;
// callers skip such a guide.
std::optional<std::pair<QPointF, QPointF>> GuideOverlay::ends(const QUuid& id) const {
    const auto place = model_.cropGuides().guidePlaces().find(id);
    if (place == model_.cropGuides().guidePlaces().end()) return std::nullopt;
    QPointF p0 = inView(place->second.start);
    QPointF p1 = inView(place->second.end);
    // The conditional picks p0 or p1 as an assignable value, so the end being dragged follows the
    // pointer while the model keeps the old one until release.
    if (moving_ && moving_->id == id) (moving_->atEnd ? p1 : p0) = moving_->point;
    return std::pair{p0, p1};
}

std::vector<GuideOverlay::Hit> GuideOverlay::hitList() const {
    std::vector<Hit> list;
    // Later guides lie above earlier ones; in a guide, the button lies above its handles.
    for (const CropGuide& guide : model_.cropGuides().guides()) {
        const auto drawn = ends(guide.id);
        if (!drawn) continue;
        const auto [p0, p1] = *drawn;
        list.push_back({Target{guide.id, Target::Part::start}, p0});
        list.push_back({Target{guide.id, Target::Part::end}, p1});
        // The middle is worked out from the drawn ends, so the button travels along while an end
        // is dragged.
        list.push_back({Target{guide.id, Target::Part::remove}, (p0 + p1) / 2});
    }
    return list;
}

// A handle is hit within a 24-wide square although its dot is 9 across, which makes it easier to
// grab; the remove button is hit only within its drawn circle of radius 8.
std::optional<GuideOverlay::Target> GuideOverlay::targetAt(QPointF at) const {
    return overlay::topmost(hitList(), at,
                            [](const Hit& hit, QPointF point) {
                                if (hit.target->part == Target::Part::remove)
                                    return overlay::within(point, hit.centre, kRemoveSide / 2);
                                return inSquare(point, hit.centre, kHandleSquare);
                            })
        .target;
}

QString GuideOverlay::helpAt(QPointF at) const {
    const std::optional<Target> over = targetAt(at);
    if (over && over->part == Target::Part::remove) return developWord("develop.crop.removeGuide");
    return {};
}

QRegion GuideOverlay::drawnRegion() const { return QRegion(rect()); }

void GuideOverlay::paintEvent(QPaintEvent*) {
    notePainted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const CropGuide& guide : model_.cropGuides().guides()) {
        const auto drawn = ends(guide.id);
        if (!drawn) continue;
        const auto [p0, p1] = *drawn;
        // The order matches hitList: handles cover the line's ends, and the button covers both on
        // a very short guide.
        strokeGuide(painter, p0, p1);
        paintHandle(painter, p0);
        paintHandle(painter, p1);
        paintRemove(painter, (p0 + p1) / 2);
    }
    if (drawing_) strokeGuide(painter, drawing_->start, drawing_->end);
    if (showsHint()) {
        const QString hint = developWord("develop.crop.guidesHint");
        const QFont& font = style::Typography::body();
        painter.setFont(font);
        // The extra 24 leaves 12 on each side of the text. The corner radius of 13 is half the
        // height of 26, so the ends are full half circles.
        const double width = QFontMetricsF(font).horizontalAdvance(hint) + 24;
        const QRectF capsule((this->width() - width) / 2, 14, width, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        painter.drawRoundedRect(capsule, 13, 13);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, hint);
    }
}

void GuideOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press_ = event->position();
    // The target is fixed at press time; moves and the release act on it, whatever the pointer
    // passes over meanwhile.
    pressed_ = targetAt(event->position());
}

void GuideOverlay::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!press_ || !(event->buttons() & Qt::LeftButton)) {
        updatePointer(at);
        return;
    }
    // The threshold tests below use the raw position, while the point that is drawn and later
    // stored is held within the overlay.
    const QPointF held = crop_math::clamped(at, size());
    if (pressed_ && pressed_->part != Target::Part::remove) {
        // The threshold counts only until the drag has begun. After that, coming back close to the
        // press point still moves the end.
        if (!moving_ && !design::DragRecognizer::passes(*press_, at, kMoveMinimum)) return;
        moving_ = Moving{pressed_->id, pressed_->part == Target::Part::end, held};
        setCursor(overlay::handCursor(true));
    } else if (!pressed_) {
        if (!drawing_ && !design::DragRecognizer::passes(*press_, at, kDrawMinimum)) return;
        drawing_ = Drawing{*press_, held};
    } else {
        // A press on the remove button doesn't turn into a drag; the release decides whether it
        // counts.
        return;
    }
    // This target stays set for as long as the drag lasts; becomeIdle clears it.
    model_.cropGuides().setGuideTarget(normalised(held));
    refresh();
}

void GuideOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_) return;
    const QPointF at = crop_math::clamped(event->position(), size());
    const QPointF start = *press_;
    const std::optional<Target> pressed = pressed_;
    const bool drew = drawing_.has_value();
    const std::optional<Moving> moved = moving_;
    // The gesture is copied out above because this call wipes it. Going idle before the model is
    // edited means a repaint set off by the edit no longer shows the drag.
    becomeIdle();
    if (drew) {
        const QPointF from = normalised(start);
        const QPointF to = normalised(at);
        // A guide that is too short is dropped and the model stays as it was.
        if (crop_math::guideLongEnough(from, to, size())) model_.cropGuides().addGuide(from, to);
    } else if (moved) {
        model_.cropGuides().moveGuide(moved->id, moved->atEnd, normalised(at));
    } else if (pressed && pressed->part == Target::Part::remove && targetAt(event->position()) &&
               targetAt(event->position())->part == Target::Part::remove &&
               targetAt(event->position())->id == pressed->id) {
        // Reached only when the release is over the button of the same guide as the press, so
        // sliding off the button cancels the removal.
        model_.cropGuides().removeGuide(pressed->id);
    }
    // A drag leaves the holding hand as the cursor, so the cursor is chosen anew for what now lies
    // under the pointer.
    updatePointer(event->position());
    refresh();
}

void GuideOverlay::hideEvent(QHideEvent* event) {
    // A drag cut short changes nothing in the model.
    becomeIdle();
    ToolOverlay::hideEvent(event);
}

void GuideOverlay::becomeIdle() {
    // The guide target is set only by a real drag, so a plain click or a hide without a drag
    // leaves the model alone. This has to be read before the resets.
    const bool wasBusy = drawing_ || moving_;
    press_.reset();
    pressed_.reset();
    drawing_.reset();
    moving_.reset();
    if (wasBusy) model_.cropGuides().setGuideTarget(std::nullopt);
}

void GuideOverlay::updatePointer(QPointF at) {
    // The help over the remove button comes from helpAt, as the other layers' does.
    const std::optional<Target> over = targetAt(at);
    if (!over) {
        setCursor(Qt::CrossCursor);
    } else if (over->part == Target::Part::remove) {
        setCursor(Qt::ArrowCursor);
    } else {
        setCursor(overlay::handCursor(false));
    }
}

}  // namespace palomir::develop
