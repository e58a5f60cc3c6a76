/*
 * A pop-up picker that shows a label of its own instead of the selected item's title, and can
 * carry commands below the picker's items. Content comes in through setContent(), which compares
 * it with what it was last given and rebuilds the menu only on a difference. The size hints and
 * the painting share the same insets, so a button at its hinted size has room for the whole label.
 */
#include "palomir/develop/parts/profile_menu_button.hpp"

#include <QAction>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/lens_profile_tasks.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kChevron = 8;
constexpr double kChevronGap = 6;

// The factor scales the alpha the colour already has: 0.5 times 0.5 gives 0.25.
QColor withOpacity(QColor color, double k) {
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

}  // namespace

ProfileMenuButton::ProfileMenuButton(OnPick onPick, QWidget* parent)
    : PopUpButton({}, {}, std::move(onPick), parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProfileMenuButton::setContent(std::vector<design::PopUpSection> sections,
                                   const QString& selection, const QString& label,
                                   std::vector<Command> commands) {
    // The selection is set before the comparison below because it is not part of it: a new
    // selection with equal content must still arrive.
    setSelection(selection);
    // The panels hand in their content again on every draft step; the same
    // content would only rebuild the menu and lay out the whole inspector
    // again. Commands are known by their title and object name.
    QStringList content{label};
    for (const design::PopUpSection& section : sections) {
        content << QStringLiteral("section") << section.title;
        for (const design::PopUpItem& item : section.items) content << item.id << item.title;
    }
    // The run callbacks take no part in the comparison. With equal titles and names, the callbacks
    // connected earlier stay in use.
    for (const Command& command : commands)
        content << QStringLiteral("command") << command.title << command.objectName;
    if (content == content_) return;
    content_ = std::move(content);
    // The sections go in first, since the commands are appended to the menu they make.
    setSections(std::move(sections));
    label_ = label;
    if (!commands.empty()) {
        pickerMenu()->addSeparator();
        for (Command& command : commands) {
            QAction* action = pickerMenu()->addAction(menuText(command.title));
            action->setObjectName(command.objectName);
            connect(action, &QAction::triggered, this, [run = std::move(command.run)] {
                if (run) run();
            });
        }
    }
    setAccessibleName(label_);
    // sizeHint() depends on label_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QAction* ProfileMenuButton::command(const QString& objectName) const {
    for (QAction* action : pickerMenu()->actions())
        if (action->objectName() == objectName) return action;
    return nullptr;
}

QSize ProfileMenuButton::sizeHint() const {
    const double text = QFontMetricsF(font()).horizontalAdvance(label_);
    // This comes to the text's width plus 2 * kInset + 10, which leaves paintEvent() just enough
    // width to draw the label without eliding it.
    return QSize(int(std::ceil(kInset + text + kChevronGap + kChevron + kInset - 4)), int(kHeight));
}

// The text is left out, so a layout may squeeze the button down to its chevron while the label
// elides.
QSize ProfileMenuButton::minimumSizeHint() const {
    return QSize(int(std::ceil(kInset + kChevronGap + kChevron + kInset)), int(kHeight));
}

void ProfileMenuButton::paintEvent(QPaintEvent*) {
    // The pop-up picker's capsule, with this button's own label.
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : design::TextButton::kDisabledOpacity);
    const QRectF frame(rect());
    const QPainterPath shape = style::capsule(frame);
    painter.fillPath(shape, withOpacity(theme.controlFill(), design::SecondaryButton::fillFactor(
                                                                 isDown(), isHovering())));
    style::strokeInside(painter, shape, theme.hairline(), 1);
    const QRectF chevron(frame.right() - (kInset - 4) - kChevron, frame.center().y() - kChevron / 2,
                         kChevron, kChevron);
    // The label gets what the chevron, its gap and the insets leave: a button 100 wide has 90 - 2
    // * kInset for it.
    const double width = chevron.left() - kChevronGap - kInset;
    painter.setFont(font());
    painter.setPen(theme.primaryInk());
    painter.drawText(QRectF(kInset, 0, width, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(label_, Qt::ElideMiddle, width));
    style::SymbolCatalog::paint(painter, style::symbol("chevron.down"), chevron,
                                theme.secondaryInk());
}

}  // namespace palomir::develop
