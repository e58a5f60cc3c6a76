#pragma once

// The work of one opened version: its render session, the task opening it,
// the chain of committed edits, and the live drafts waiting to be sent. The
// model makes a new one for every opening; a task that outlives its work finds
// that the model holds another one (compared by identity) and drops what it
// got. GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/develop/task_outcome.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class PhotoWork {
  public:
    explicit PhotoWork(std::string version) : version(std::move(version)) {}
    PhotoWork(const PhotoWork&) = delete;
    PhotoWork& operator=(const PhotoWork&) = delete;

    const std::string version;
    std::optional<std::string> sessionID;
    std::optional<client::TaskHandle> opening;
    // The last edit started in the queue: its value is the revision it made,
    // or none when it failed.
    std::shared_ptr<TaskOutcome<std::optional<std::uint32_t>>> changes;
    int waitingChanges = 0;
    // The newest live draft not yet handed to the session (an empty list
    // clears the session's draft), and its request number.
    std::optional<std::vector<palomir::v1::Operation>> pendingDraft;
    int pendingDraftRequest = 0;
    // Drafts taken by the backend, oldest first: the model's request number
    // and the session's draft number.
    std::vector<std::pair<int, std::uint64_t>> takenDrafts;
    // The task sending pending drafts, one at a time; none while none runs.
    std::shared_ptr<TaskOutcome<void>> draftSending;
};

}  // namespace palomir::develop
