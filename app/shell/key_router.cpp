#include "palomir/shell/key_router.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "palomir/shell/key_routing.hpp"

namespace palomir::shell {

bool editsText(const QWidget* widget) {
    if (widget == nullptr) return false;
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           widget->testAttribute(Qt::WA_InputMethodEnabled);
}

KeyRouter::KeyRouter() = default;

KeyRouter::~KeyRouter() { stop(); }

void KeyRouter::start(std::function<std::vector<design::Command>()> commands,
                      std::function<bool()> isCovered) {
    stop();
    commands_ = std::move(commands);
    isCovered_ = std::move(isCovered);
    qApp->installEventFilter(this);
    routing_ = true;
}

void KeyRouter::stop() {
    if (!routing_) return;
    qApp->removeEventFilter(this);
    commands_ = nullptr;
    isCovered_ = nullptr;
    routing_ = false;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    // Key events reach the window object first and then the focus widget and
    // its parents: only widgets are looked at, and a routed key is consumed
    // at the first one, so no command runs twice.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!routing_ || widget == nullptr || window_ == nullptr) return false;
    if (widget->window() != window_) return false;
    if (editsText(QApplication::focusWidget())) return false;
    if (isCovered_ && isCovered_()) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const std::optional<RoutedKey> press =
        routedKey(keyEvent->key(), keyEvent->text(), keyEvent->modifiers());
    if (!press) return false;
    const std::vector<design::Command> list =
        commands_ ? commands_() : std::vector<design::Command>{};
    const std::optional<std::size_t> index = routedCommand(list, *press);
    if (!index) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so that no shortcut takes it; the press that follows
        // runs the command.
        event->accept();
        return true;
    }
    if (const auto& perform = list[*index].perform()) perform();
    return true;
}

}  // namespace palomir::shell
