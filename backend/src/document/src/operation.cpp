/*
 * Applies edit operations to a document, one at a time or as an ordered batch, and picks the
 * history label for a batch. apply_operations works on a copy and hands each operation to
 * apply_operation, whose visit selects the step overload for that operation type. Steps copy the
 * state or list they need, change the copy, and write it back after their checks. The two element
 * lists share one set of templates, while turning a photo rewrites three adjustments together.
 * Errors carry the position of the failing operation in the batch.
 */
#include "palomir/document/operation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/orientation.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::document {
namespace {

using adjustments::AdjustmentDescriptor;

// Adds the batch position to an error that came from a validator, which is not given that
// position. The error is taken by value so callers can move it in and its existing details
// survive.
Error with_operation(Error error, std::size_t index) {
    return std::move(error).with_detail("operation", static_cast<std::int64_t>(index));
}

Error not_found(std::string_view entity, std::string_view id, std::size_t index) {
    return Error(ErrorCode::not_found, "the document has no such entry")
        .with_detail("entity", std::string(entity))
        .with_detail("id", std::string(id))
        .with_detail("operation", static_cast<std::int64_t>(index));
}

// Reports the rejected position beside the list's current size: position 5 in a list of three
// reads "index 5 of 3 items".
Error index_beyond_list(std::string_view list, std::size_t position, std::size_t size,
                        std::size_t index) {
    return Error(ErrorCode::invalid_parameter, "the index lies beyond the list")
        .with_detail("adjustment", std::string(list))
        .with_detail("reason", fmt::format("index {} of {} items", position, size))
        .with_detail("operation", static_cast<std::int64_t>(index));
}

// An id names an adjustment when the catalogue knows it and the document holds it.
Result<const AdjustmentDescriptor*> look_up_adjustment(const EditDocument& document,
                                                       std::string_view id, std::size_t index) {
    // The catalogue is asked first, so a success always carries a non-null pointer. Callers can
    // therefore write **descriptor, once for the Result and once for the pointer, without a
    // further null check.
    const AdjustmentDescriptor* descriptor = adjustments::find_adjustment(id);
    if (descriptor == nullptr || !document.adjustments().contains(id)) {
        return not_found("adjustment", id, index);
    }
    return descriptor;
}

Status step(EditDocument& document, const SetParameter& operation, const EditDocument&,
            std::size_t index) {
    auto descriptor = look_up_adjustment(document, operation.adjustment, index);
    if (!descriptor) {
        return std::move(descriptor).error();
    }
    AdjustmentState state = document.adjustment(operation.adjustment);
    // This must come before the assignment below, because insert_or_assign would add an unknown
    // name as a new value instead of failing.
    if (adjustments::find_parameter(**descriptor, operation.parameter) == nullptr) {
        return not_found("parameter", operation.parameter, index);
    }
    state.values.insert_or_assign(operation.parameter, operation.value);
    // The whole set of values is validated with the new one in place, not the new value alone. A
    // rejected value exists only in the local state, so the document keeps its old one.
    if (Status valid = adjustments::validate(**descriptor, state.values); !valid) {
        return with_operation(std::move(valid).error(), index);
    }
    document.set_adjustment(operation.adjustment, std::move(state));
    return {};
}

Status step(EditDocument& document, const SetEnabled& operation, const EditDocument&,
            std::size_t index) {
    auto descriptor = look_up_adjustment(document, operation.adjustment, index);
    if (!descriptor) {
        return std::move(descriptor).error();
    }
    // The state is copied, changed and stored whole, so the parameter values survive switching an
    // adjustment off and on again. They are not altered here, hence no validation.
    AdjustmentState state = document.adjustment(operation.adjustment);
    state.enabled = operation.enabled;
    document.set_adjustment(operation.adjustment, std::move(state));
    return {};
}

Status step(EditDocument& document, const ResetAdjustment& operation, const EditDocument& reference,
            std::size_t index) {
    auto descriptor = look_up_adjustment(document, operation.adjustment, index);
    if (!descriptor) {
        return std::move(descriptor).error();
    }
    // The whole state comes from the reference, the enabled flag as well as the values, so a reset
    // can also switch the adjustment on or off.
    document.set_adjustment(operation.adjustment, reference.adjustment(operation.adjustment));
    return {};
}

// The incoming local adjustments follow the document's; an incoming id that the
// document already holds gets the first free "<id>-<n>" (n from 2), cut so that
// it stays within the identifier length.
std::vector<LocalAdjustment> append_local_adjustments(
    const std::vector<LocalAdjustment>& held, const std::vector<LocalAdjustment>& incoming) {
    // Two sets are kept because they answer different questions: existing decides whether an
    // incoming id must change, taken decides which new names are free. Since taken also holds the
    // incoming ids, a new name cannot collide with a later entry. With "a" held and "a", "a-2"
    // incoming, the first becomes "a-3" and the second keeps its id.
    std::set<std::string, std::less<>> existing;
    for (const LocalAdjustment& adjustment : held) {
        existing.insert(adjustment.id);
    }
    std::set<std::string, std::less<>> taken = existing;
    for (const LocalAdjustment& adjustment : incoming) {
        taken.insert(adjustment.id);
    }
    std::vector<LocalAdjustment> merged = held;
    for (const LocalAdjustment& adjustment : incoming) {
        // The reference stays valid only until the next emplace_back, so the id is rewritten
        // within the same iteration.
        LocalAdjustment& appended = merged.emplace_back(adjustment);
        if (!existing.contains(adjustment.id)) {
            continue;
        }
        for (std::size_t n = 2;; ++n) {
            const std::string suffix = fmt::format("-{}", n);
            // The suffix is given its room first and the id is shortened to fit. An id already at
            // the maximum length loses two characters for "-2" and three for "-10", while a short
            // one is kept whole.
            const std::size_t kept =
                std::min(adjustment.id.size(), k_maximum_identifier_length - suffix.size());
            std::string candidate = adjustment.id.substr(0, kept) + suffix;
            if (!taken.contains(candidate)) {
                // Recording the new name keeps two incoming entries with the same held id apart:
                // the first may get "-2", the next then moves on to "-3".
                taken.insert(candidate);
                appended.id = std::move(candidate);
                break;
            }
        }
    }
    return merged;
}

// Applies adjustments, then local adjustments, then retouch spots, writing each part as soon as it
// passes. When a later part fails, the earlier writes remain in the document passed in;
// apply_operations relies on its working copy to discard them.
Status step(EditDocument& document, const ApplySettings& operation, const EditDocument&,
            std::size_t index) {
    const Settings& settings = operation.settings;
    // A list that is present but empty passes this test, since replacing a filled list with an
    // empty one is a real change.
    if (settings.adjustments.empty() && !settings.local_adjustments && !settings.retouch_spots) {
        return Error(ErrorCode::invalid_parameter, "the settings change nothing")
            .with_detail("reason",
                         std::string("they hold no adjustment, local adjustment, or retouch spot"))
            .with_detail("operation", static_cast<std::int64_t>(index));
    }
    for (const auto& [id, state] : settings.adjustments) {
        auto descriptor = look_up_adjustment(document, id, index);
        if (!descriptor) {
            return std::move(descriptor).error();
        }
        // The version must match exactly, in either direction, and is compared before the values
        // are validated against the current descriptor.
        if (state.version != (*descriptor)->version) {
            return Error(ErrorCode::invalid_parameter, "the settings are of another schema version")
                .with_detail("adjustment", id)
                .with_detail("version", static_cast<std::int64_t>(state.version))
                .with_detail("operation", static_cast<std::int64_t>(index));
        }
        if (Status valid = adjustments::validate(**descriptor, state.values); !valid) {
            return with_operation(std::move(valid).error(), index);
        }
        document.set_adjustment(id, state);
    }
    if (settings.local_adjustments) {
        // Any policy other than append replaces the list. In both cases validation sees the final
        // list, so the combination of held and incoming entries is checked, not just the incoming
        // part.
        std::vector<LocalAdjustment> list =
            operation.local_policy == LocalAdjustmentsPolicy::append
                ? append_local_adjustments(document.local_adjustments(),
                                           *settings.local_adjustments)
                : *settings.local_adjustments;
        if (Status valid = validate_local_adjustments(list); !valid) {
            return with_operation(std::move(valid).error(), index);
        }
        document.set_local_adjustments(std::move(list));
    }
    // Retouch spots have no policy: a list that is present always replaces the document's.
    if (settings.retouch_spots) {
        if (Status valid = validate_retouch_spots(*settings.retouch_spots); !valid) {
            return with_operation(std::move(valid).error(), index);
        }
        document.set_retouch_spots(*settings.retouch_spots);
    }
    return {};
}

// What the list operations need to know of each of the two lists.
struct LocalAdjustmentList {
    static constexpr std::string_view name = k_local_adjustments_id;
    static constexpr std::string_view entity = "local_adjustment";
    static const std::vector<LocalAdjustment>& of(const EditDocument& document) {
        return document.local_adjustments();
    }
    static Status validate(std::span<const LocalAdjustment> list) {
        return validate_local_adjustments(list);
    }
    static void store(EditDocument& document, std::vector<LocalAdjustment> list) {
        document.set_local_adjustments(std::move(list));
    }
};

struct RetouchSpotList {
    static constexpr std::string_view name = k_retouch_id;
    static constexpr std::string_view entity = "retouch_spot";
    static const std::vector<RetouchSpot>& of(const EditDocument& document) {
        return document.retouch_spots();
    }
    static Status validate(std::span<const RetouchSpot> list) {
        return validate_retouch_spots(list);
    }
    static void store(EditDocument& document, std::vector<RetouchSpot> list) {
        document.set_retouch_spots(std::move(list));
    }
};

// Shared last stage of the list operations. Validation comes before the store, so a rejected list
// leaves the document as it was. List is named by the caller, while Element is deduced from the
// vector.
template <typename List, typename Element>
Status store_checked(EditDocument& document, std::vector<Element> list, std::size_t index) {
    if (Status valid = List::validate(list); !valid) {
        return with_operation(std::move(valid).error(), index);
    }
    List::store(document, std::move(list));
    return {};
}

template <typename List, typename Element>
Status insert_element(EditDocument& document, std::size_t position, const Element& element,
                      std::size_t index) {
    std::vector<Element> list = List::of(document);
    // A position equal to the size is allowed and appends, so 0 is the only valid position for an
    // empty list.
    if (position > list.size()) {
        return index_beyond_list(List::name, position, list.size(), index);
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), element);
    return store_checked<List>(document, std::move(list), index);
}

// Takes the list as non-const because callers assign through, move from or erase at the returned
// iterator. It points into their own copy, not into the document.
template <typename Element>
auto find_by_id(std::vector<Element>& list, std::string_view id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const Element& element) { return element.id == id; });
}

// Replaces the whole element and keeps its place in the list. The id is the search key, so an
// update cannot rename an element.
template <typename List, typename Element>
Status update_element(EditDocument& document, const Element& element, std::size_t index) {
    std::vector<Element> list = List::of(document);
    const auto found = find_by_id(list, element.id);
    if (found == list.end()) {
        return not_found(List::entity, element.id, index);
    }
    *found = element;
    return store_checked<List>(document, std::move(list), index);
}

template <typename List>
Status remove_element(EditDocument& document, std::string_view id, std::size_t index) {
    // Plain auto drops the reference returned by of, which makes this a copy that can be edited
    // freely.
    auto list = List::of(document);
    const auto found = find_by_id(list, id);
    if (found == list.end()) {
        return not_found(List::entity, id, index);
    }
    list.erase(found);
    return store_checked<List>(document, std::move(list), index);
}

template <typename List>
Status move_element(EditDocument& document, std::string_view id, std::size_t position,
                    std::size_t index) {
    auto list = List::of(document);
    const auto found = find_by_id(list, id);
    if (found == list.end()) {
        return not_found(List::entity, id, index);
    }
    // Unlike an insertion, a position equal to the size is refused, because the list is one
    // shorter once the element is taken out.
    if (position >= list.size()) {
        return index_beyond_list(List::name, position, list.size(), index);
    }
    // The element is moved out before erase, which invalidates the iterator. The position counts
    // in the finished list: moving "a" to 2 in a, b, c, d gives b, c, a, d.
    auto element = std::move(*found);
    list.erase(found);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(element));
    return store_checked<List>(document, std::move(list), index);
}

Status step(EditDocument& document, const InsertLocalAdjustment& operation, const EditDocument&,
            std::size_t index) {
    return insert_element<LocalAdjustmentList>(document, operation.index,
                                               operation.local_adjustment, index);
}

Status step(EditDocument& document, const UpdateLocalAdjustment& operation, const EditDocument&,
            std::size_t index) {
    return update_element<LocalAdjustmentList>(document, operation.local_adjustment, index);
}

Status step(EditDocument& document, const RemoveLocalAdjustment& operation, const EditDocument&,
            std::size_t index) {
    return remove_element<LocalAdjustmentList>(document, operation.id, index);
}

Status step(EditDocument& document, const MoveLocalAdjustment& operation, const EditDocument&,
            std::size_t index) {
    return move_element<LocalAdjustmentList>(document, operation.id, operation.index, index);
}

Status step(EditDocument& document, const InsertRetouchSpot& operation, const EditDocument&,
            std::size_t index) {
    return insert_element<RetouchSpotList>(document, operation.index, operation.spot, index);
}

Status step(EditDocument& document, const UpdateRetouchSpot& operation, const EditDocument&,
            std::size_t index) {
    return update_element<RetouchSpotList>(document, operation.spot, index);
}

Status step(EditDocument& document, const RemoveRetouchSpot& operation, const EditDocument&,
            std::size_t index) {
    return remove_element<RetouchSpotList>(document, operation.id, index);
}

Status step(EditDocument& document, const MoveRetouchSpot& operation, const EditDocument&,
            std::size_t index) {
    return move_element<RetouchSpotList>(document, operation.id, operation.index, index);
}

Status step(EditDocument& document, const TurnPhoto& operation, const EditDocument&,
            std::size_t index) {
    return turn_photo(document, operation, index);
}

// Indexed by the number of quarter turns to the right, so "left" stands at 3.
constexpr std::array<std::string_view, 4> k_turn_names = {"none", "right", "half", "left"};

// Negation that never yields a negative zero.
double neg(double value) { return value == 0 ? 0.0 : -value; }

// Indexed by the variant's index, so the order must follow the alternatives of Operation. The
// array size catches surplus keys at compile time, but a missing one would leave an empty key at
// the end.
constexpr std::array<std::string_view, std::variant_size_v<Operation>> k_history_keys = {
    "history.set_parameter",
    "history.set_enabled",
    "history.reset_adjustment",
    "history.apply_settings",
    "history.insert_local_adjustment",
    "history.update_local_adjustment",
    "history.remove_local_adjustment",
    "history.move_local_adjustment",
    "history.insert_retouch_spot",
    "history.update_retouch_spot",
    "history.remove_retouch_spot",
    "history.move_retouch_spot",
    "history.turn_photo",
};

}  // namespace

// Turns or mirrors the photo as it currently appears, and carries the crop and perspective along
// so that they stay on the same picture content. The mirror is applied before the quarter turns,
// and swapping the two would give a different result for odd turns.
Status turn_photo(EditDocument& document, const TurnPhoto& operation, std::size_t index) {
    // The low two bits of the two's-complement count: -1 turns three times.
    const unsigned turns = static_cast<std::uint32_t>(operation.quarter_turns) & 3u;
    if (turns == 0 && !operation.mirror) {
        return Error(ErrorCode::invalid_parameter, "the turn changes nothing")
            .with_detail("reason", std::string("it neither turns nor mirrors the photo"))
            .with_detail("operation", static_cast<std::int64_t>(index));
    }
    // All three adjustments are looked up before any is read or written, so a missing one fails
    // with the document untouched.
    for (std::string_view id : {"orientation", "crop_rotate", "perspective"}) {
        if (auto found = look_up_adjustment(document, id, index); !found) {
            return std::move(found).error();
        }
    }
    AdjustmentState orientation = document.adjustment("orientation");
    AdjustmentState crop = document.adjustment("crop_rotate");
    AdjustmentState perspective = document.adjustment("perspective");
    // The values of a disabled orientation have no effect on the photo, so the turn starts from
    // the defaults instead. Crop and perspective are transformed whether enabled or not and keep
    // their flags.
    if (!orientation.enabled) {
        orientation.values = adjustments::default_values(adjustments::orientation_descriptor());
        orientation.enabled = true;
    }
    unsigned turn = adjustments::quarter_turns_of(orientation.values);
    bool mirrored = adjustments::is_mirrored(orientation.values);
    auto& c = crop.values;
    auto& p = perspective.values;

    // Left and right swap roles and are measured from the other side: edges 10 and 70 become 30
    // and 90. The stored turn is reversed because mirroring a turned photo equals mirroring first
    // and turning the opposite way, so right (1) becomes left (3); the modulo keeps 0 at 0.
    if (operation.mirror) {
        const double left = c.number("crop_left");
        const double right = c.number("crop_right");
        c.insert_or_assign("angle", neg(c.number("angle")));
        c.insert_or_assign("crop_left", 100 - right);
        c.insert_or_assign("crop_right", 100 - left);
        p.insert_or_assign("horizontal", neg(p.number("horizontal")));
        turn = (4 - turn) % 4;
        mirrored = !mirrored;
    }
    // One quarter turn to the right per pass. All four edges are read first, since each write
    // would otherwise feed the next. Left 10, top 20, right 70, bottom 90 become 10, 10, 80, 70,
    // so the 60 by 70 crop is now 70 by 60. Two passes negate both perspective values and restore
    // the aspect.
    for (unsigned i = 0; i < turns; ++i) {
        const double l = c.number("crop_left");
        const double t = c.number("crop_top");
        const double r = c.number("crop_right");
        const double b = c.number("crop_bottom");
        c.insert_or_assign("crop_left", 100 - b);
        c.insert_or_assign("crop_top", l);
        c.insert_or_assign("crop_right", 100 - t);
        c.insert_or_assign("crop_bottom", r);
        const double v = p.number("vertical");
        p.insert_or_assign("vertical", neg(p.number("horizontal")));
        p.insert_or_assign("horizontal", v);
        p.insert_or_assign("aspect", neg(p.number("aspect")));
        turn = (turn + 1) % 4;
    }
    orientation.values.insert_or_assign("turn", std::string(k_turn_names[turn]));
    orientation.values.insert_or_assign("mirror", std::string(mirrored ? "horizontal" : "none"));

    const std::pair<std::string_view, AdjustmentState*> turned[] = {
        {"orientation", &orientation}, {"crop_rotate", &crop}, {"perspective", &perspective}};
    for (const auto& [name, changed] : turned) {
        const AdjustmentState& state = *changed;
        // The values are checked before the move on the next statement empties the state. The
        // catalogue pointer can be dereferenced because the lookups above succeeded for these
        // names.
        PALOMIR_CHECK(
            adjustments::validate(*adjustments::find_adjustment(name), state.values).has_value(),
            "a turn keeps every value in its range");
        document.set_adjustment(name, std::move(*changed));
    }
    return {};
}

// Changes the document in place. The visit is resolved at compile time, so a new alternative in
// Operation does not build until it has a matching step overload.
Status apply_operation(EditDocument& document, const Operation& operation,
                       const EditDocument& reference, std::size_t index) {
    return std::visit(
        [&](const auto& alternative) { return step(document, alternative, reference, index); },
        operation);
}

// Each operation sees the result of those before it, while the reference stays the same
// throughout. The first failure drops the working copy and returns its error, so a batch takes
// effect entirely or not at all. An empty batch returns a plain copy.
Result<EditDocument> apply_operations(const EditDocument& document,
                                      std::span<const Operation> operations,
                                      const EditDocument& reference) {
    EditDocument changed = document;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (Status status = apply_operation(changed, operations[i], reference, i); !status) {
            return std::move(status).error();
        }
    }
    return changed;
}

// Operations of a single kind give that kind's key, however many there are; a mix of kinds or an
// empty batch gives "history.edit". The empty case must return first because front needs an
// element.
std::string history_label_key(std::span<const Operation> operations) {
    if (operations.empty()) {
        return "history.edit";
    }
    const std::size_t first = operations.front().index();
    const bool same = std::all_of(operations.begin(), operations.end(),
                                  [&](const Operation& o) { return o.index() == first; });
    return std::string(same ? k_history_keys[first] : "history.edit");
}

}  // namespace palomir::document
