#pragma once

// Edit operations: every change of an edit document is a list of them, applied
// as one transaction. Operations are what clients send, what render sessions
// draft and what the history stores with each revision.
//
// The functions keep no state: apply_operations builds its result on a private
// copy and may run on any thread while others read the same inputs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "palomir/document/document.hpp"

namespace palomir::document {

// How ApplySettings treats the document's local adjustments.
enum class LocalAdjustmentsPolicy : std::uint8_t {
    replace = 0,  // the settings' list takes the place of the document's
    append = 1,   // the settings' list follows the document's, with fresh ids where they collide
};

struct SetParameter {
    std::string adjustment;
    std::string parameter;
    adjustments::ParameterValue value;
    friend bool operator==(const SetParameter&, const SetParameter&) = default;
};

struct SetEnabled {
    std::string adjustment;
    bool enabled = true;
    friend bool operator==(const SetEnabled&, const SetEnabled&) = default;
};

// Takes the state of the reference document (the version's first revision).
struct ResetAdjustment {
    std::string adjustment;
    friend bool operator==(const ResetAdjustment&, const ResetAdjustment&) = default;
};

struct ApplySettings {
    Settings settings;
    LocalAdjustmentsPolicy local_policy = LocalAdjustmentsPolicy::replace;
    friend bool operator==(const ApplySettings&, const ApplySettings&) = default;
};

struct InsertLocalAdjustment {
    std::size_t index = 0;  // may equal the list's size (append)
    LocalAdjustment local_adjustment;
    friend bool operator==(const InsertLocalAdjustment&, const InsertLocalAdjustment&) = default;
};

// Replaces the element with the same id as a whole.
struct UpdateLocalAdjustment {
    LocalAdjustment local_adjustment;
    friend bool operator==(const UpdateLocalAdjustment&, const UpdateLocalAdjustment&) = default;
};

struct RemoveLocalAdjustment {
    std::string id;
    friend bool operator==(const RemoveLocalAdjustment&, const RemoveLocalAdjustment&) = default;
};

// The element ends at position `index`.
struct MoveLocalAdjustment {
    std::string id;
    std::size_t index = 0;
    friend bool operator==(const MoveLocalAdjustment&, const MoveLocalAdjustment&) = default;
};

struct InsertRetouchSpot {
    std::size_t index = 0;
    RetouchSpot spot;
    friend bool operator==(const InsertRetouchSpot&, const InsertRetouchSpot&) = default;
};

struct UpdateRetouchSpot {
    RetouchSpot spot;
    friend bool operator==(const UpdateRetouchSpot&, const UpdateRetouchSpot&) = default;
};

struct RemoveRetouchSpot {
    std::string id;
    friend bool operator==(const RemoveRetouchSpot&, const RemoveRetouchSpot&) = default;
};

struct MoveRetouchSpot {
    std::string id;
    std::size_t index = 0;
    friend bool operator==(const MoveRetouchSpot&, const MoveRetouchSpot&) = default;
};

// Turns the photo by clockwise quarter turns (negative counts turn
// counter-clockwise) and mirrors it left to right, carrying the crop, the
// straightening angle and the perspective correction along.
struct TurnPhoto {
    std::int32_t quarter_turns = 0;
    bool mirror = false;
    friend bool operator==(const TurnPhoto&, const TurnPhoto&) = default;
};

// The alternative's index selects its history key and its wire field.
using Operation = std::variant<SetParameter, SetEnabled, ResetAdjustment, ApplySettings,
                               InsertLocalAdjustment, UpdateLocalAdjustment, RemoveLocalAdjustment,
                               MoveLocalAdjustment, InsertRetouchSpot, UpdateRetouchSpot,
                               RemoveRetouchSpot, MoveRetouchSpot, TurnPhoto>;

// Applies the operations in order to a copy of `document`: all of them, or the
// error of the first that fails (with its index as the detail "operation"), in
// which case nothing changed. ResetAdjustment takes states from `reference`.
Result<EditDocument> apply_operations(const EditDocument& document,
                                      std::span<const Operation> operations,
                                      const EditDocument& reference);

// Applies one operation in place; `index` is used only in errors. On failure
// the document may be partly changed: apply_operations drops its copy then.
Status apply_operation(EditDocument& document, const Operation& operation,
                       const EditDocument& reference, std::size_t index);

Status turn_photo(EditDocument& document, const TurnPhoto& turn, std::size_t index);

// The localisation key of a history entry of this list: the key shared by all
// its operations, else "history.edit".
std::string history_label_key(std::span<const Operation> operations);

}  // namespace palomir::document
