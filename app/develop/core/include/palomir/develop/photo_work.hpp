#pragma once

// The work of one opened version: its render session, the task opening it,
// committed edits still in flight and a draft waiting to be sent. The model
// makes a new one for every opening; a task that outlives its work finds that
// the model holds another one (compared by identity) and drops what it got.
// GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/client/task.hpp"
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
    int waitingChanges = 0;
    std::optional<std::vector<palomir::v1::Operation>> pendingDraft;
    // Drafts taken by the backend, oldest first: the model's request number
    // and the session's draft number.
    std::vector<std::pair<int, std::uint64_t>> takenDrafts;
};

}  // namespace palomir::develop
