#include "palomir/shell/window_registry.hpp"

#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>
#include <utility>

namespace palomir::shell {

WindowRegistry::~WindowRegistry() {
    for (const QPointer<QWidget>& window : std::as_const(windows_)) delete window.data();
}

void WindowRegistry::declare(const QString& id, Factory factory) {
    factories_.emplace(id, std::move(factory));
}

QWidget* WindowRegistry::open(const QString& id) {
    if (QWidget* open = window(id)) {
        if (open->isMinimized()) open->showNormal();
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    const Factory factory = factories_.value(id);
    if (!factory) return nullptr;
    QWidget* made = factory();
    if (!made) return nullptr;
    made->setObjectName(id);
    made->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop's own key for closing a window (Ctrl+W): these windows may
    // have no title bar of the system's, and a keyboard user needs a way out.
    auto* closing = new QShortcut(QKeySequence::Close, made);
    closing->setContext(Qt::WindowShortcut);
    QObject::connect(closing, &QShortcut::activated, made, &QWidget::close);
    windows_.insert(id, made);
    made->show();
    made->raise();
    made->activateWindow();
    return made;
}

QWidget* WindowRegistry::window(const QString& id) const {
    const QPointer<QWidget> open = windows_.value(id);
    return open.data();
}

void WindowRegistry::close(const QString& id) {
    if (QWidget* open = window(id)) open->close();
}

DraggedByBackground::DraggedByBackground(QWidget* parent) : QWidget(parent) {
    setWindowFlag(Qt::FramelessWindowHint);
}

void DraggedByBackground::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took reach the window itself.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace palomir::shell
