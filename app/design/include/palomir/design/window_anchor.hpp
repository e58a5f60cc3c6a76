#pragma once

// An invisible widget laid behind a view that reports the top-level window
// hosting it: `moved` with the window, or none, whenever that window changes
// (first shown in a window, reparented, removed); then, only with a window,
// `sheet` with whether that window's SheetPresenter shows a sheet now and
// again whenever a sheet begins or ends there. It never takes a click, a hover
// or a wheel event. Both callbacks are replaceable; replacing reports nothing.
// GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace palomir::design {

class SheetPresenter;

class WindowAnchor : public QWidget {
    Q_OBJECT
  public:
    using Moved = std::function<void(QWidget* window)>;
    using Sheet = std::function<void(bool attached)>;

    WindowAnchor(Moved moved, Sheet sheet, QWidget* parent = nullptr);

    void setMoved(Moved moved) { moved_ = std::move(moved); }
    void setSheet(Sheet sheet) { sheet_ = std::move(sheet); }
    // The window last reported, if any.
    QWidget* hostWindow() const { return window_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The window that hosts the anchor now: its top-level widget once that
    // is shown; none while detached.
    QWidget* currentWindow() const;
    void check();
    void watchAncestors();

    Moved moved_;
    Sheet sheet_;
    QPointer<QWidget> window_;
    QPointer<SheetPresenter> presenter_;
    std::vector<QPointer<QWidget>> ancestors_;
};

}  // namespace palomir::design
