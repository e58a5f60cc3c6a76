/*
 * Gives a model one TaskScope for tasks tied to its lifetime: made on first use, found again by
 * name, destroyed as its child.
 */
#include "palomir/client/lens_profile_tasks.hpp"

#include "palomir/client/lens_profiles_model.hpp"

namespace palomir::client {

TaskScope& lensProfileTasks(LensProfilesModel& model) {
    static const QString name = QStringLiteral("lensProfileTasks");
    if (auto* found = model.findChild<TaskScope*>(name, Qt::FindDirectChildrenOnly)) return *found;
    auto* scope = new TaskScope;
    scope->setObjectName(name);
    scope->setParent(&model);
    return *scope;
}

}  // namespace palomir::client
