/*
 * Draws a label, a track with a knob and a value in one row, and turns drags, clicks, arrow keys,
 * accessibility steps and typed text into reports through onChange_. None of these inputs writes
 * value_: after construction it changes only in setValue, so a caller that wants a reported value
 * to stay must pass it back. While a drag runs, dragOrigin_ fixes where it began and dragValue_
 * holds the value last reported. A click on the value opens a text field over it, and typing_
 * decides whether that field may still commit.
 */
#include "palomir/design/parameter_slider.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {

// The row is one adjustable element; its parts are not exposed.
QString sliderName(const ParameterSlider& slider) { return slider.labelText(); }

// Qt asks the installed factories in turn, so null for a foreign key leaves the object to the
// others.
QAccessibleInterface* sliderFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("palomir::design::ParameterSlider"))
        if (auto* slider = qobject_cast<ParameterSlider*>(object))
            return new detail::SteppedSliderAccessible<ParameterSlider>(slider, &sliderName);
    return nullptr;
}

constexpr double kTrackHeight = 3;
constexpr double kKnob = 11;
constexpr double kTick = 6;

}  // namespace

ParameterSlider::ParameterSlider(client::LocalizedText label, style::SliderScale scale,
                                 double value, double labelWidth, OnChange onChange,
                                 QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      scale_(scale),
      value_(value),
      labelWidth_(labelWidth),
      onChange_(std::move(onChange)) {
    installAccessibleFactoryOnce(sliderFactory);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    drag_ = new DragRecognizer(this, 0);
    drag_->changed = [this](const DragRecognizer::Drag& drag) { dragChanged(drag); };
    drag_->ended = [this](const DragRecognizer::Drag& drag) { dragEnded(drag, false); };
    // A cancel brings no drag with it, so one is made that starts and ends at the last known
    // location. The cancelled flag keeps it out of the double click test and its timing.
    drag_->cancelled = [this] {
        dragEnded(DragRecognizer::Drag{lastDragLocation_, lastDragLocation_}, true);
    };
}

ParameterSlider::~ParameterSlider() {
    // A field that loses the keyboard while the row goes takes nothing.
    typing_ = false;
    // The field is a child and is deleted only in the base destructor, when this class's own
    // members are already gone, so its events must stop coming here first.
    if (field_) field_->removeEventFilter(this);
}

void ParameterSlider::setLabel(const client::LocalizedText& label) {
    if (label == label_) return;
    label_ = label;
    update();
}

void ParameterSlider::setScale(const style::SliderScale& scale) {
    if (scale == scale_) return;
    scale_ = scale;
    update();
}

// Does not call onChange_, so a caller may answer a report with setValue without starting a loop.
// During a drag the accessibility event is held back, as the value may change with every move.
void ParameterSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    if (!isDragging()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
}

void ParameterSlider::setLabelWidth(double labelWidth) {
    if (labelWidth == labelWidth_) return;
    labelWidth_ = labelWidth;
    updateGeometry();
    placeField();
    update();
}

bool ParameterSlider::isActive() const { return isDragging() || hovering_ || hasFocus(); }

QRectF ParameterSlider::labelRect() const { return QRectF(0, 0, labelWidth_, height()); }

// What remains between label and value after one spacing on each side. A row too narrow for them
// gets a width of 0, not a negative one.
double ParameterSlider::trackWidth() const {
    return std::max(0.0, width() - labelWidth_ - kValueWidth - 2 * kSpacing);
}

// Covers the full height of the row, so a drag may begin above or below the thin line that is
// drawn.
QRectF ParameterSlider::trackRect() const {
    return QRectF(labelWidth_ + kSpacing, 0, trackWidth(), height());
}

QRectF ParameterSlider::valueRect() const {
    return QRectF(width() - kValueWidth, 0, kValueWidth, height());
}

QString ParameterSlider::labelText() const { return label_.resolved(); }

QString ParameterSlider::valueText() const {
    return scale_.text(shownValue(), detail::localeOf(this));
}

// The last term is the room left for the track: 120 here, and 20 in minimumSizeHint.
QSize ParameterSlider::sizeHint() const {
    return QSize(int(std::ceil(labelWidth_ + 2 * kSpacing + kValueWidth + 120)), int(kHeight));
}

QSize ParameterSlider::minimumSizeHint() const {
    return QSize(int(std::ceil(labelWidth_ + 2 * kSpacing + kValueWidth + 20)), int(kHeight));
}

void ParameterSlider::report(double value, style::ChangePhase phase) {
    if (onChange_) onChange_(value, phase);
}

// Only a drag that starts on the track is taken. Once dragOrigin_ is set, the pointer may leave
// the track and the drag goes on. Without Alt, a start 50 along a 200 wide track gives fraction
// 0.25, and a move to 90 adds 40 / 200 to make 0.45. With Alt held the same move adds a tenth of
// that, 0.02.
void ParameterSlider::dragChanged(const DragRecognizer::Drag& drag) {
    if (!dragOrigin_ && !trackRect().contains(drag.start)) return;
    lastDragLocation_ = drag.location;
    const double left = trackRect().left();
    const double w = trackWidth();
    const double x = drag.location.x() - left;
    // Alt is read afresh on every move: pressing or releasing it mid-drag
    // changes the speed from the same origin.
    const bool option = detail::optionHeldNow();
    // Set once per drag. A plain press puts the value under the pointer; a press with Alt starts
    // from where the value already is, so that fine adjustment begins without a jump.
    if (!dragOrigin_) {
        const double x0 = drag.start.x() - left;
        dragOrigin_ = Origin{x0, option ? scale_.position(value_) : x0 / std::max(w, 1.0)};
    }
    double dx = x - dragOrigin_->location;
    // Below a width of 1 the distance is left undivided, which avoids a division by zero on an
    // empty track.
    if (w >= 1) dx /= w;
    const double fraction = dragOrigin_->fraction + (option ? 0.1 : 1.0) * dx;
    const double v = scale_.value(fraction);
    dragValue_ = v;
    update();
    report(v, style::ChangePhase::ongoing);
}

void ParameterSlider::dragEnded(const DragRecognizer::Drag& drag, bool cancelled) {
    if (!dragOrigin_) return;
    // Read while the drag state still stands, before the two resets below.
    double final = shownValue();
    dragValue_.reset();
    // Cleared before the report, so that a caller answering with setValue is no longer inside the
    // drag and the accessibility event goes out.
    dragOrigin_.reset();
    const QPointF t = drag.translation();
    // A double click on the track returns to the default: this release moved less than 2 both ways
    // and follows the previous one within the interval. Presses reach the recognizer as drags, so
    // a click is a drag that hardly moved.
    if (!cancelled && std::abs(t.x()) < 2 && std::abs(t.y()) < 2 &&
        timer_.isWithinInterval(lastRelease_))
        final = scale_.defaultValue();
    update();
    report(final, style::ChangePhase::ended);
    // A cancelled drag leaves no time behind and so cannot be the first half of a double click.
    if (!cancelled) lastRelease_ = timer_.now();
}

// Starts from value_ and stores nothing. Two steps without a setValue between them therefore
// report the same value. A step is complete in itself, hence the ended phase.
void ParameterSlider::step(double delta) {
    report(scale_.clamped(value_ + delta), style::ChangePhase::ended);
}

void ParameterSlider::increment() { step(scale_.step()); }

void ParameterSlider::decrement() { step(-scale_.step()); }

// Notes which part was pressed, for the release to compare. The label is tested first and the
// value second, which settles the case of a row so narrow that the parts overlap. Drags on the
// track go through drag_ and not through press_.
void ParameterSlider::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    if (labelRect().contains(at))
        press_ = Press::label;
    else if (valueRect().contains(at))
        press_ = Press::value;
    else if (trackRect().contains(at))
        press_ = Press::track;
    else
        press_ = Press::none;
}

// A second press arrives as a double click; double clicks are timed here.
void ParameterSlider::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ParameterSlider::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // Taken and cleared at once, so a release without a press of its own matches no part.
    const Press press = std::exchange(press_, Press::none);
    const QPointF at = event->position();
    // A click counts only when press and release fall on the same part; sliding off before letting
    // go calls it off.
    if (press == Press::label && labelRect().contains(at)) {
        if (timer_.isWithinInterval(lastLabelRelease_)) {
            // Forgotten after a double click, so a third click begins a new pair instead of
            // resetting again.
            lastLabelRelease_.reset();
            report(scale_.defaultValue(), style::ChangePhase::ended);
        } else {
            lastLabelRelease_ = timer_.now();
        }
    } else if (press == Press::value && valueRect().contains(at) && !typing_) {
        beginTyping();
    }
}

void ParameterSlider::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        // Other keys go to the base class, which ignores those it has no use for, so that a parent
        // can take them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Shift makes a step ten times as large: 0.5 becomes 5.
    const double d = scale_.step() * ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1);
    step(key == Qt::Key_Left ? -d : d);
}

void ParameterSlider::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void ParameterSlider::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

// Repainted because isActive counts the focus, and the fill is stronger on an active row.
void ParameterSlider::focusInEvent(QFocusEvent*) { update(); }

void ParameterSlider::focusOutEvent(QFocusEvent*) { update(); }

// The value's place is measured from the right edge, so an open field has to move along.
void ParameterSlider::resizeEvent(QResizeEvent*) { placeField(); }

// The field is made at the first use and then kept hidden between edits. What can change from one
// edit to the next, its colours and text, is set again each time.
void ParameterSlider::beginTyping() {
    if (!field_) {
        field_ = new TextField(this);
        field_->setFrame(false);
        field_->setFont(style::Typography::numeric());
        field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field_->setPlaceholderText(QString());
        field_->setTextMargins(0, 0, 0, 0);
        field_->setContentsMargins(0, 0, 0, 0);
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        field_->installEventFilter(this);
        connect(field_, &QLineEdit::returnPressed, this, &ParameterSlider::commitTyping);
    }
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, theme.primaryInk());
    // The field lies directly on the row, whose own value text paintEvent leaves out while typing_
    // is set.
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
    // Plus and degree signs are dropped for editing, so a text of "+12°" is offered as "12".
    QString typed = scale_.text(value_, detail::localeOf(this));
    typed.remove(QLatin1Char('+'));
    typed.remove(QChar(0x00B0));
    field_->setText(typed);
    // Set before the field takes the keyboard, since eventFilter and commitTyping do nothing
    // without it.
    typing_ = true;
    placeField();
    field_->show();
    field_->setFocus(Qt::MouseFocusReason);
    field_->selectAll();
    update();
}

void ParameterSlider::placeField() {
    if (field_) field_->setGeometry(valueRect().toAlignedRect());
}

// Tells whether an edit was open, not whether its text could be read; text that does not parse
// also gives true.
bool ParameterSlider::takeTyped() {
    if (!typing_) return false;
    commitTyping();
    return true;
}

// Text that does not parse closes the field without a report, and the row shows its old value
// again.
void ParameterSlider::commitTyping() {
    if (!typing_ || !field_) return;
    const std::optional<double> typed = scale_.parse(field_->text(), detail::localeOf(this));
    // The field closes first: the caller's answer may move the keyboard on.
    stopTyping();
    if (typed) report(*typed, style::ChangePhase::ended);
}

void ParameterSlider::stopTyping() {
    if (!typing_) return;
    // Cleared before the focus moves. setFocus sends the field a FocusOut, and with typing_ still
    // set eventFilter would commit the text, even after Escape.
    typing_ = false;
    if (field_) {
        // Return and Escape leave the keyboard with the row.
        if (field_->hasFocus()) setFocus(Qt::OtherFocusReason);
        field_->hide();
    }
    update();
}

bool ParameterSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && typing_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape drops the text. The event is consumed, so neither the field nor a surrounding
            // dialog reacts to it.
            stopTyping();
            return true;
        }
        // The focus has already moved on by now, so stopTyping does not pull it back to the row.
        // The event itself still reaches the field, which needs it for its own state.
        if (event->type() == QEvent::FocusOut) {
            // A window losing activation or a popup opening keeps the text;
            // Tab or a click elsewhere takes it, as Return does.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                commitTyping();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ParameterSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.4);  // disabled controls fade
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF label = labelRect();
    painter.setFont(style::Typography::body());
    painter.setPen(hovering_ || isDragging() ? theme.primaryInk() : theme.ink());
    const QString text = painter.fontMetrics().elidedText(labelText(), Qt::ElideRight,
                                                          int(std::floor(label.width())));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    paintTrack(painter);

    // The value is in the accent ink during a drag, in the strong ink when it differs from the
    // default, and in the normal ink otherwise.
    if (!typing_) {
        QColor ink = theme.ink();
        if (isDragging())
            ink = theme.accentInk();
        else if (scale_.differsFromDefault(value_))
            ink = theme.primaryInk();
        painter.setFont(style::Typography::numeric());
        painter.setPen(ink);
        painter.drawText(valueRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         valueText());
    }
}

void ParameterSlider::paintTrack(QPainter& painter) const {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF track = trackRect();
    const double w = track.width();
    const double cy = track.center().y();
    const double shown = shownValue();
    const double p = scale_.position(shown);
    const bool interior = scale_.hasInteriorDefault();
    // The fill spans the distance between o and p, whichever is larger. On a track 200 wide with
    // the default at 0.5, a value at 0.8 fills from 100 to 160 and one at 0.2 from 40 to 100.
    // Without an interior default, o is 0 and the fill starts at the left end.
    const double o = interior ? scale_.position(scale_.defaultValue()) : 0;
    const bool dragging = isDragging();

    painter.save();
    // From here on x runs from 0 to w along the track and y is 0 on its centre line. The restore
    // at the end undoes this, because paintEvent still draws the value in row coordinates.
    painter.translate(track.left(), cy);
    // 1. The track.
    painter.fillPath(style::capsule(QRectF(0, -kTrackHeight / 2, w, kTrackHeight)),
                     theme.trackFill());
    // 2. The fill, from the default (or the left end) to the value.
    const QRectF fill(w * std::min(p, o), -kTrackHeight / 2, w * std::abs(p - o), kTrackHeight);
    const QColor fillColor = dragging ? style::Theme::accent()
                                      : detail::withOpacity(theme.ink(), isActive() ? 0.9 : 0.6);
    detail::paintWithAccentEdge(painter, fill.adjusted(-3, -3, 3, 3), theme, dragging,
                                [&](QPainter& q) { q.fillPath(style::capsule(fill), fillColor); });
    // 3. The default tick.
    if (interior) painter.fillRect(QRectF(o * w - 0.5, -kTick / 2, 1, kTick), theme.secondaryInk());
    // 4. The knob, enlarged and ringed while dragging.
    const QPointF centre(p * w, 0);
    const double scale = dragging ? 1.12 : 1.0;
    const double side = kKnob * scale;
    const QRectF knob(centre.x() - side / 2, centre.y() - side / 2, side, side);
    QPainterPath disc;
    disc.addEllipse(knob);
    style::paintShadow(painter, disc, style::blackAt(0.35), 2, QPointF(0, 1));
    painter.fillPath(disc, theme.knobFill());
    if (dragging) {
        // A pen straddles its path, so the ellipse is drawn half a ring inside the knob to keep
        // the ring within the disc. Both grow by the same 1.12: the knob from 11 to 12.32, the
        // ring from 2 to 2.24.
        const double ring = 2 * scale;
        detail::paintWithAccentEdge(
            painter, knob.adjusted(-3, -3, 3, 3), theme, true, [&](QPainter& q) {
                QPen pen(style::Theme::accent(), ring, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                q.drawEllipse(knob.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
            });
    }
    // 5. A chevron on the side where the value has left the soft range.
    const bool above = shown > scale_.soft().upper;
    const bool below = shown < scale_.soft().lower;
    if (above || below) {
        // The drawings' chevrons cover the middle third of their box across
        // and half of it down; a 14 pt box gives the 7 pt glyph of a heavy
        // chevron, its ink starting 3 pt right of the track or 9 pt left of it.
        const double box = 14;
        const double inkLeft = above ? 0.35 : 0.308;
        // The box is shifted so that the ink, not the box, meets the distance wanted. Above the
        // range the box starts at w + 3 - 0.35 * 14 = w - 1.9 and its ink at w + 3; below it the
        // box starts at -13.312 and its ink at -9.
        const double x = (above ? w + 3 : -9) - inkLeft * box;
        const QRectF frame(x, -box / 2, box, box);
        detail::paintWithAccentEdge(
            painter, frame.adjusted(-2, -2, 2, 2), theme, true, [&](QPainter& q) {
                style::SymbolCatalog::paint(
                    q, above ? style::symbol("chevron.right") : style::symbol("chevron.left"),
                    frame, style::Theme::accent());
            });
    }
    painter.restore();
}

}  // namespace palomir::design
