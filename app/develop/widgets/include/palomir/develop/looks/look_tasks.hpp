#pragma once

// Where the looks drawer and the lookup-table panel start the work that must
// outlive them (a look's save with the reload after it, a table's import with
// its choice): a task scope owned by the develop model, made on first use and
// gone with the model, so that closing a drawer or rebuilding the inspector
// never cancels what the user asked for. GUI thread.

#include "palomir/client/task.hpp"

namespace palomir::develop {

class DevelopModel;

client::TaskScope& lookTasks(DevelopModel& model);

}  // namespace palomir::develop
