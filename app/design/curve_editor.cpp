/*
 * Shows a tone curve over a histogram and lets the user drag, add and remove its points. A drag
 * works on a copy in dragPoints_ and reports it through onChange_, as ongoing while it moves and
 * as ended on release; points_ itself changes only through setPoints(), so the owner has to hand
 * the reported points back. The dragged point is followed by its id, because positions in the list
 * can shift. Painting lays the curve and handles over a cached picture, which backdrop() renews
 * when its key no longer fits.
 */
#include "palomir/design/curve_editor.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/design/area_fill.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/histogram_data.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {

class CurveAccessible : public QAccessibleWidget {
  public:
    explicit CurveAccessible(CurveEditor* editor) : QAccessibleWidget(editor, QAccessible::Chart) {}
    CurveEditor* editor() const { return static_cast<CurveEditor*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return editor()->accessibleLabel();
        if (t == QAccessible::Value) return editor()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    // The handles are painted, not widgets, so the chart is one element and tools read the number
    // of points as its value.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }  // NaN gives 0

}  // namespace

CurveEditor::CurveEditor(Points points, style::CurveInterpolation interpolation,
                         std::vector<double> background, std::optional<QColor> stroke,
                         OnChange onChange, QWidget* parent)
    : QWidget(parent),
      points_(std::move(points)),
      interpolation_(interpolation),
      background_(std::move(background)),
      stroke_(stroke),
      onChange_(std::move(onChange)) {
    installAccessibleFactory<CurveEditor, CurveAccessible>();
    setFocusPolicy(Qt::NoFocus);
    auto* drag = new DragRecognizer(this, 0);
    drag->changed = [this](const DragRecognizer::Drag& d) { dragChanged(d); };
    drag->ended = [this](const DragRecognizer::Drag& d) { dragEnded(d); };
    // A lost grab ends the gesture as a plain release would, without a removal.
    drag->cancelled = [this] { dragEnded(DragRecognizer::Drag{QPointF(0, 0), QPointF(1e9, 1e9)}); };
}

void CurveEditor::setPoints(Points points) {
    // Owners may send back the very points they were just given; equal ones cause neither a
    // repaint nor an accessibility event.
    if (points == points_) return;
    points_ = std::move(points);
    update();
    QAccessibleValueChangeEvent event(this, int(points_.size()));
    QAccessible::updateAccessibility(&event);
}

void CurveEditor::setInterpolation(style::CurveInterpolation interpolation) {
    if (interpolation == interpolation_) return;
    interpolation_ = interpolation;
    update();
}

void CurveEditor::setBackground(std::vector<double> background) {
    if (background == background_) return;
    background_ = std::move(background);
    // The background is not part of the key, so the key has to be dropped by hand. layersKey_
    // stays, and the well and grid are used again.
    backdropKey_.reset();
    update();
}

void CurveEditor::setStroke(std::optional<QColor> stroke) {
    if (stroke == stroke_) return;
    stroke_ = stroke;
    update();
}

// Values run upwards and widget coordinates downwards, hence 1 - y. In a 200 by 100 editor the
// value (0.25, 0.75) lies at (50, 25).
QPointF CurveEditor::viewPoint(double x, double y) const {
    return QPointF(width() * x, height() * (1 - y));
}

// The inverse of viewPoint(), held to 0 through 1, so a drag beyond the edge stays on the border.
// The NaN rule of clamp01() also covers 0 divided by 0 in an editor without size.
QPointF CurveEditor::valuePoint(QPointF location) const {
    return QPointF(clamp01(location.x() / width()), clamp01(1 - location.y() / height()));
}

QString CurveEditor::accessibleLabel() const {
    return client::Strings::launch().text(style::designSystemText("designSystem.curve.label"));
}

QString CurveEditor::accessibleValue() const {
    return style::curvePointsText(std::int64_t(points_.size()));
}

void CurveEditor::report(const Points& points, style::ChangePhase phase) {
    if (onChange_) onChange_(points, phase);
}

// The first call of a gesture decides which point it moves, and later calls find that point again
// by dragged_. Each call starts from the current points, moves the one point and reports the whole
// list.
void CurveEditor::dragChanged(const DragRecognizer::Drag& drag) {
    const QPointF target = valuePoint(drag.location);
    Points copy = currentPoints();
    if (!dragged_) {
        std::optional<std::size_t> nearest;
        double best = 0;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            const QPointF at = viewPoint(copy[i].x, copy[i].y);
            // Measured from where the press began, not from where the pointer is now, so a quick
            // first movement does not pick another handle. Distances are in widget points, the
            // same in both directions whatever the editor's shape.
            const double d = std::hypot(at.x() - drag.start.x(), at.y() - drag.start.y());
            if (!nearest || d < best) {
                nearest = i;
                best = d;
            }
        }
        if (nearest && best < kGrabDistance) {
            dragged_ = copy[*nearest].id();
        } else {
            const QUuid id = QUuid::createUuid();
            copy.emplace_back(id, target.x(), target.y());
            // The neighbour limits below and the curve expect points in order of x. The sort is
            // stable, so a new point with the same x as an old one goes after it.
            std::stable_sort(
                copy.begin(), copy.end(),
                [](const style::CurvePoint& a, const style::CurvePoint& b) { return a.x < b.x; });
            dragged_ = id;
        }
    }
    const auto found = std::find_if(
        copy.begin(), copy.end(), [&](const style::CurvePoint& p) { return p.id() == *dragged_; });
    // When no point carries the dragged id any more, the move is dropped without a report.
    if (found == copy.end()) return;
    const std::size_t index = std::size_t(found - copy.begin());
    // The first and last points keep their x and move only up and down. An inner point stays
    // between its neighbours: with a gap of 0.02 and neighbours at 0.3 and 0.5, x is held to 0.32
    // through 0.48.
    if (index > 0 && index + 1 < copy.size())
        found->x = std::min(std::max(target.x(), copy[index - 1].x + kNeighbourGap),
                            copy[index + 1].x - kNeighbourGap);
    found->y = target.y();
    dragPoints_ = copy;
    update();
    report(copy, style::ChangePhase::ongoing);
}

// Ends the gesture either with the points as they stand or, on the second of two quick clicks on
// one inner point, without that point. The drag state is cleared before each report, since the
// callback may call setPoints() at once.
void CurveEditor::dragEnded(const DragRecognizer::Drag& drag) {
    // A copy, because dragPoints_ is reset before the list is reported.
    const Points current = currentPoints();
    if (!dragged_) {
        dragPoints_.reset();
        update();
        return;
    }
    const QUuid id = *dragged_;
    const QPointF t = drag.translation();
    // Less than 2 points in both directions counts as a click, so a slight tremor of the hand does
    // not prevent a removal.
    const bool click = std::abs(t.x()) < 2 && std::abs(t.y()) < 2;
    if (click && lastTap_ && lastTap_->id == id && timer_.isWithinInterval(lastTap_->time)) {
        const auto found = std::find_if(current.begin(), current.end(),
                                        [&](const style::CurvePoint& p) { return p.id() == id; });
        const std::size_t index = std::size_t(found - current.begin());
        // The first and last points are never removed. The test also covers a missing point, whose
        // index equals the size.
        if (found != current.end() && index > 0 && index + 1 < current.size()) {
            Points without = current;
            without.erase(without.begin() + std::ptrdiff_t(index));
            // Forgotten, so that a third quick click starts a new pair.
            lastTap_.reset();
            dragged_.reset();
            dragPoints_.reset();
            update();
            report(without, style::ChangePhase::ended);
            return;
        }
    }
    lastTap_ = Tap{id, timer_.now()};
    dragged_.reset();
    dragPoints_.reset();
    update();
    report(current, style::ChangePhase::ended);
}

// Accepted here so that the press does not go on to the parent widget.
void CurveEditor::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CurveEditor::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// The well with its histogram, grid and identity line changes only with the
// size, the theme and the background, so it is kept as a picture while a drag
// repaints the curve and the handles over it. The develop screen sends a new
// histogram with every rendered frame, so the parts that do not depend on it
// are kept apart and only the histogram is filled again, at device resolution.
void CurveEditor::buildLayers(const style::Theme& theme, double ratio) {
    const double w = width();
    const double h = height();
    // Rounded up so the picture covers a fractional last pixel: 101 points at a ratio of 1.25 are
    // 126.25 pixels, so 127.
    const QSize pixels(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
    const QPainterPath well = style::continuousRoundedRect(QRectF(0, 0, w, h), 7);
    const auto start = [&](QImage& image, QImage::Format format) {
        image = QImage(pixels, format);
        // With the ratio set on the image, the painters below work in points, as paintEvent()
        // does.
        image.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, and the layers are blended, so it must be cleared
        // first.
        image.fill(Qt::transparent);
    };
    start(wellLayer_, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&wellLayer_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(well);
        painter.fillRect(QRectF(0, 0, w, h),
                         detail::withOpacity(theme.wellFill(),
                                             theme.ground() == style::Ground::day ? 0.25 : 0.55));
    }
    // The coverage of the well's rounded shape; it keeps the histogram, which is not filled
    // through a QPainter, inside the corners.
    start(clipMask_, QImage::Format_Alpha8);
    {
        QPainter painter(&clipMask_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(well, Qt::black);
    }
    QImage grid;
    start(grid, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&grid);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(well);
        // The grid at the quarters: 1-point lines, drawn as the rectangles they cover.
        for (const double f : {0.25, 0.5, 0.75}) {
            painter.fillRect(QRectF(w * f - 0.5, 0, 1, h), theme.hairline());
            painter.fillRect(QRectF(0, h * f - 0.5, w, 1), theme.hairline());
        }
        // The identity, dashed.
        QPen dashed(detail::withOpacity(theme.secondaryInk(), 0.5), 1, Qt::CustomDashLine,
                    Qt::FlatCap, Qt::MiterJoin);
        dashed.setMiterLimit(10);
        dashed.setDashPattern({2, 3});
        dashed.setDashOffset(0);
        painter.setPen(dashed);
        // From bottom left to top right, where output equals input.
        painter.drawLine(QPointF(0, h), QPointF(w, 0));
    }
    // Taken only after the block has ended its painter on the image.
    gridLayer_ = SparseLayer(grid);
}

// Works in two stages. An unchanged key returns the finished picture; otherwise the well, mask and
// grid are rebuilt only if size, ratio or theme differ, and the picture is put together again as
// well, histogram, grid. The reference is to a member and holds until the next call.
const QImage& CurveEditor::backdrop(const style::Theme& theme, double ratio) {
    const BackdropKey key{size(), ratio, theme};
    if (backdropKey_ && *backdropKey_ == key && !backdrop_.isNull()) return backdrop_;
    if (!layersKey_ || !(*layersKey_ == key) || wellLayer_.isNull()) {
        buildLayers(theme, ratio);
        layersKey_ = key;
    }
    // Written over in place: the picture is only ever drawn from, never shared.
    if (backdrop_.size() != wellLayer_.size() || backdrop_.format() != wellLayer_.format())
        backdrop_ = QImage(wellLayer_.size(), wellLayer_.format());
    backdrop_.setDevicePixelRatio(ratio);
    std::copy_n(wellLayer_.constBits(), wellLayer_.sizeInBytes(), backdrop_.bits());
    // The histogram, between the fill and the grid.
    if (background_.size() >= 2) {
        const QPainterPath bars =
            style::histogramPath(background_, QSizeF(width() * ratio, height() * ratio), false);
        std::vector<QPointF> outline;
        outline.reserve(std::size_t(bars.elementCount()));
        for (int i = 0; i < bars.elementCount(); ++i) outline.emplace_back(bars.elementAt(i));
        fillUnderPolyline(backdrop_, outline,
                          qPremultiply(detail::withOpacity(theme.secondaryInk(), 0.22).rgba()),
                          &clipMask_);
    }
    gridLayer_.drawOver(backdrop_);
    backdropKey_ = key;
    return backdrop_;
}

void CurveEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const double w = width();
    const double h = height();
    const QPainterPath well = style::continuousRoundedRect(QRectF(0, 0, w, h), 7);
    painter.drawImage(QPointF(0, 0), backdrop(theme, detail::ratioOf(painter)));
    // The clip is for the curve and handles alone; the restore below lifts it before the border is
    // drawn.
    painter.save();
    painter.setClipPath(well);
    // The curve, evaluated every two points.
    const Points& current = currentPoints();
    const style::CurveGeometry geometry(current, interpolation_);
    // A width of 200 gives 100 segments and 101 samples, the last exactly at x = 1. At least 2
    // segments keep the division below away from zero in a very narrow editor.
    const int n = std::max(2, int(std::floor(w / 2)));
    QPainterPath curve;
    for (int i = 0; i <= n; ++i) {
        const double x = double(i) / n;
        // A curve that overshoots between its points runs along the edge of the well instead of
        // leaving it.
        const QPointF at(w * x, h * (1 - clamp01(geometry.value(x))));
        if (i == 0)
            curve.moveTo(at);
        else
            curve.lineTo(at);
    }
    painter.strokePath(curve, QPen(stroke_.value_or(theme.primaryInk()), 1.25));
    // The handles.
    for (const style::CurvePoint& point : current) {
        const QPointF centre = viewPoint(point.x, point.y);
        const QRectF handle(centre.x() - kHandle / 2, centre.y() - kHandle / 2, kHandle, kHandle);
        QPainterPath disc;
        disc.addEllipse(handle);
        style::paintShadow(painter, disc, style::blackAt(0.4), 1.5, QPointF(0, 0));
        // Compared by id, so the accent stays with the dragged handle wherever it stands in the
        // list.
        const bool isDragged = dragged_ && *dragged_ == point.id();
        const QColor fill = isDragged ? style::Theme::accent() : theme.primaryInk();
        detail::paintWithAccentEdge(painter, handle.adjusted(-2, -2, 2, 2), theme, isDragged,
                                    [&](QPainter& p) { p.fillPath(disc, fill); });
    }
    painter.restore();
    // Drawn last, over the picture, curve and handles, so the border stays unbroken.
    style::strokeInside(painter, well, theme.hairline(), 1);
}

}  // namespace palomir::design
