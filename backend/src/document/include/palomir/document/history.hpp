#pragma once

// What a row of a version's history says besides the document: the kind of
// step, who made it and where it came from, with the stable text names the
// catalog stores for each, and the replay of one version's steps that proves
// its history consistent and tells which revisions an undo and a redo would
// make current.
//
// Everything here is a plain value or a pure function: any thread may call any
// of them at any time. Names are views of constants that live for the whole
// process.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir::document {

// One byte each; the wire numbers them one higher and keeps 0 for unspecified.
enum class HistoryKind : std::uint8_t {
    create = 0,  // the version's first revision
    change = 1,  // edit operations applied
    undo = 2,    // one step back
    redo = 3,    // one undone step forward again
    revert = 4,  // an earlier revision made current again
    copy = 5,    // a document copied in from elsewhere
};

enum class Actor : std::uint8_t {
    user = 0,  // the application's user
    cli = 1,   // a command-line client
    mcp = 2,   // an agent client
};

enum class ChangeOrigin : std::uint8_t {
    direct = 0,   // edited directly
    preset = 1,   // a preset applied
    paste = 2,    // pasted settings
    batch = 3,    // a batch job over several versions
    import = 4,   // settings brought in on import
    sidecar = 5,  // settings read from a sidecar file
};

// Who made a change and where it came from.
struct Attribution {
    Actor actor = Actor::user;
    ChangeOrigin origin = ChangeOrigin::direct;
    friend bool operator==(const Attribution&, const Attribution&) = default;
};

// What the replay needs of one history row.
struct HistoryStep {
    std::uint32_t revision = 0;  // revisions count from 1
    HistoryKind kind = HistoryKind::create;
    friend bool operator==(const HistoryStep&, const HistoryStep&) = default;
};

struct UndoState {
    // The revision whose document an undo would make current; empty when
    // nothing can be undone.
    std::optional<std::uint32_t> undo_revision;
    // The revision whose document a redo would make current; empty when
    // nothing can be redone.
    std::optional<std::uint32_t> redo_revision;
    friend bool operator==(const UndoState&, const UndoState&) = default;
};

// The stored names ("create", "user", "direct" ...). A value outside its
// enumeration is a contract failure.
std::string_view history_kind_name(HistoryKind kind);
std::string_view actor_name(Actor actor);
std::string_view change_origin_name(ChangeOrigin origin);

// The value whose name equals the text byte for byte; empty for any other text.
std::optional<HistoryKind> history_kind_from_name(std::string_view name);
std::optional<Actor> actor_from_name(std::string_view name);
std::optional<ChangeOrigin> change_origin_from_name(std::string_view name);

// Replays one version's steps, in revision order. Rows trimmed from the front
// of the history are allowed for: the first kept revision then stands in for
// the documents only the trimmed rows knew. Fails INTERNAL "the history is
// inconsistent" with the details "revision" and "reason" at the first step
// that does not fit.
Result<UndoState> undo_state_of(std::span<const HistoryStep> steps);

}  // namespace palomir::document
