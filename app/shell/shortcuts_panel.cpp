/*
 * Dims the whole window and shows a glass panel on top that lists the keyboard shortcuts of one
 * workspace, grouped by menu. The constructor builds the header, the switch and the first columns.
 * Later changes of workspace, from the switch or the arrow keys, meet in setWorkspace, which
 * replaces only the columns and places the panel again. The panel does not hide or delete itself:
 * Escape, the key it was given and a press outside the glass outline all end in close, which just
 * runs the owner's callback. Event filters on the window and the glass keep the size in step and
 * sort the clicks.
 */
#include "palomir/shell/shortcuts_panel.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "palomir/design/glass.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/shell/key_routing.hpp"
#include "palomir/shell/menu_group.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {
namespace {

// Room around the glass for its shadow.
const QMargins kShadow(40, 30, 40, 60);

// The rule under the header, in the hairline colour.
class Rule final : public QWidget {
  public:
    Rule() { setFixedHeight(1); }

  protected:
    // The colour is looked up at each paint, so a repaint after a theme change is enough to update
    // it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }
};

}  // namespace

// Gives one section per menu group, in the order of kAllMenuGroups, even when the list is empty.
// The first of a group's section keys becomes its title, so sectionKeys must return at least one.
std::vector<design::ShortcutSection> ShortcutsPanel::sections(
    const std::vector<design::Command>& list) {
    std::vector<design::ShortcutSection> result;
    result.reserve(kAllMenuGroups.size());
    for (MenuGroup group : kAllMenuGroups)
        result.emplace_back(sectionKeys(group).front(), commands(list, group));
    return result;
}

// The window must not be null: it becomes the parent and gets an event filter here.
ShortcutsPanel::ShortcutsPanel(Commands commands, std::optional<design::KeyEquivalent> key,
                               std::function<void()> onClose, Workspace workspace,
                               style::FrameTicker& ticker, QWidget* window)
    : QWidget(window),
      commands_(std::move(commands)),
      key_(key),
      onClose_(std::move(onClose)),
      workspace_(workspace) {
    setFocusPolicy(Qt::StrongFocus);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds content_ at its size hint, so the panel grows and shrinks with the columns put into
    // it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget;
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kSideInset, 0, kSideInset, 0);
    row->setSpacing(16);
    auto* title = new design::ElidedLabel(appText("app.command.shortcuts").resolved(),
                                          style::Typography::heading(),
                                          [](const style::Theme& t) { return t.primaryInk(); });
    title->setAccessibleName(title->text());
    title->setProperty("accessibleRole", QStringLiteral("header"));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    std::vector<design::SegmentOption> options;
    for (Workspace each : kAllWorkspaces) {
        const QString id = rawValue(each);
        options.push_back(
            {id, appText(("app.workspace." + id.toStdString()).c_str()).resolved(), std::nullopt});
    }
    // The switch keeps no copy of the choice here: it asks for workspace_ through the first
    // callback and reports a click through the second. A raw value that names no workspace changes
    // nothing.
    switch_ = new design::SegmentedControl(
        options, [this] { return rawValue(workspace_); },
        [this](const QString& raw) {
            if (const std::optional<Workspace> chosen = workspaceFromRaw(raw))
                setWorkspace(*chosen);
        },
        false, ticker);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new Rule);

    columnsBox_ = new QWidget;
    auto* box = new QVBoxLayout(columnsBox_);
    box->setContentsMargins(kSideInset, 20, kSideInset, 24);
    box->setSpacing(0);
    column->addWidget(columnsBox_);

    glass_ = design::paletteGlass(content_, style::roundedRectShape(16), this);
    glass_->setShadowMargins(kShadow);
    glass_->installEventFilter(this);
    window->installEventFilter(this);
    // Must come after the glass and columnsBox_ exist, because it fills the box and then calls
    // place, which moves the glass.
    rebuildColumns();
    place();
}

// The visible panel without its shadow, centred across and at a fixed top. In a window 1000 wide,
// content 600 wide starts at 200; in one 500 wide it starts at -50 and is cut off on both sides.
QRect ShortcutsPanel::panelRect() const {
    const QSize size = content_->sizeHint();
    return QRect((width() - size.width()) / 2, kPanelTop, size.width(), size.height());
}

void ShortcutsPanel::place() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    content_->adjustSize();
    // The glass widget is larger than the visible panel by the shadow margins: content of 600 by
    // 400 gives a widget of 680 by 490, starting 40 further left and 30 higher.
    glass_->setGeometry(panelRect().marginsAdded(kShadow));
}

void ShortcutsPanel::rebuildColumns() {
    // Without a command source the sections are built from an empty list.
    auto* fresh = new design::ShortcutColumns(
        sections(commands_ ? commands_(workspace_) : std::vector<design::Command>{}), 3);
    if (columns_ != nullptr) {
        columnsBox_->layout()->removeWidget(columns_);
        // deleteLater acts only once control is back in the event loop, so the old columns are
        // hidden now to keep them from showing beside the new ones.
        columns_->hide();
        columns_->deleteLater();
    }
    columns_ = fresh;
    columnsBox_->layout()->addWidget(columns_);
    place();
}

// workspace_ has to change before the other two calls: the switch reads it through its callback,
// and rebuildColumns asks for the commands of the current value.
void ShortcutsPanel::setWorkspace(Workspace workspace) {
    if (workspace == workspace_) return;
    workspace_ = workspace;
    switch_->selectionChanged();
    rebuildColumns();
}

// Without a view context, motion counts as not reduced.
bool ShortcutsPanel::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void ShortcutsPanel::close() {
    // Runs a copy, since the callback may delete this panel and onClose_ with it while the
    // function is still running.
    const std::function<void()> onClose = onClose_;
    if (onClose) onClose();
}

// Arrow keys come first, then the panel's own key, then Escape; what is left goes on to the
// parent.
void ShortcutsPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // Relies on kAllWorkspaces starting with the library. From index 0, Left gives -1 and is
        // dropped, while Right gives 1 and switches.
        const int index = workspace_ == Workspace::library ? 0 : 1;
        const int next = index + (event->key() == Qt::Key_Left ? -1 : 1);
        if (next >= 0 && next < int(kAllWorkspaces.size())) {
            style::withMotion(style::Motion::quick(), reduceMotion(),
                              [&] { setWorkspace(kAllWorkspaces[std::size_t(next)]); });
        }
        event->accept();  // at either end too
        return;
    }
    if (key_ && event->modifiers() == Qt::NoModifier) {
        const std::optional<RoutedKey> press =
            routedKey(event->key(), event->text(), event->modifiers());
        // A list of one command that carries key_ lets routedCommand decide whether the press
        // matches, so no second matching rule is kept here.
        const std::vector<design::Command> probe{
            design::Command(QString(), {}, {}, key_, {}, true, true, {})};
        if (press && routedCommand(probe, *press)) {
            event->accept();
            close();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    event->ignore();  // travels on
}

// Resizes of the window are only observed and still reach it. Presses on the glass end here, so
// they do not travel on to mousePressEvent.
bool ShortcutsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == glass_ && event->type() == QEvent::MouseButtonPress) {
        // The glass takes its clicks; its shadow margins belong to the scrim.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!glass_->outline().contains(mouse->position())) close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutsPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) close();
}

void ShortcutsPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::blackAt(0.35));
}

// Raised above its siblings and given the focus, without which keyPressEvent would not receive the
// keys.
void ShortcutsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    setFocus(Qt::OtherFocusReason);
}

}  // namespace palomir::shell
