/*
 * Draws the glyphs of the compare modes and lays out a row of icon buttons that switch between
 * them. A click goes to the model's toggleCompare() and changes nothing in the row itself;
 * refresh() reads the current mode back from the render viewport and sets which button is on and
 * which are enabled. Signals of the model and its render viewport lead to refresh(), so a change
 * made elsewhere shows here too. Buttons and modes are paired by index: buttons_[i] belongs to
 * kModes[i].
 */
#include "palomir/develop/screen/develop_tools.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/glass_painter.hpp"

namespace palomir::develop {

namespace CompareGlyph {

// Gives the triangle below the diagonal that runs from the top right corner to the bottom left.
// Its corners are sharp, so paint() clips it to the rounded box before filling.
QPainterPath halfCut(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

// The two strokes are open subpaths with their tips on the left and right edges, meant for a pen
// and not for a fill. In the 7-point box of the split glyph each reaches 0.32 * 7 = 2.24 points
// inwards, which leaves 2.52 points clear between them.
QPainterPath chevrons(const QRectF& r) {
    const double d = 0.32 * r.width();
    const double midY = r.center().y();
    QPainterPath path;
    path.moveTo(r.left() + d, r.top());
    path.lineTo(r.left(), midY);
    path.lineTo(r.left() + d, r.bottom());
    path.moveTo(r.right() - d, r.top());
    path.lineTo(r.right(), midY);
    path.lineTo(r.right() - d, r.bottom());
    return path;
}

namespace {

QRectF centred(QPointF centre, double width, double height) {
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

// A stroke laid inside the border of a rounded rectangle: the outline of the
// rectangle inset by half the line, its radius shrunk alike.
void outlineRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& ink) {
    const double half = kLineWidth / 2;
    QPen pen(ink, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(style::continuousRoundedRect(rect.adjusted(half, half, -half, -half),
                                                  std::max(0.0, radius - half)));
}

}  // namespace

void paint(QPainter& painter, Compare mode, QPointF centre, const QColor& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mode) {
        case Compare::off:
        case Compare::before: {
            const QRectF frame = centred(centre, 12.5, 12.5);
            const QPainterPath box = style::continuousRoundedRect(frame, 2.5);
            // The inner save confines the clip and the lowered opacity to the fill; the outline
            // drawn after the restore must not be cut or dimmed by them.
            painter.save();
            painter.setClipPath(box, Qt::IntersectClip);
            // Multiplied into the opacity already set, so under a disabled button's 0.4 the half
            // is drawn at 0.22 and stays fainter than its outline.
            painter.setOpacity(painter.opacity() * 0.55);
            QPainterPath cut = halfCut(frame);
            cut.setFillRule(Qt::WindingFill);
            painter.fillPath(cut, ink);
            painter.restore();
            outlineRoundedRect(painter, frame, 2.5, ink);
            break;
        }
        case Compare::split: {
            const QRectF frame = centred(centre, 14, 14);
            const double half = kLineWidth / 2;
            QPen pen(ink, kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(frame.adjusted(half, half, -half, -half));
            painter.setPen(QPen(ink, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(chevrons(centred(centre, 7, 5)));
            break;
        }
        case Compare::sideBySide: {
            // Two 5.5-point panes around a 1.25-point bar, 1.5 points apart.
            const double width = 5.5 + 1.5 + 1.25 + 1.5 + 5.5;
            // The offsets below follow from the sum of 15.25: the bar starts at 5.5 + 1.5 = 7, the
            // second pane at 7 + 1.25 + 1.5 = 9.75, and that pane ends at 15.25. If one width
            // changes, they must change with it.
            const double left = centre.x() - width / 2;
            outlineRoundedRect(painter, QRectF(left, centre.y() - 5.5, 5.5, 11), 1.5, ink);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawPath(style::capsule(QRectF(left + 7, centre.y() - 7, 1.25, 14)));
            outlineRoundedRect(painter, QRectF(left + 9.75, centre.y() - 5.5, 5.5, 11), 1.5, ink);
            break;
        }
    }
    painter.restore();
}

}  // namespace CompareGlyph

namespace {

const char* helpKey(Compare mode) {
    switch (mode) {
        case Compare::split:
            return "develop.compare.split";
        case Compare::sideBySide:
            return "develop.compare.sideBySide";
        // These two share the text below, as they share a glyph in paint().
        case Compare::off:
        case Compare::before:
            break;
    }
    return "develop.compare.before";
}

}  // namespace

DevelopTools::DevelopTools(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("DevelopTools"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(kSpacing));
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        const Compare mode = kModes[i];
        // The click holds a guarded pointer, so it does nothing once the model is gone.
        const QPointer<DevelopModel> weak(&model);
        auto* button = new design::IconButton(
            developText(QString::fromLatin1(helpKey(mode))).resolved(), false, kButtonSize,
            [weak, mode] {
                if (weak) weak->toggleCompare(mode);
            },
            [this, i, mode](QPainter& painter, const QRectF& frame, const QColor& ink) {
                // A disabled button's glyph is drawn faint.
                if (buttons_[i] && !buttons_[i]->isEnabled()) painter.setOpacity(0.4);
                CompareGlyph::paint(painter, mode, frame.center(), ink);
            },
            this);
        // The glyph callback reaches the button through this slot, because the pointer does not
        // exist yet when the callback is built.
        buttons_[i] = button;
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(&model.renderViewport(), &RenderViewport::compareChanged, this, &DevelopTools::refresh);
    for (auto signal : {&DevelopModel::versionChanged, &DevelopModel::documentChanged,
                        &DevelopModel::toolChanged}) {
        connect(&model, signal, this, &DevelopTools::refresh);
    }
    refresh();
}

design::IconButton* DevelopTools::button(Compare mode) const {
    // A mode that is not in kModes has no button and gives null.
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i] == mode) return buttons_[i];
    return nullptr;
}

void DevelopTools::refresh() {
    if (!model_) return;
    const bool canCompare = model_->canCompare();
    const Compare current = model_->renderViewport().compare();
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        buttons_[i]->setOn(current == kModes[i]);
        // The mode in force keeps its button enabled even when comparing is not possible, so it
        // can still be clicked. With canCompare false and split current, split stays enabled and
        // the others are disabled.
        buttons_[i]->setEnabled(canCompare || current == kModes[i]);
        buttons_[i]->update();
    }
}

}  // namespace palomir::develop
