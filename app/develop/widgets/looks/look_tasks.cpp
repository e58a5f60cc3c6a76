/*
 * Finds, or on first use creates, the task scope parented to a develop model, so work started
 * there need not end with a widget.
 */
#include "palomir/develop/looks/look_tasks.hpp"

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

client::TaskScope& lookTasks(DevelopModel& model) {
    static const QString name = QStringLiteral("palomir.lookTasks");
    if (auto* found = model.findChild<client::TaskScope*>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto* scope = new client::TaskScope;
    scope->setObjectName(name);
    scope->setParent(&model);
    return *scope;
}

}  // namespace palomir::develop
