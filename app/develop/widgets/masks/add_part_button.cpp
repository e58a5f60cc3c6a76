/*
 * Builds the control that adds a mask part: a labelled capsule painted here, or a bare icon
 * button, which opens a popover holding a kind picker. A click on either form goes to choose(),
 * the picker reports the kind to pick(), and pick() closes the popover before it runs the caller's
 * action. Both steps share popover_, which is set while a popover is up and reset by the popover's
 * closed callback.
 */
#include "palomir/develop/masks/add_part_button.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "palomir/design/icon_button.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/masks/mask_kind_picker.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

// --- AddPartCapsule ------------------------------------------------------------

namespace {
constexpr double kCapsuleSymbol = 12;
constexpr double kCapsuleGap = 6;
}  // namespace

AddPartCapsule::AddPartCapsule(const QString& title, const QString& symbolName, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbolName) {
    // A repaint is enough here, because paintEvent() reads the theme afresh each time.
    follower_.follow(this, [this] { update(); });
    setText(title);
    setProperty("symbol", symbolName);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(int(kHeight));
}

QSize AddPartCapsule::sizeHint() const {
    const QFontMetricsF metrics(style::Typography::body());
    const double width =
        kInset * 2 + kCapsuleSymbol + kCapsuleGap + metrics.horizontalAdvance(text());
    // Rounded up, since dropping a fraction would leave the label less room than its measured
    // width.
    return {int(std::ceil(width)), int(kHeight)};
}

// Only points inside the rounded outline press the button; the corners of the widget's rectangle
// do not.
bool AddPartCapsule::hitButton(const QPoint& pos) const {
    return style::continuousRoundedRect(QRectF(rect()), height() / 2.0).contains(QPointF(pos));
}

void AddPartCapsule::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one pixel outline falls wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = style::continuousRoundedRect(box, box.height() / 2);
    painter.fillPath(capsule, theme.controlFill());
    painter.setPen(QPen(theme.strongHairline(), 1));
    painter.drawPath(capsule);
    // The label stays centred when the capsule is wider than it needs.
    const double content = sizeHint().width() - kInset * 2;
    // A capsule 40 wider than its hint starts its symbol at kInset + 20. One narrower than the
    // hint stays at kInset and loses room on the right.
    const double left = std::max(kInset, (width() - content) / 2);
    const QRectF mark(left, (height() - kCapsuleSymbol) / 2, kCapsuleSymbol, kCapsuleSymbol);
    style::SymbolCatalog::paint(painter, symbol_, mark, theme.primaryInk());
    painter.setFont(style::Typography::body());
    painter.setPen(theme.primaryInk());
    painter.drawText(
        QRectF(mark.right() + kCapsuleGap, 0, width() - mark.right() - kCapsuleGap, height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// --- AddPartButton -------------------------------------------------------------

AddPartButton::AddPartButton(std::optional<QString> title, const QString& symbolName,
                             const std::optional<QString>& help, OnAdd onAdd, QWidget* parent)
    : QWidget(parent), onAdd_(std::move(onAdd)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (title) {
        auto* capsule = new AddPartCapsule(*title, symbolName, this);
        const QString tip = help.value_or(*title);
        // Qt shows a tooltip that looks like markup as rich text, so the text is escaped to appear
        // as written.
        capsule->setToolTip(tip.toHtmlEscaped());
        capsule->setAccessibleName(*title);
        connect(capsule, &QAbstractButton::clicked, this, [this] { choose(); });
        button_ = capsule;
    } else {
        const QString tip =
            help.value_or(developText(QStringLiteral("develop.mask.add")).resolved());
        // Only this form sets icon_, which setChoosing() tests before it switches the button on or
        // off.
        icon_ = new design::IconButton(
            symbolName, tip, false, 24, [this] { choose(); }, this);
        button_ = icon_;
    }
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AddPartButton::setChoosing(bool choosing) {
    choosing_ = choosing;
    if (icon_) icon_->setOn(choosing);
}

void AddPartButton::choose() {
    // A click while the popover is still up opens no second one.
    if (popover_) return;
    auto* picker = new MaskKindPicker([this](PartKind kind) { pick(kind); }, nullptr, unavailable_);
    popover_ = new design::Popover(picker, this);
    // Runs as the popover closes, so the popover is deleted later from the event loop and not
    // inside its own call. Clearing popover_ lets the next click open a new one.
    popover_->closed = [this, popover = QPointer<design::Popover>(popover_)] {
        setChoosing(false);
        if (popover) popover->deleteLater();
        popover_ = nullptr;
    };
    setChoosing(true);
    popover_->showAt(rect());
}

void AddPartButton::pick(PartKind kind) {
    // The popover is gone before the action runs, so that what the action
    // opens (a sheet, a hint on the photo) finds nothing in its way; the
    // action may also remove this button.
    const OnAdd onAdd = onAdd_;
    if (popover_) popover_->close();
    setChoosing(false);
    // Runs the local copy, and as the last statement: if the action deletes this button, onAdd_
    // goes with it, and no member is touched afterwards.
    if (onAdd) onAdd(kind);
}

}  // namespace palomir::develop
