/*
 * Draws a row of titled segments in a capsule, with a thumb behind the selected one. The selection
 * belongs to the owner: a click hands the segment's id to set_, then selectionChanged() asks get_
 * what is now selected, lays the row out again and moves the thumb. The control paints the capsule
 * and the thumb, and the child buttons paint their titles over them.
 */
#include "palomir/design/segmented_control.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// Tells assistive technology that the button can be selected and whether it is, asking the control
// each time so that the answer follows the selection.
class SegmentAccessible : public QAccessibleWidget {
  public:
    explicit SegmentAccessible(SegmentButton* segment)
        : QAccessibleWidget(segment, QAccessible::Button) {}
    SegmentButton* segment() const { return static_cast<SegmentButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return segment()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selected = segment()->isSelectedSegment();
        state.selectable = true;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Takes the same path as a mouse click and so ends in SegmentedControl::press(). A
        // disabled button ignores it.
        if (name == pressAction()) segment()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

// Reads its option from the control, so the control's options must be in place and the index must
// lie within them.
SegmentButton::SegmentButton(SegmentedControl* control, int index)
    : QAbstractButton(control), control_(control), index_(index) {
    setFocusPolicy(Qt::NoFocus);
    const SegmentOption& option = control->options()[std::size_t(index)];
    if (option.help) setToolTip(option.help->toHtmlEscaped());
    setAccessibleName(option.title);
    connect(this, &QAbstractButton::clicked, control, [control, index] { control->press(index); });
}

// The button keeps no flag of its own, so a change of selection needs a repaint but no update
// here.
bool SegmentButton::isSelectedSegment() const { return control_->selectedIndex() == index_; }

QString SegmentButton::title() const { return control_->options()[std::size_t(index_)].title; }

void SegmentButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const bool selected = isSelectedSegment();
    QPainter painter(this);
    painter.setFont(control_->segmentFont(selected));
    const QColor ink = selected                ? theme.primaryInk()
                       : control_->isCaption() ? theme.secondaryInk()
                                               : theme.ink();
    painter.setPen(ink);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine,
                     control_->shownTitle(index_));
}

SegmentedControl::SegmentedControl(std::vector<SegmentOption> options, Get get, Set set,
                                   bool caption, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      get_(std::move(get)),
      set_(std::move(set)),
      caption_(caption),
      thumb_(ticker, QRectF()) {
    follower_.follow(this);
    installAccessibleFactory<SegmentButton, SegmentAccessible>();
    connect(&thumb_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
    // The buttons must exist before selectionChanged(), whose layout step indexes segments_ once
    // for each option.
    for (int i = 0; i < int(options_.size()); ++i) segments_.push_back(new SegmentButton(this, i));
    selectionChanged();
}

SegmentButton* SegmentedControl::segment(int index) const {
    return segments_.at(std::size_t(index));
}

QRectF SegmentedControl::segmentRect(int index) const { return rects_.at(std::size_t(index)); }

std::optional<QRectF> SegmentedControl::thumbRect() const {
    // With nothing selected, thumb_ may still hold an old rectangle, so the flag decides and not
    // the animator's value.
    if (!thumbShown_) return std::nullopt;
    return thumb_.value().toRectF();
}

// Captions use one font throughout. Otherwise the selected segment has its own font, so its width
// can change with the selection and the row is laid out anew each time.
QFont SegmentedControl::segmentFont(bool selected) const {
    if (caption_) return style::sectionLabel(QColor()).font;
    return selected ? style::Typography::label() : style::Typography::body();
}

QString SegmentedControl::shownTitle(int index) const {
    const QString& title = options_[std::size_t(index)].title;
    return caption_ ? title.toUpper() : title;
}

bool SegmentedControl::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

// Places the segments from left to right and fixes the control's size to fit. It reads selected_
// for the fonts, so that must be current.
void SegmentedControl::layOut() {
    rects_.clear();
    double x = kInset;
    for (int i = 0; i < int(options_.size()); ++i) {
        const double text =
            QFontMetricsF(segmentFont(selected_ == i)).horizontalAdvance(shownTitle(i));
        // The text width is rounded up, so 30.2 counts as 31 before the insets are added on both
        // sides.
        const QRectF rect(x, kInset, std::ceil(text) + 2 * kTextInset, kSegmentHeight);
        rects_.push_back(rect);
        // The button gets the whole-pixel rectangle around the segment, while rects_ keeps the
        // exact one for the thumb.
        segments_[std::size_t(i)]->setGeometry(rect.toAlignedRect());
        x = rect.right() + kSpacing;
    }
    setFixedSize(sizeHint());
}

QSize SegmentedControl::sizeHint() const {
    // Measured from the last segment's right edge, which leaves out the spacing added after it.
    // Without options just the two insets remain.
    const double width = rects_.empty() ? 2 * kInset : rects_.back().right() + kInset;
    return QSize(int(std::ceil(width)), int(kSegmentHeight + 2 * kInset));
}

void SegmentedControl::press(int index) {
    const QString id = options_[std::size_t(index)].id;
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        // The owner is told first, and the selection is then read back from it. If it refuses the
        // change, the old segment stays selected.
        if (set_) set_(id);
        selectionChanged();
    });
}

void SegmentedControl::selectionChanged() {
    const QString value = get_ ? get_() : QString();
    std::optional<int> selected;
    // The loop runs to the end, so with duplicate ids the last match wins. An id that matches no
    // option leaves nothing selected and hides the thumb.
    for (int i = 0; i < int(options_.size()); ++i)
        if (options_[std::size_t(i)].id == value) selected = i;
    // Read before thumbShown_ changes below, to tell a thumb that moves from one that appears.
    const bool hadThumb = thumbShown_;
    // Order matters: the layout picks fonts by selected_, and segmentRect() below needs the
    // rectangles that the layout has just rebuilt.
    selected_ = selected;
    layOut();
    thumbShown_ = selected.has_value();
    if (thumbShown_) {
        const QRectF target = segmentRect(*selected);
        // A thumb that appears has nowhere to slide from.
        if (hadThumb)
            thumb_.animateTo(target, std::nullopt, reduceMotion());
        else
            thumb_.setValue(target);
    }
    // Ink and font depend on the selection, so both the old and the new segment must repaint.
    for (SegmentButton* segment : segments_) segment->update();
    update();
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool day = theme.ground() == style::Ground::day;
    painter.fillPath(style::capsule(QRectF(rect())),
                     withOpacity(theme.wellFill(), day ? 0.2 : 0.6));
    if (const std::optional<QRectF> thumb = thumbRect()) {
        const QPainterPath shape = style::capsule(*thumb);
        style::paintShadow(painter, shape, style::blackAt(0.25), 2, QPointF(0, 1));
        painter.fillPath(shape, theme.controlFill());
    }
}

}  // namespace palomir::design
