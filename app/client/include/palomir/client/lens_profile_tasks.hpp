#pragma once

// Where the screens start the lens-profile work that must outlive them
// (imports, deletions, previews, assignments): a task scope owned by the lens
// profiles model, made on first use and gone with the model, so a closed
// window never cancels what the user asked for. GUI thread.

#include "palomir/client/task.hpp"

namespace palomir::client {

class LensProfilesModel;

TaskScope& lensProfileTasks(LensProfilesModel& model);

}  // namespace palomir::client
