/*
 * Shows a three by three grid of dots for choosing a watermark's place and animates the change
 * from one dot to another. The AnchorCell children take the clicks and the focus but paint
 * nothing; the picker paints the well and all dots. A click only calls the setter, and the chosen
 * dot moves when anchorChanged() reads the value back through the getter. `to_` is the chosen
 * place, `from_` the one being left, and `move_` runs from 0 to 1 between them.
 */
#include "palomir/exporting/anchor_picker.hpp"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/exporting/export_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

// One place: a plain button without chrome whose whole cell takes clicks;
// the picker paints the dots.
class AnchorCell final : public QAbstractButton {
  public:
    AnchorCell(AnchorPicker* picker, int index)
        : QAbstractButton(picker), picker_(picker), index_(index) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, picker,
                [this] { picker_->set_(AnchorPicker::kPlaces[std::size_t(index_)]); });
    }

  protected:
    // QAbstractButton leaves paintEvent pure virtual, so it must be defined; empty, it lets the
    // picker's dot show through.
    void paintEvent(QPaintEvent*) override {}

  private:
    // Also the parent widget, which deletes the cell, so the cell does not own it.
    AnchorPicker* picker_;
    int index_;
};

namespace {

// Gives nullopt for an anchor outside kPlaces; the picker then shows no dot as chosen.
std::optional<int> indexOf(v1::WatermarkAnchor anchor) {
    for (std::size_t i = 0; i < AnchorPicker::kPlaces.size(); ++i) {
        if (AnchorPicker::kPlaces[i] == anchor) return int(i);
    }
    return std::nullopt;
}

// Counts row by row from the top left, the order kPlaces is read in: index 5 is column 2, row 1.
// Cells and dots both take their place from here, so the click area stays around its dot.
QRect cellRect(int index) {
    const int column = index % 3;
    const int row = index / 3;
    return {
        AnchorPicker::kPaddingX +
            column * (AnchorPicker::kCell.width() + AnchorPicker::kColumnSpacing),
        AnchorPicker::kPaddingY + row * (AnchorPicker::kCell.height() + AnchorPicker::kRowSpacing),
        AnchorPicker::kCell.width(), AnchorPicker::kCell.height()};
}

}  // namespace

AnchorPicker::AnchorPicker(Get get, Set set, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), get_(std::move(get)), set_(std::move(set)), move_(ticker, 1.0) {
    follower_.follow(this, [this] { update(); });
    setObjectName(QStringLiteral("anchorPicker"));
    setFixedSize(kSize);
    setAccessibleName(exportText(QStringLiteral("export.watermark.place")).resolved());
    for (int i = 0; i < 9; ++i) {
        cells_[std::size_t(i)] = new AnchorCell(this, i);
        cells_[std::size_t(i)]->setGeometry(cellRect(i));
    }
    // Set directly while `move_` already stands at 1, so the first chosen dot appears at full size
    // without an animation.
    to_ = indexOf(get_());
    connect(&move_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
}

std::optional<int> AnchorPicker::chosenIndex() const { return to_; }

void AnchorPicker::anchorChanged() {
    const std::optional<int> now = indexOf(get_());
    // Without this return, a call with an unchanged place would restart the animation and shrink
    // the chosen dot before growing it again.
    if (now == to_) return;
    from_ = to_;
    to_ = now;
    const style::ViewContext* context = style::ViewContext::of(this);
    // Starts over at 0 because the value describes the newest pair of `from_` and `to_`.
    move_.setValue(0.0);
    move_.animateTo(1.0, style::Motion::quick(), context && context->reduceMotion());
    update();
}

double AnchorPicker::dotSide(int index) const {
    // The clamp keeps both the dot's size and the colour that paintDot derives from it between
    // their two ends. At 0.5 the old and the new dot are equally large.
    const double t = std::clamp(move_.value().toDouble(), 0.0, 1.0);
    if (to_ == index) return kOtherDot + (kChosenDot - kOtherDot) * t;
    if (from_ == index) return kChosenDot + (kOtherDot - kChosenDot) * t;
    return kOtherDot;
}

QRectF AnchorPicker::dotRect(int index) const {
    const double side = dotSide(index);
    const QPointF centre = QRectF(cellRect(index)).center();
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

void AnchorPicker::paintDot(QPainter& painter, int index) const {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF dot = dotRect(index);
    // The colour follows the size: the chosen place turns to the accent as it grows.
    const double t = (dot.width() - kOtherDot) / (kChosenDot - kOtherDot);
    QColor other = theme.secondaryInk();
    other.setAlphaF(other.alphaF() * 0.5);
    const QColor chosen = chosenColor();
    const QColor color =
        t <= 0 ? other
               : QColor::fromRgbF(other.redF() + (chosen.redF() - other.redF()) * t,
                                  other.greenF() + (chosen.greenF() - other.greenF()) * t,
                                  other.blueF() + (chosen.blueF() - other.blueF()) * t,
                                  other.alphaF() + (chosen.alphaF() - other.alphaF()) * t);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(dot);
}

void AnchorPicker::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(kSize));
    QPainterPath well;
    well.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(well, theme.controlFill());
    // Moved in by half a point so that the pen, 1 wide and centred on the path, stays inside the
    // widget.
    QPainterPath edge;
    edge.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5,
                        kCornerRadius - 0.5);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    for (int i = 0; i < 9; ++i) {
        // Left for last, as the chosen dot is drawn through its own layer below and would
        // otherwise be painted twice.
        if (i == to_) continue;
        paintDot(painter, i);
    }
    if (!to_) return;
    // The chosen dot through the accent edge, from a layer of its own.
    const double ratio = devicePixelRatioF();
    const QRectF area = QRectF(cellRect(*to_)).adjusted(-3, -3, 3, 3);
    // Sized in device pixels and rounded up so that a fractional ratio cuts nothing off. Once the
    // ratio is set on the image, painting goes on in points.
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before anything is drawn over it.
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        // The block ends this painter before the layer is used as a source.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // paintDot works in the picker's coordinates; this shift brings the chosen cell into the
        // layer.
        p.translate(-area.topLeft());
        paintDot(p, *to_);
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
}

}  // namespace palomir::exporting
