/*
 * An invisible, mouse-transparent widget that tells its owner which shown window it sits in and
 * whether that window has a sheet. Its own events and an event filter on its ancestors lead to
 * check(), which compares the present window with the last one reported. On a change it first
 * reports the window, then follows that window's sheet presenter and passes on its state.
 */
#include "palomir/design/window_anchor.hpp"

#include <QEvent>

#include "palomir/design/sheet_presenter.hpp"

namespace palomir::design {

WindowAnchor::WindowAnchor(Moved moved, Sheet sheet, QWidget* parent)
    : QWidget(parent), moved_(std::move(moved)), sheet_(std::move(sheet)) {
    setObjectName("windowAnchor");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    watchAncestors();
    // Made inside a window already shown: placed into it now.
    check();
}

QWidget* WindowAnchor::currentWindow() const {
    QWidget* top = window();
    // Without a parent, window() returns the widget itself, which is no host. A window not yet
    // shown counts as none too; its Show event brings the next check.
    if (top == this || !top->isVisible()) return nullptr;
    return top;
}

bool WindowAnchor::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        watchAncestors();
        check();
    } else if (event->type() == QEvent::Show) {
        check();
    }
    return handled;
}

bool WindowAnchor::eventFilter(QObject* watched, QEvent* event) {
    // An ancestor that moves to another parent, or a window shown for the
    // first time, may change the host.
    if (event->type() == QEvent::ParentChange) {
        watchAncestors();
        check();
    } else if (event->type() == QEvent::Show && watched == window()) {
        check();
    }
    return QWidget::eventFilter(watched, event);
}

void WindowAnchor::watchAncestors() {
    // Filters on the former chain go first, or a former ancestor would still trigger checks. The
    // pointers are guarded because an ancestor may have been destroyed meanwhile.
    for (const QPointer<QWidget>& ancestor : ancestors_)
        if (ancestor) ancestor->removeEventFilter(this);
    ancestors_.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        ancestors_.emplace_back(w);
    }
}

void WindowAnchor::check() {
    QWidget* now = currentWindow();
    // Several events can lead here for the same window; only a real change reaches the callbacks.
    if (now == window_.data()) return;
    // Observations always watch the current window only.
    if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
    presenter_ = nullptr;
    window_ = now;
    // The window is reported before any sheet state. With no window, this call is the last and the
    // sheet callback is not used.
    if (moved_) moved_(now);
    if (!now) return;
    presenter_ = SheetPresenter::of(now);
    connect(presenter_, &SheetPresenter::sheetBegins, this, [this] {
        if (sheet_) sheet_(true);
    });
    connect(presenter_, &SheetPresenter::sheetEnded, this, [this] {
        if (sheet_) sheet_(false);
    });
    // The signals tell only later changes, so a sheet already open is reported here.
    if (sheet_) sheet_(presenter_->isSheetShown());
}

}  // namespace palomir::design
