/*
 * Places and paints the before and after labels of the compare modes, and runs the slider that
 * moves the split line. Both widgets take their state from the model: the labels are worked out
 * afresh from it on a new free area and on a repaint, and the divider is set to its split position
 * by follow(). Input goes the other way, with mouse drags calling moveSplit() and changes of the
 * slider's value calling placeSplit(). The following_ flag keeps these two directions apart, so
 * that showing a position does not write it back.
 */
#include "palomir/develop/viewport/compare_layers.hpp"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kLabelHeight = 20;
constexpr double kLabelPadding = 8;
constexpr double kLabelMargin = 12;
constexpr double kSpinner = 10;
// Downward the shadow reaches 2 * 14 + 1 + 6 = 35 points past the label, so 36 covers it on all
// four sides.
constexpr double kLabelShade = 36;

QString labelText(bool before) {
    return client::Strings::launch().text(
        developText(before ? QStringLiteral("develop.before") : QStringLiteral("develop.after")));
}

QFont labelFont() { return style::Typography::caption(); }

}  // namespace

// Gives the visible part of the photo within the free area, or within the right area when there
// are side areas. The result is empty without a frame or when no part of the photo lies there, so
// callers need no further check before placing something in it. The viewport also uses it for the
// height of the split divider.
std::optional<QRectF> compareLabelRect(const DevelopModel& model, QRectF free) {
    if (!model.renderViewport().frame()) return std::nullopt;
    const std::optional<SideAreas> areas = sideAreas(model.renderViewport().compare(), free);
    const QRectF c =
        model.renderViewport().visibleGeometry().intersected(areas ? areas->right : free);
    if (c.isEmpty()) return std::nullopt;
    return c;
}

CompareLabels::CompareLabels(const DevelopModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CompareLabels::setFree(QRectF free) {
    // Stored first, because labels() reads free_ to work out the new places.
    free_ = free;
    // Called for every new frame: the labels repaint only when they change
    // (the photo under them repaints them anyway).
    std::vector<Label> next = labels();
    if (next == shown_) return;
    // The old places need a repaint to clear their glass and the new ones to draw it, so the
    // region joins both lists. It has to be built before next is moved into shown_.
    QRegion dirty;
    for (const std::vector<Label>* list : {&shown_, &next})
        for (const Label& label : *list) dirty += shadeRect(label.rect);
    shown_ = std::move(next);
    update(dirty);
}

QRect CompareLabels::shadeRect(QRectF label) {
    // The glass's shadow image reaches twice its 14-point blur and a point
    // past the capsule, and falls 6 points.
    return label.adjusted(-kLabelShade, -kLabelShade, kLabelShade, kLabelShade).toAlignedRect();
}

// The text is measured in upper case because paintEvent() draws it that way. A text 40 wide gives
// 40 + 2 * 8 = 56, and a pending label adds a gap of 6 and the 10 of the ring, which makes 72.
QSizeF CompareLabels::labelSize(bool before, bool pending) const {
    const QFontMetricsF metrics(labelFont());
    double width = metrics.horizontalAdvance(labelText(before).toUpper()) + 2 * kLabelPadding;
    if (pending) width += 6 + kSpinner;
    return QSizeF(width, kLabelHeight);
}

std::vector<CompareLabels::Label> CompareLabels::labels() const {
    const std::optional<QRectF> c = compareLabelRect(model_, free_);
    if (!c || model_.renderViewport().compare() == Compare::off) return {};
    // Just the before label can be pending: the rectangle above exists only with a frame, so the
    // after label has its picture already.
    const bool pending = !model_.renderViewport().beforeFrame().has_value();
    const QPointF margin(kLabelMargin, kLabelMargin);
    const QSizeF beforeSize = labelSize(true, pending);
    const QSizeF afterSize = labelSize(false, false);
    std::vector<Label> out;
    switch (model_.renderViewport().compare()) {
        case Compare::before:
            out.push_back({QRectF(c->topLeft() + margin, beforeSize), true, pending});
            break;
        case Compare::split:
            out.push_back({QRectF(c->topLeft() + margin, beforeSize), true, pending});
            // Set from the right edge: with the photo's right at 500 and a label 60 wide it starts
            // at 500 - 12 - 60 = 428.
            out.push_back({QRectF(QPointF(c->right() - kLabelMargin - afterSize.width(),
                                          c->top() + kLabelMargin),
                                  afterSize),
                           false, false});
            break;
        case Compare::sideBySide:
            // The rectangle lies in the right area, so the before label is moved left by the
            // distance between the two photos. With c starting at 500 and an offset of 400 it goes
            // from 512 to 112.
            out.push_back(
                {QRectF(c->topLeft() + margin - QPointF(sideOffset(Compare::sideBySide, free_), 0),
                        beforeSize),
                 true, pending});
            out.push_back({QRectF(c->topLeft() + margin, afterSize), false, false});
            break;
        // Already returned above; the case keeps the switch complete.
        case Compare::off:
            break;
    }
    return out;
}

void CompareLabels::paintEvent(QPaintEvent*) {
    const std::vector<Label> shown = labels();
    if (shown.empty()) return;
    const style::Theme theme = style::ViewContext::themeOf(this);
    const auto* context = style::ViewContext::of(this);
    const bool reduceTransparency = context && context->reduceTransparency();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Label& label : shown) {
        style::GlassPainter::paintOverPhoto(painter, style::capsule(label.rect), theme,
                                            reduceTransparency, false);
        painter.setFont(labelFont());
        painter.setPen(theme.primaryInk());
        QRectF text = label.rect.adjusted(kLabelPadding, 0, -kLabelPadding, 0);
        // Takes off what labelSize() added for the ring, and the two must change together. In a
        // label 72 wide the text runs from 8 to 48 and the ring from 54 to 64, which leaves the
        // padding of 8 on the right.
        if (label.pending) text.setRight(text.right() - 6 - kSpinner);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, labelText(label.before).toUpper());
        if (label.pending) {
            // A mini indicator: three quarters of a ring.
            const QRectF ring(text.right() + 6, label.rect.center().y() - kSpinner / 2, kSpinner,
                              kSpinner);
            painter.setPen(QPen(theme.primaryInk(), 1.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise: from
            // the top round to the left. The inset of 1 keeps the pen, 1.5 wide, inside the ring's
            // square.
            painter.drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
        }
    }
}

SplitDivider::SplitDivider(DevelopModel& model, QWidget* viewport)
    : QAbstractSlider(viewport), model_(model) {
    setOrientation(Qt::Horizontal);
    // The value is the split position in whole percent. Both steps of 5 match the 0.05 in
    // sliderChange(), so a change of one needs a change of the other.
    setRange(0, 100);
    setSingleStep(5);
    setPageStep(5);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(
        client::Strings::launch().text(developText(QStringLiteral("develop.compare.divider"))));
}

// Brings the slider to the model's state. The widget is 30 wide and centred on the line, so a
// split at 400 gives a left edge of 385.
void SplitDivider::follow(QRectF span) {
    setGeometry(QRect(static_cast<int>(std::lround(model_.renderViewport().splitLocation() - 15)),
                      static_cast<int>(std::lround(span.top())), 30,
                      static_cast<int>(std::lround(span.height()))));
    // setValue() calls sliderChange() before it returns. Without the flag a position of 0.997
    // would round to 100 and be written back as 1.
    following_ = true;
    setValue(static_cast<int>(std::lround(model_.renderViewport().splitPosition() * 100)));
    following_ = false;
    setAccessibleDescription(
        QLocale().toString(std::lround(model_.renderViewport().splitPosition() * 100)) +
        QLocale().percent());
    // A move repaints through the geometry; the picture itself stays.
}

void SplitDivider::step(double by) {
    model_.placeSplit(model_.renderViewport().splitPosition() + by);
}

// Passes a change of the value on to the model, whose position is finer than whole percent. At
// 0.523 the slider shows 52; a step to 57 differs by 5 and moves the model to 0.573, keeping the
// fraction. From 98 a step stops at 100, a difference of 2, so the value itself is taken and the
// split goes to 1.
void SplitDivider::sliderChange(SliderChange change) {
    QAbstractSlider::sliderChange(change);
    if (change != SliderValueChange || following_) return;
    // Set from outside (keys or an assistive tool): step from the model's
    // own position, or take the value when it jumps.
    const int shown = static_cast<int>(std::lround(model_.renderViewport().splitPosition() * 100));
    const int by = value() - shown;
    if (by == singleStep() || by == -singleStep()) {
        step(by > 0 ? 0.05 : -0.05);
    } else if (by == 0) {
        // A step that the range clamped to the current value.
        if (value() == maximum()) model_.placeSplit(1);
        if (value() == minimum()) model_.placeSplit(0);
    } else {
        model_.placeSplit(value() / 100.0);
    }
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractSlider::mousePressEvent(event);
    // The divider moves along with the split, so its own coordinates shift during a drag; those of
    // the parent stay put.
    model_.moveSplit(mapToParent(event->position()).x());
}

void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries the held buttons in buttons(); its button() names none.
    if (!(event->buttons() & Qt::LeftButton)) return QAbstractSlider::mouseMoveEvent(event);
    model_.moveSplit(mapToParent(event->position()).x());
}

// An ignored release would go on to the viewport, which can take it as a click of the eyedropper.
void SplitDivider::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SplitDivider::paintDivider(QPainter& painter, QSizeF size, const style::Theme& theme,
                                bool reduceTransparency, double ratio) {
    painter.setRenderHint(QPainter::Antialiasing);
    const double centre = size.width() / 2.0;
    const QRectF line(centre - 0.75, 0, 1.5, size.height());
    QPainterPath linePath;
    linePath.addRect(line);
    style::paintShadow(painter, linePath, QColor(0, 0, 0, 115), 2, QPointF(0, 0));
    painter.fillRect(line, QColor(255, 255, 255, 230));
    const QRectF knob(centre - 15, size.height() / 2.0 - 15, 30, 30);
    QPainterPath circle;
    circle.addEllipse(knob);
    style::GlassPainter::paintOverPhoto(painter, circle, theme, reduceTransparency, true);
    const QImage left =
        style::SymbolCatalog::image(QStringLiteral("chevron.left"), 9, theme.primaryInk(), ratio);
    const QImage right =
        style::SymbolCatalog::image(QStringLiteral("chevron.right"), 9, theme.primaryInk(), ratio);
    // The two symbols, each 9 wide, leave a gap of 1 about the knob's centre: one spans -9.5 to
    // -0.5, the other 0.5 to 9.5.
    painter.drawImage(QRectF(knob.center().x() - 9.5, knob.center().y() - 4.5, 9, 9), left);
    painter.drawImage(QRectF(knob.center().x() + 0.5, knob.center().y() - 4.5, 9, 9), right);
}

void SplitDivider::paintEvent(QPaintEvent*) {
    const auto* context = style::ViewContext::of(this);
    // Holds what the drawing depends on. Anything new that paintDivider() reads has to join the
    // key, or the stored picture would stay out of date.
    const PictureKey key{size(), devicePixelRatioF(), style::ViewContext::themeOf(this),
                         context && context->reduceTransparency()};
    if (key != pictureKey_) {
        // The tall antialiased line alone costs milliseconds to fill: it is
        // drawn once for the size, scale and theme, not on every frame.
        picture_ = QPixmap((QSizeF(key.size) * key.ratio).toSize());
        picture_.setDevicePixelRatio(key.ratio);
        // A new pixmap's content is undefined until it is filled.
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        paintDivider(painter, QSizeF(key.size), key.theme, key.reduceTransparency, key.ratio);
        pictureKey_ = key;
        ++drawings_;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace palomir::develop
