/*
 * Shows a row of hue dots in cells of equal width, lets the mouse or an assistive client pick one,
 * and reports the pick through a callback. Painting, hit testing, tooltips and accessible
 * rectangles share one division of the width by the number of bands, so they agree on where a cell
 * lies. A mouse release and the accessible action both end in press(), which stores the chosen id,
 * asks for a repaint and then calls back. Selection and change marks are kept as ids, not
 * positions, so they survive a new list of bands.
 */
#include "palomir/design/band_picker.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// One band's button inside the picker's element.
class BandAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    BandAccessible(BandPicker* picker, int index) : picker_(picker), index_(index) {}
    // Checked anew on each query: the picker may be gone, or setBands() may have shortened the
    // list while a client still holds this interface. With 5 bands left, the button for index 6
    // reports itself invalid.
    bool isValid() const override { return picker_ && index_ < int(picker_->bands().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return picker_ ? picker_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(picker_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name || t == QAccessible::Description)
            return picker_->bands()[std::size_t(index_)].title.resolved();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // Rounds outward to whole pixels, so neighbours can overlap by one: at width 100 with 3
        // bands, cell 0 becomes 0 to 34 and cell 1 becomes 33 to 67.
        const QRect cell = picker_->cellRect(index_).toAlignedRect();
        return QRect(picker_->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && picker_->isSelected(index_);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast has to precede the conversion to void*, because the action interface is the
        // second base and its address can differ from this.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) picker_->press(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Turns null when the picker is destroyed, which isValid() and window() rely on.
    QPointer<BandPicker> picker_;
    int index_;
};

class PickerAccessible : public QAccessibleWidget {
  public:
    explicit PickerAccessible(BandPicker* picker)
        : QAccessibleWidget(picker, QAccessible::Grouping) {}
    ~PickerAccessible() override {
        // The band buttons have no QObject whose end would remove them from Qt's registry, so they
        // are deleted by id here.
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    BandPicker* picker() const { return static_cast<BandPicker*>(widget()); }
    int childCount() const override { return int(picker()->bands().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Registers buttons up to the requested index, so a position in ids_ equals the band
        // index: asking first for child 3 creates 0, 1, 2 and 3. Later calls return the same
        // interfaces.
        while (int(ids_.size()) <= index) {
            auto* band = new BandAccessible(picker(), int(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(band));
        }
        return QAccessible::accessibleInterface(ids_[std::size_t(index)]);
    }
    // Finds only buttons that child() has already created; anything else gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = picker()->bandAt(picker()->mapFromGlobal(QPoint(x, y)));
        return index < 0 ? nullptr : child(index);
    }

  private:
    // Mutable because child() is const in Qt's interface yet creates buttons on demand.
    mutable std::vector<QAccessible::Id> ids_;
};

}  // namespace

BandPicker::BandPicker(std::vector<HueBand> bands, QString selection, QSet<QString> changed,
                       OnSelect onSelect, QWidget* parent)
    : QWidget(parent),
      bands_(std::move(bands)),
      selection_(std::move(selection)),
      changed_(std::move(changed)),
      onSelect_(std::move(onSelect)) {
    installAccessibleFactory<BandPicker, PickerAccessible>();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(int(kCellHeight));
}

void BandPicker::setBands(std::vector<HueBand> bands) {
    if (bands == bands_) return;
    // The selection and the changed ids stay as they are; an id absent from the new list just
    // shows no ring or mark.
    bands_ = std::move(bands);
    update();
}

// Does not call onSelect_, so an owner can push its state in without being called back.
void BandPicker::setSelection(const QString& selection) {
    if (selection == selection_) return;
    selection_ = selection;
    update();
}

void BandPicker::setChanged(QSet<QString> changed) {
    if (changed == changed_) return;
    changed_ = std::move(changed);
    update();
}

bool BandPicker::isSelected(int index) const {
    return index >= 0 && index < int(bands_.size()) && bands_[std::size_t(index)].id == selection_;
}

bool BandPicker::isChanged(int index) const {
    return index >= 0 && index < int(bands_.size()) &&
           changed_.contains(bands_[std::size_t(index)].id);
}

QRectF BandPicker::cellRect(int index) const {
    // An empty list gives a zero width instead of a division by zero. At width 210 with 7 bands, w
    // is 30 and index 2 covers x from 60 to 90.
    const double w = bands_.empty() ? 0 : double(width()) / double(bands_.size());
    return QRectF(w * index, 0, w, height());
}

int BandPicker::bandAt(QPointF point) const {
    if (bands_.empty() || !QRectF(rect()).contains(point)) return -1;
    const int index = int(point.x() / (double(width()) / double(bands_.size())));
    // The containment test accepts the right edge itself: x = 210 with cells of 30 gives 7, which
    // is clamped to the last index, 6.
    return std::clamp(index, 0, int(bands_.size()) - 1);
}

QColor BandPicker::dotColor(double hue) {
    // Keeps the fractional part, so 1.25 becomes 0.25 and -0.25 becomes 0.75. An infinite hue
    // turns into NaN in this subtraction, which is why the finite check follows it.
    double h = hue - std::floor(hue);
    if (!std::isfinite(h)) h = 0;
    return QColor::fromHsvF(float(h), 0.62f, 0.84f, 1.0f);
}

void BandPicker::press(int index) {
    if (index < 0 || index >= int(bands_.size())) return;
    // A copy, since the callback may replace bands_ while the id is still in use. The selection is
    // stored before the call, and pressing the selected band again also reports it.
    const QString id = bands_[std::size_t(index)].id;
    selection_ = id;
    update();
    if (onSelect_) onSelect_(id);
}

QSize BandPicker::sizeHint() const {
    // An empty picker still asks for the width of one cell, 30.
    return QSize(int(std::max<std::size_t>(bands_.size(), 1) * 30), int(kCellHeight));
}

QSize BandPicker::minimumSizeHint() const {
    return QSize(int(bands_.size() * kRing), int(kCellHeight));
}

bool BandPicker::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = bandAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(),
                               bands_[std::size_t(index)].title.resolved().toHtmlEscaped(), this,
                               cellRect(index).toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void BandPicker::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Another button stores -1, so pressing the right button while the left is held cancels the
    // pending click.
    pressed_ = event->button() == Qt::LeftButton ? bandAt(event->position()) : -1;
}

void BandPicker::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const int pressed = std::exchange(pressed_, -1);
    // A button acts when released over the cell it was pressed in.
    if (pressed >= 0 && bandAt(event->position()) == pressed) press(pressed);
}

void BandPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.4);  // disabled controls fade
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    for (int i = 0; i < int(bands_.size()); ++i) {
        const QPointF centre = cellRect(i).center();
        const auto circle = [&](double side) {
            return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
        };
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor(bands_[std::size_t(i)].hue));
        painter.drawEllipse(circle(kDot));
        if (isSelected(i)) {
            QPen pen(theme.primaryInk(), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The pen is 1.5 wide and centred on its path; moving the path in by 0.75 keeps the
            // ring's outer edge at kRing.
            painter.drawEllipse(circle(kRing).adjusted(0.75, 0.75, -0.75, -0.75));
        }
        if (isChanged(i)) {
            // The ring leaves a pen and an empty brush behind, so both are set again for a
            // selected band that is also changed.
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.primaryInk());
            painter.drawEllipse(circle(kMark).translated(0, kMarkOffset));
        }
    }
}

}  // namespace palomir::design
