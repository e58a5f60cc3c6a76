#include "palomir/document/history.hpp"

#include <array>
#include <cstddef>
#include <deque>
#include <string>

#include "palomir/foundation/check.hpp"

namespace palomir::document {
namespace {

// Indexed by the enumerator's value; the catalog stores these texts, so they
// never change.
constexpr std::array<std::string_view, 6> k_history_kind_names = {"create", "change", "undo",
                                                                  "redo",   "revert", "copy"};
constexpr std::array<std::string_view, 3> k_actor_names = {"user", "cli", "mcp"};
constexpr std::array<std::string_view, 6> k_change_origin_names = {"direct", "preset", "paste",
                                                                   "batch",  "import", "sidecar"};

template <typename Value, std::size_t Count>
std::optional<Value> from_name(const std::array<std::string_view, Count>& names,
                               std::string_view name) {
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == name) {
            return static_cast<Value>(index);
        }
    }
    return std::nullopt;
}

Error inconsistent(std::uint32_t revision, std::string reason) {
    return Error(ErrorCode::internal, "the history is inconsistent")
        .with_detail("revision", static_cast<std::int64_t>(revision))
        .with_detail("reason", std::move(reason));
}

}  // namespace

std::string_view history_kind_name(HistoryKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    if (index >= k_history_kind_names.size()) {
        PALOMIR_CHECK(false, "unknown history kind");
    }
    return k_history_kind_names[index];
}

std::string_view actor_name(Actor actor) {
    const auto index = static_cast<std::size_t>(actor);
    if (index >= k_actor_names.size()) {
        PALOMIR_CHECK(false, "unknown actor");
    }
    return k_actor_names[index];
}

std::string_view change_origin_name(ChangeOrigin origin) {
    const auto index = static_cast<std::size_t>(origin);
    if (index >= k_change_origin_names.size()) {
        PALOMIR_CHECK(false, "unknown change origin");
    }
    return k_change_origin_names[index];
}

std::optional<HistoryKind> history_kind_from_name(std::string_view name) {
    return from_name<HistoryKind>(k_history_kind_names, name);
}

std::optional<Actor> actor_from_name(std::string_view name) {
    return from_name<Actor>(k_actor_names, name);
}

std::optional<ChangeOrigin> change_origin_from_name(std::string_view name) {
    return from_name<ChangeOrigin>(k_change_origin_names, name);
}

Result<UndoState> undo_state_of(std::span<const HistoryStep> steps) {
    if (steps.empty() || steps.front().kind != HistoryKind::create) {
        return inconsistent(steps.empty() ? 0 : steps.front().revision,
                            "it does not begin with its creation");
    }

    // The revisions undo and redo can bring the version back to, oldest first;
    // `position` names the current one. A deque, because a trimmed history
    // grows at the front with every undo past its first kept row.
    std::deque<std::uint32_t> states;
    std::size_t position = 0;
    // Set once rows before the kept ones turn out to be missing.
    bool partial = false;
    // Wider than a revision, so that the step after revision 2^32 - 1 cannot
    // wrap it to 0 and pass for a gap left by trimming.
    std::uint64_t expected = 1;

    for (const HistoryStep& step : steps) {
        const std::uint32_t r = step.revision;
        if (r < expected || (expected == 1 && r > 1)) {
            return inconsistent(r, "its revisions do not count up from 1");
        }
        if (r > expected) {
            // The catalog trimmed the rows in between: what came before them is
            // unknown, and this row's kind says nothing about the kept ones.
            states.assign(1, r);
            position = 0;
            partial = true;
            expected = r;
        } else {
            switch (step.kind) {
                case HistoryKind::create:
                    if (!states.empty()) {
                        return inconsistent(r, "it is created twice");
                    }
                    states.push_back(r);
                    break;
                case HistoryKind::change:
                case HistoryKind::revert:
                case HistoryKind::copy:
                    // A new state drops whatever could have been redone.
                    states.resize(position + 1);
                    states.push_back(r);
                    position = states.size() - 1;
                    break;
                case HistoryKind::undo:
                    if (position == 0 && partial) {
                        // This row's document stands in for the earlier one
                        // that only the trimmed rows knew.
                        states.push_front(r);
                    } else if (position == 0) {
                        return inconsistent(r, "it undoes past its creation");
                    } else {
                        --position;
                    }
                    break;
                case HistoryKind::redo:
                    ++position;
                    if (position >= states.size()) {
                        if (!partial) {
                            return inconsistent(r, "it redoes what was not undone");
                        }
                        states.push_back(r);
                    }
                    break;
                default:
                    // A step holds a value outside its enumeration only by a
                    // programming error of whoever built it.
                    PALOMIR_CHECK(false, "unknown history kind");
            }
        }
        ++expected;
    }

    UndoState state;
    if (position > 0) {
        state.undo_revision = states[position - 1];
    }
    if (position + 1 < states.size()) {
        state.redo_revision = states[position + 1];
    }
    return state;
}

}  // namespace palomir::document
