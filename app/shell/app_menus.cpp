/*
 * Builds the application's menus and keeps their items in step with the current command list. The
 * constructor makes the fixed items and one menu for each group, then rebuild fills the group
 * menus from the source's commands. itemFor keeps one QAction per command id and refreshes it in
 * place, so a trigger runs the action stored by the latest rebuild. follow ties rebuild to the
 * model's signals, and while the source reports itself covered the group menus hold no commands.
 */
#include "palomir/shell/app_menus.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QWidget>

#include "palomir/shell/app_model.hpp"
#include "palomir/shell/menu_group.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/menu_theme.hpp"

namespace palomir::shell {

// Qt reads a single & in a menu text as a mnemonic mark, so it is doubled to show literally: "Cut
// & Paste" becomes "Cut && Paste".
QString menuTitle(const QString& text) {
    QString title = text;
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

// Makes an item whose action stays the same for its whole life, unlike those of itemFor. The
// parent owns the item and is also the context of the connection, so the action cannot run once
// the parent is gone.
QAction* fixedItem(QObject* parent, const char* key, std::function<void()> action,
                   const QKeySequence& shortcut) {
    auto* item = new QAction(menuTitle(appText(key).resolved()), parent);
    item->setObjectName(QString::fromLatin1(key));
    if (!shortcut.isEmpty()) {
        item->setShortcut(shortcut);
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(item, &QAction::triggered, parent, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

}  // namespace

AppCommands::AppCommands(Source source, Actions actions, QWidget* mainWindow)
    : source_(std::move(source)), actions_(std::move(actions)), mainWindow_(mainWindow) {
    auto* app = new QMenu(QStringLiteral("Palomir"));
    app->setObjectName(QStringLiteral("app"));
    // The application menu must come first: rebuild finds the menu of group i at menus_[i + 1].
    menus_.push_back(app);
    for (MenuGroup group : kAllMenuGroups) {
        auto* menu = new QMenu(menuTitle(sectionKeys(group).front().resolved()));
        menu->setObjectName(sectionKeys(group).front().key);
        menus_.push_back(menu);
    }
    about_ = fixedItem(this, "app.about", actions_.openAbout, {});
    settings_ = fixedItem(this, "app.menu.settings", actions_.openSettings,
                          QKeySequence(Qt::CTRL | Qt::Key_Comma));
    update_ = fixedItem(this, "app.update.check", actions_.checkForUpdates, {});
    quit_ = fixedItem(this, "app.menu.quit", actions_.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    app->addActions({about_, settings_, update_, quit_});
    // A shortcut works only through a widget that carries its action, so the window holds the two
    // fixed items that have one.
    if (mainWindow_) mainWindow_->addActions({settings_, quit_});
    combined_ = new QMenu();
    for (QMenu* menu : menus_) combined_->addMenu(menu);
    // Parentless, the menus take the main window's theme.
    style::followTheme(combined_, mainWindow_);
    for (QMenu* menu : menus_) style::followTheme(menu, mainWindow_);
    rebuild();
}

AppCommands::~AppCommands() {
    // The menus have no parent, and neither QMenu nor QMenuBar takes ownership of a menu added to
    // it, so they are deleted here.
    delete combined_;
    for (QMenu* menu : menus_) delete menu;
}

void AppCommands::addTo(QMenuBar& bar) const {
    for (QMenu* menu : menus_) bar.addMenu(menu);
}

QAction* AppCommands::itemFor(const design::Command& command) {
    // A reference into the map: for a new id the lookup inserts a null entry, which the branch
    // below fills. Later calls reuse the item, so it is connected once.
    QAction*& item = items_[command.id()];
    if (item == nullptr) {
        item = new QAction(this);
        item->setObjectName(command.id());
        item->setShortcutContext(Qt::ApplicationShortcut);
        const QString& id = command.id();
        connect(item, &QAction::triggered, this, [this, id] {
            // The action of the latest rebuild, copied: running it may rebuild.
            const std::function<void()> perform = performs_.value(id);
            if (perform) perform();
        });
    }
    item->setText(menuTitle(command.title().resolved()));
    item->setEnabled(command.isEnabled());
    const std::optional<QKeySequence> shortcut = command.shortcut();
    item->setShortcut(shortcut.value_or(QKeySequence()));
    performs_[command.id()] = command.perform();
    // The window carries the item only while its command has a shortcut. The contains test keeps a
    // repeated rebuild from adding it again.
    if (mainWindow_) {
        if (shortcut) {
            if (!mainWindow_->actions().contains(item)) mainWindow_->addAction(item);
        } else {
            mainWindow_->removeAction(item);
        }
    }
    return item;
}

void AppCommands::rebuild() {
    update_->setEnabled(source_.hasUpdateDriver && source_.hasUpdateDriver());
    // A missing isCovered counts as not covered, and a missing command source gives an empty list.
    const bool covered = source_.isCovered && source_.isCovered();
    const std::vector<design::Command> list =
        covered || !source_.commands ? std::vector<design::Command>{} : source_.commands();
    QSet<QString> shown;
    for (std::size_t i = 0; i < kAllMenuGroups.size(); ++i) {
        const MenuGroup group = kAllMenuGroups[i];
        QMenu* menu = menus_[i + 1];
        menu->clear();  // the items belong to this object and survive; dividers go
        for (const design::Command& command : commands(list, group)) {
            // There is one item per id, so the first listing wins: an id met under one group is
            // skipped when a later group lists it again.
            if (shown.contains(command.id())) continue;
            shown.insert(command.id());
            menu->addAction(itemFor(command));
        }
        if (group == MenuGroup::view || group == MenuGroup::window) menu->addSeparator();
    }
    // Items of commands no longer listed go, shortcuts and all.
    for (auto it = items_.begin(); it != items_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        performs_.remove(it.key());
        // Later: the item may be the one whose action is running now.
        if (mainWindow_) mainWindow_->removeAction(it.value());
        it.value()->deleteLater();
        // erase returns the next position, so the loop steps forward by hand only for items that
        // stay.
        it = items_.erase(it);
    }
}

void AppCommands::follow(AppModel& app) {
    connect(&app, &AppModel::commandsChanged, this, &AppCommands::rebuild);
    connect(&app, &AppModel::workspaceChanged, this, &AppCommands::rebuild);
    connect(&app, &AppModel::coverChanged, this, &AppCommands::rebuild);
}

}  // namespace palomir::shell
