/*
 * Helps accessibility objects with their children: finding a child's index, installing a factory
 * one time, and deleting the interfaces behind the held ids when their holder goes.
 */
#include "palomir/design/accessible_children.hpp"

#include <algorithm>
#include <vector>

namespace palomir::design {

AccessibleChildren::~AccessibleChildren() {
    for (const QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
}

int accessibleIndexOf(const QAccessibleInterface& parent, const QAccessibleInterface* child) {
    // Compares by address, so the parent must hand out the same object for a child on each call.
    for (int i = 0; i < parent.childCount(); ++i)
        if (parent.child(i) == child) return i;
    return -1;
}

void installAccessibleFactoryOnce(QAccessible::InterfaceFactory factory) {
    static std::vector<QAccessible::InterfaceFactory> installed;
    if (std::find(installed.begin(), installed.end(), factory) != installed.end()) return;
    installed.push_back(factory);
    QAccessible::installFactory(factory);
}

}  // namespace palomir::design
