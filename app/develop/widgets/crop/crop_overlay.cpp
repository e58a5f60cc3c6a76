/*
 * Paints the crop frame over the photo: a darkened surround, a grid of ninths and thirds, an edge
 * line and a mark on each handle. While the model says that guides are drawn, the child guide
 * overlay takes its place and nothing is painted here. Changes to the crop or the guides lead to a
 * refresh, and painting reads the crop from the model anew instead of keeping a copy.
 */
#include "palomir/develop/crop/crop_overlay.hpp"

#include <QPainter>
#include <QPainterPath>

#include "palomir/develop/crop/crop_gesture_math.hpp"
#include "palomir/develop/crop/guide_overlay.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/style/glass_painter.hpp"

namespace palomir::develop {
namespace {

QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// Each share gives one vertical and one horizontal line: 1/3 of a frame 300 wide that starts at x
// 50 puts the vertical at 150.
void strokeGrid(QPainter& painter, const QRectF& frame, std::initializer_list<double> shares) {
    for (const double f : shares) {
        const double x = frame.left() + f * frame.width();
        const double y = frame.top() + f * frame.height();
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
        painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    }
}

}  // namespace

CropOverlay::CropOverlay(DevelopModel& model, QWidget* parent) : ToolOverlay(model, parent) {
    setObjectName(QStringLiteral("cropOverlay"));
    hide();
    guides_ = new GuideOverlay(model_, this);
    connect(&model_.cropEditing(), &CropEditing::cropChanged, this, &CropOverlay::refresh);
    connect(&model_.cropGuides(), &CropGuides::guidesChanged, this, &CropOverlay::follow);
    // The signals report later changes only, so the first state is set here, once guides_ exists.
    follow();
}

QString CropOverlay::helpAt(QPointF) const { return {}; }

// paintEvent reads the optional crop without a further check, so this must stay false when there
// is none.
bool CropOverlay::drawsFrame() const {
    return !model_.cropGuides().drawsGuides() && model_.cropEditing().crop();
}

QRegion CropOverlay::drawnRegion() const { return drawsFrame() ? QRegion(rect()) : QRegion(); }

void CropOverlay::follow() {
    const bool draws = model_.cropGuides().drawsGuides();
    // The frame lets every press through to the turn area; the guides take their own.
    setAttribute(Qt::WA_TransparentForMouseEvents, !draws);
    guides_->setVisible(draws);
    refresh();
}

void CropOverlay::resizeEvent(QResizeEvent* event) {
    guides_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void CropOverlay::paintEvent(QPaintEvent*) {
    notePainted();
    if (!drawsFrame()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = crop_math::frameRect(model_.cropEditing().crop()->rect, size());

    QPainterPath outside;
    // Points inside the frame lie in both rectangles, count as even and stay clear; only the
    // surround darkens.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(rect());
    outside.addRect(frame);
    painter.fillPath(outside, black(0.5));

    // 3/9 and 6/9 are left out because the stronger thirds are drawn there next.
    painter.setPen(QPen(white(0.3), 0.5));
    strokeGrid(painter, frame, {1.0 / 9, 2.0 / 9, 4.0 / 9, 5.0 / 9, 7.0 / 9, 8.0 / 9});
    // A dark line twice as wide goes under the white one, so the thirds show on bright and dark
    // photos alike.
    painter.setPen(QPen(black(0.25), 2));
    strokeGrid(painter, frame, {1.0 / 3, 2.0 / 3});
    painter.setPen(QPen(white(0.7), 1));
    strokeGrid(painter, frame, {1.0 / 3, 2.0 / 3});

    // The frame line lies inside the frame.
    painter.setPen(QPen(white(0.9), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));

    for (const crop_math::CropHandle& handle : crop_math::cropHandles()) {
        const QPointF centre = crop_math::handleCentre(handle, frame);
        const QRectF mark(centre - QPointF(handle.mark.width() / 2, handle.mark.height() / 2),
                          handle.mark);
        // Half the shorter side rounds the ends fully: a 20 by 4 mark gets radius 2.
        const double radius = std::min(mark.width(), mark.height()) / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(mark, radius, radius);
        style::paintShadow(painter, capsule, black(0.5), 1.5, QPointF());
        painter.fillPath(capsule, Qt::white);
    }
}

}  // namespace palomir::develop
