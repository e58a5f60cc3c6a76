/*
 * Shows the title of the selected item on a capsule button and offers all items in a menu built
 * from sections. setSections rebuilds the menu, while setSelection only moves the check marks and
 * the title. A pick is reported through onPick_ and does not change selection_, so the button
 * keeps its old title until the caller answers with setSelection.
 */
#include "palomir/design/pop_up_button.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/design/buttons.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {
constexpr double kChevron = 8;
constexpr double kChevronGap = 6;

}  // namespace

PopUpButton::PopUpButton(std::vector<PopUpSection> sections, QString selection, OnPick onPick,
                         QWidget* parent)
    : QToolButton(parent),
      selection_(std::move(selection)),
      onPick_(std::move(onPick)),
      menu_(new QMenu(this)) {
    follower_.follow(this);
    setFont(style::Typography::body());
    setAttribute(Qt::WA_Hover);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last, as rebuild fills menu_ and checks the items against selection_.
    setSections(std::move(sections));
}

// Qt menus read a single & as the mark of a shortcut letter. Doubled, it is shown as itself: "Cut
// & Paste" is passed on as "Cut && Paste".
QString PopUpButton::menuText(const QString& text) {
    QString result = text;
    return result.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void PopUpButton::setSections(std::vector<PopUpSection> sections) {
    sections_ = std::move(sections);
    rebuild();
}

void PopUpButton::setSelection(const QString& id) {
    if (id == selection_) return;
    selection_ = id;
    refreshChecks();
}

// Separators and section headings are not checkable and are passed over. The title may have
// changed as well, so the accessible name and the size are renewed with the marks.
void PopUpButton::refreshChecks() {
    for (QAction* action : menu_->actions())
        if (action->isCheckable()) action->setChecked(action->data().toString() == selection_);
    setAccessibleName(shownTitle());
    updateGeometry();
    update();
}

// The first item with the selected id gives the title. An id found in no section gives an empty
// title, and no item is checked.
QString PopUpButton::shownTitle() const {
    for (const PopUpSection& section : sections_)
        for (const PopUpItem& item : section.items)
            if (item.id == selection_) return item.title;
    return QString();
}

// clear deletes the actions the menu owns, and their connections go with them, so repeated
// rebuilds do not pile up callbacks.
void PopUpButton::rebuild() {
    menu_->clear();
    for (const PopUpSection& section : sections_) {
        // A titled section gets a heading. An untitled one gets a separator, except while the menu
        // is still empty, where the line would have nothing above it.
        if (!section.title.isEmpty())
            menu_->addSection(menuText(section.title));
        else if (!menu_->isEmpty())
            menu_->addSeparator();
        for (const PopUpItem& item : section.items) {
            QAction* action = menu_->addAction(menuText(item.title));
            action->setCheckable(true);
            action->setChecked(item.id == selection_);
            action->setData(item.id);
            // The lambda keeps its own copy of the id, because sections_ may be replaced while the
            // menu lives.
            const QString id = item.id;
            // Qt has already toggled the action when triggered arrives. Restoring the marks before
            // onPick_ leaves any setSelection made in the callback with the last word. Picking the
            // item already selected is reported too.
            connect(action, &QAction::triggered, this, [this, id] {
                // The caller owns the choice: the check mark follows its setSelection.
                refreshChecks();
                if (onPick_) onPick_(id);
            });
        }
    }
    refreshChecks();
}

// Adds up the same parts as paintEvent, whose right inset is 4 smaller than the left. Rounding up
// keeps a title that fits from being elided.
QSize PopUpButton::sizeHint() const {
    const double text = QFontMetricsF(font()).horizontalAdvance(shownTitle());
    return QSize(int(std::ceil(kInset + text + kChevronGap + kChevron + kInset - 4)), int(kHeight));
}

void PopUpButton::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    hovering_ = true;
    update();
}

void PopUpButton::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void PopUpButton::paintEvent(QPaintEvent*) {
    // The secondary button's capsule, with the title and a chevron.
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : TextButton::kDisabledOpacity);
    const QRectF frame(rect());
    const QPainterPath shape = style::capsule(frame);
    painter.fillPath(
        shape, withOpacity(theme.controlFill(), SecondaryButton::fillFactor(isDown(), hovering_)));
    style::strokeInside(painter, shape, theme.hairline(), 1);
    const QRectF chevron(frame.right() - (kInset - 4) - kChevron, frame.center().y() - kChevron / 2,
                         kChevron, kChevron);
    painter.setFont(font());
    painter.setPen(theme.primaryInk());
    painter.drawText(QRectF(kInset, 0, chevron.left() - kChevronGap - kInset, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(shownTitle(), Qt::ElideRight,
                                                      chevron.left() - kChevronGap - kInset));
    style::SymbolCatalog::paint(painter, style::symbol("chevron.down"), chevron,
                                theme.secondaryInk());
}

}  // namespace palomir::design
