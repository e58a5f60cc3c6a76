#pragma once

// Runs the commands bound to plain keys (those that yield to text) when the
// main window has the keyboard and no text is being edited. An application
// event filter on key presses and shortcut overrides, so a menu shortcut
// never takes a key that one of these commands owns. GUI thread only; the
// owner stops it before letting it go.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "palomir/design/command.hpp"

namespace palomir::shell {

class KeyRouter : public QObject {
    Q_OBJECT
  public:
    KeyRouter();
    ~KeyRouter() override;

    // The window whose key events are routed; none until the owner sets it.
    void setWindow(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }

    // `commands` gives the current list in priority order; while `isCovered`
    // returns true every key passes. Replaces an earlier start.
    void start(std::function<std::vector<design::Command>()> commands,
               std::function<bool()> isCovered);
    void stop();
    bool isRouting() const { return routing_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    std::function<std::vector<design::Command>()> commands_;
    std::function<bool()> isCovered_;
    bool routing_ = false;
};

// Whether the widget edits text: line and text edits, spin boxes and any
// widget that takes input-method text.
bool editsText(const QWidget* widget);

}  // namespace palomir::shell
