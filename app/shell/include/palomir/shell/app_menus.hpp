#pragma once

// The application's menus: App (About, Settings, Check for Updates, Quit),
// then File, Edit, Photo, Go, View, Window and Help, each holding the
// commands of its menu group from the current command list. Items keep their
// identity by command id across rebuilds; an item carries its key only when
// the command does not yield to text, and then as an application-wide
// shortcut that the main window holds too, so it acts whatever window is in
// front. GUI thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "palomir/design/command.hpp"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace palomir::shell {

class AppModel;

class AppCommands : public QObject {
    Q_OBJECT
  public:
    struct Source {
        // The current list in priority order (the root passes the
        // application model's list of the current workspace).
        std::function<std::vector<design::Command>()> commands;
        // While true the menus hold no command items.
        std::function<bool()> isCovered;
        // Whether a software-update driver is attached.
        std::function<bool()> hasUpdateDriver;
    };
    struct Actions {
        std::function<void()> openAbout;
        std::function<void()> openSettings;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    AppCommands(Source source, Actions actions, QWidget* mainWindow);
    ~AppCommands() override;

    // The eight menus in order: App, File, Edit, Photo, Go, View, Window, Help.
    const std::vector<QMenu*>& menus() const { return menus_; }
    // Adds the menus to a bar (the desktop's global menu bar).
    void addTo(QMenuBar& bar) const;
    // One menu of the eight as submenus, for the marked name's click where
    // the desktop has no global menu bar.
    QMenu* combinedMenu() const { return combined_; }

    // Builds the items again from the source.
    void rebuild();
    // Rebuilds whenever the model's commands, workspace or cover change.
    void follow(AppModel& app);

  private:
    QAction* itemFor(const design::Command& command);

    Source source_;
    Actions actions_;
    QPointer<QWidget> mainWindow_;
    std::vector<QMenu*> menus_;
    QMenu* combined_ = nullptr;
    QAction* about_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* update_ = nullptr;
    QAction* quit_ = nullptr;
    QHash<QString, QAction*> items_;
    QHash<QString, std::function<void()>> performs_;
};

// A data text as a menu title: "&" doubled so it shows and makes no mnemonic.
QString menuTitle(const QString& text);

}  // namespace palomir::shell
