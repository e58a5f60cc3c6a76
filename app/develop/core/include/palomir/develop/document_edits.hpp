#pragma once

// How a part of the develop model changes the open version's document: it
// shows the changed document at once, commits operations through the
// model's edit queue, and sends or commits the live drafts it put in place.
// The model hands each such part one, bound to itself; the part calls it on
// the GUI thread only.

#include <functional>
#include <optional>
#include <vector>

#include "palomir/v1/document.pb.h"

namespace palomir::develop {

struct DocumentEdits {
    // The open version's document as last read or shown; none without one.
    std::function<const std::optional<palomir::v1::EditDocument>&()> document;
    // Shows `document` at once, before the edit that makes it is answered.
    std::function<void(palomir::v1::EditDocument document)> show;
    // Queues the operations as one edit of the version open now; without one
    // nothing is sent.
    std::function<void(std::vector<palomir::v1::Operation> operations)> commit;
    // Sends the live draft, or commits the drafts as one revision.
    std::function<void()> sendDraft;
    std::function<void()> commitDrafts;
};

}  // namespace palomir::develop
