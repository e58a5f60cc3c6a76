#include "palomir/design/accessible_children.hpp"

namespace palomir::design {

AccessibleChildren::~AccessibleChildren() {
    for (const QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
}

int accessibleIndexOf(const QAccessibleInterface& parent, const QAccessibleInterface* child) {
    for (int i = 0; i < parent.childCount(); ++i)
        if (parent.child(i) == child) return i;
    return -1;
}

}  // namespace palomir::design
