/*
 * Paints a switch, a check box and a spinner with QPainter, and sets the frame and clear button of
 * a line edit. The paint handlers look up the theme of their own view each time they run, and the
 * two buttons take their look from the checked and enabled state held by QAbstractButton. The
 * spinner listens to a frame ticker only between its show and hide events; the listener turns time
 * into one of twelve steps, and the paint handler reads that step.
 */
#include "palomir/design/standard_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kSize)).adjusted(1, 1, -1, -1);
    // Half the height as radius makes both ends of the track full half circles.
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? style::Theme::accent() : theme.trackFill());
    // The opacity is not reset before the knob is drawn, so a disabled switch fades as a whole.
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // The knob is 4 less than the track's height, which leaves a gap of 2 around it at either end:
    // a track 20 high gets a knob of 16.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(theme.knobFill());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

CheckBox::CheckBox(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(label);
}

QSize CheckBox::sizeHint() const {
    const QFontMetrics metrics(font());
    // The spacing is counted even for an empty label.
    return {kBox + kSpacing + metrics.horizontalAdvance(text()), std::max(kBox, metrics.height())};
}

void CheckBox::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // The half-pixel offset puts the one-wide outline on whole pixels. With a box of 16 in a
    // height of 20 the rectangle runs from 2.5 to 17.5, and its stroke covers 2 to 18.
    const QRectF box(0.5, (height() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);
    painter.setPen(QPen(isChecked() ? style::Theme::accent() : theme.strongHairline(), 1));
    painter.setBrush(isChecked() ? style::Theme::accent() : theme.wellFill());
    painter.drawRoundedRect(box, 4, 4);
    if (isChecked()) {
        QPainterPath mark;
        mark.moveTo(box.left() + 3.5, box.center().y());
        mark.lineTo(box.left() + 6.5, box.bottom() - 4);
        mark.lineTo(box.right() - 3.5, box.top() + 4);
        // Dark on the bright accent in either ground.
        painter.setPen(
            QPen(QColor(0x1c, 0x1b, 0x19), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    painter.setPen(theme.primaryInk());
    painter.drawText(QRectF(kBox + kSpacing, 0, width() - kBox - kSpacing, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(true);
    setClearButtonEnabled(false);
}

Spinner::Spinner(style::FrameTicker& ticker, QWidget* parent) : QWidget(parent), ticker_(ticker) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

Spinner::~Spinner() {
    // The listener captures this, so it must not outlive the widget.
    if (listener_) ticker_.remove(listener_);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A listener of 0 means none is registered. A further show event without a hide in between
    // keeps the one already there.
    if (listener_) return;
    listener_ = ticker_.listen([this](std::chrono::nanoseconds now) {
        // The remainder lies below one turn, so the step runs from 0 to 11. With a turn of 1200
        // ms, 250 ms into it gives 250 * 12 / 1200, cut to 2. Comparing with the last step limits
        // repaints to the moments when the picture changes.
        const int step = int((now % kTurn) * 12 / kTurn);
        if (step != step_) {
            step_ = step;
            update();
        }
    });
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (listener_) ticker_.remove(listener_);
    // Back to 0, so that the next show event registers again and the destructor does not remove
    // the listener twice.
    listener_ = 0;
}

void Spinner::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = std::min(width(), height()) / 2.0 - 1;
    for (int tick = 0; tick < 12; ++tick) {
        // The brightest tick leads; those behind it fade.
        const int behind = (step_ - tick + 12) % 12;
        QColor ink = theme.secondaryInk();
        // Dividing by 13 rather than 12 keeps the last tick visible: the factor falls from 1 to
        // 2/13. At step 3, tick 5 is 10 behind and gets 3/13.
        ink.setAlphaF(ink.alphaF() * (1.0 - behind / 13.0));
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The quarter turn taken off puts tick 0 at the top; as y grows downwards, later ticks
        // follow clockwise.
        const double angle = tick * M_PI / 6 - M_PI / 2;
        painter.drawLine(QPointF(std::cos(angle) * outer * 0.45, std::sin(angle) * outer * 0.45),
                         QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

}  // namespace palomir::design
