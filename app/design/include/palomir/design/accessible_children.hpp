#pragma once

// The accessible children of a view that draws its items itself: one
// interface per item key, registered the first time it is asked for and kept
// until the view's own interface goes, so that assistive tools see the same
// child for the same item. GUI thread.

#include <QAccessible>
#include <QHash>
#include <QLatin1String>
#include <QObject>
#include <QString>

namespace palomir::design {

class AccessibleChildren {
  public:
    AccessibleChildren() = default;
    ~AccessibleChildren();
    AccessibleChildren(const AccessibleChildren&) = delete;
    AccessibleChildren& operator=(const AccessibleChildren&) = delete;

    // The interface kept for `key`; `make()` makes it the first time.
    template <typename Make>
    QAccessibleInterface* child(const QString& key, Make&& make) {
        auto found = ids_.constFind(key);
        if (found == ids_.constEnd())
            found = ids_.insert(key, QAccessible::registerAccessibleInterface(make()));
        return QAccessible::accessibleInterface(found.value());
    }

  private:
    QHash<QString, QAccessible::Id> ids_;
};

// Where `child` stands among `parent`'s children; -1 when it is not one.
int accessibleIndexOf(const QAccessibleInterface& parent, const QAccessibleInterface* child);

// Installs `factory` the first time it is asked for; later calls do nothing.
void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory);

// Installs, the first time it is asked for, the factory that gives every
// `Widget` (a Q_OBJECT class, known to the factory by its class name) an
// `Interface` made from it. Call it before any interface of such a widget
// exists: Qt keeps the first interface it makes for an object.
template <typename Widget, typename Interface>
void installAccessibleFactory() {
    installAccessibleFactoryOnce([](const QString& key, QObject* object) -> QAccessibleInterface* {
        if (key == QLatin1String(Widget::staticMetaObject.className()))
            if (auto* widget = qobject_cast<Widget*>(object)) return new Interface(widget);
        return nullptr;
    });
}

}  // namespace palomir::design
