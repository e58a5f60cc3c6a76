// The wire form of edit documents and of the adjustment states, parameter
// values and curves that documents share with operations and settings.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/parameter.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/v1/document.pb.h"
#include "src/enum_pairs.hpp"

namespace palomir::document {
namespace {

using detail::EnumPairs;
using detail::message_of;
using detail::value_of;

// One table serves both directions, message_of for writing and value_of for reading, so the two
// cannot drift apart. A new interpolation needs a row here and a larger array size.
constexpr EnumPairs<adjustments::CurveInterpolation, v1::CurveInterpolation, 3>
    k_curve_interpolations = {{
        {adjustments::CurveInterpolation::monotone_spline, v1::CURVE_INTERPOLATION_MONOTONE_SPLINE},
        {adjustments::CurveInterpolation::cubic_spline, v1::CURVE_INTERPOLATION_CUBIC_SPLINE},
        {adjustments::CurveInterpolation::hermite_spline, v1::CURVE_INTERPOLATION_HERMITE_SPLINE},
    }};

// The prefix names the hash in the stored text and takes 9 characters, which with 32 digits makes
// the length of 41 below.
constexpr std::string_view k_hash_prefix = "xxh3-128:";
constexpr std::size_t k_hash_text_length = 41;  // the prefix and 32 digits

// Protobuf gives sizes as int, while the standard containers take size_t.
std::size_t count(int size) { return static_cast<std::size_t>(size); }

// Wire numbers go into reasons as plain integers, also those the enumeration
// does not name.
int number(int wire_value) { return wire_value; }

// For text that cannot be understood at all; the reason tells which part. Content newer than the
// engine gets its own code from newer_than_supported.
Error unreadable_document(std::string reason) {
    return invalid_argument("message", std::move(reason), "the document cannot be read");
}

// The item is "document" for the schema version or the id of an adjustment, and the version is the
// one found in the message, not the supported one.
Error newer_than_supported(std::string_view item, std::int64_t version) {
    return Error(ErrorCode::document_version_unsupported,
                 "the document is newer than this backend supports")
        .with_detail("item", std::string(item))
        .with_detail("version", version);
}

// --- Reading.

Result<Hash128> read_content_hash(const v1::EditDocument& message) {
    const std::string& text = message.source().content_hash();
    // The exact length is checked first, so both substr calls below get 16 digits each and neither
    // half can overflow 64 bits.
    if (text.size() != k_hash_text_length || !text.starts_with(k_hash_prefix)) {
        return unreadable_document(
            fmt::format("'{}' is not a content hash of the form {}<32 hexadecimal digits>", text,
                        k_hash_prefix));
    }
    const std::string_view digits = std::string_view(text).substr(k_hash_prefix.size());
    // The first 16 digits are the high half and the last 16 the low half. Swapping them would give
    // a different hash for the same text.
    Result<std::uint64_t> high = hexadecimal_value(digits.substr(0, 16));
    if (!high) return std::move(high).error();
    Result<std::uint64_t> low = hexadecimal_value(digits.substr(16, 16));
    if (!low) return std::move(low).error();
    return Hash128{.high = *high, .low = *low};
}

Result<AdjustmentStates> read_adjustment_states(const v1::EditDocument& message) {
    // Unknown ids are looked for first, because the loop over the catalogue below would pass over
    // them silently and the edit would be lost.
    for (const auto& [id, state] : message.adjustments()) {
        if (adjustments::find_adjustment(id) == nullptr) {
            return document_mismatch("adjustment", id);
        }
    }
    // Going by the catalogue and not by the message makes sure each adjustment gets a state, as
    // from_parts requires.
    AdjustmentStates states;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        const std::string id(descriptor->id);
        const auto found = message.adjustments().find(id);
        if (found != message.adjustments().end()) {
            Result<AdjustmentState> state =
                adjustment_state_from_message(*descriptor, found->second);
            // The first state that cannot be read or upgraded refuses the whole document; its
            // defaults are not put in its place.
            if (!state) return std::move(state).error();
            states.emplace(id, *std::move(state));
        } else if (adjustments::is_required_adjustment(id)) {
            // A required adjustment may not be filled in from defaults, so its absence means the
            // document does not fit this engine.
            return document_mismatch("adjustment", id);
        } else {
            // Added to the catalogue after the document was stored: it changes
            // the rendering only if its defaults are not neutral, and then it
            // starts disabled.
            adjustments::AdjustmentValues values = adjustments::default_values(*descriptor);
            // Worked out before values is moved into the state, since it reads them.
            const bool neutral = descriptor->is_neutral(values);
            states.emplace(id, AdjustmentState{.version = descriptor->version,
                                               .enabled = neutral,
                                               .values = std::move(values)});
        }
    }
    return states;
}

Result<OperatorVersions> read_operator_versions(const v1::EditDocument& message) {
    // As with adjustments, a name the engine lacks is refused here, because the registry loop
    // below would not notice it.
    for (const auto& [name, version] : message.operator_versions()) {
        if (operators::find_operator(name) == nullptr) {
            return document_mismatch("operator", name);
        }
    }
    OperatorVersions versions;
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        const std::string name(record.id);
        const auto pinned = message.operator_versions().find(name);
        // With the engine at version 3, a pin of 2 or no pin at all gives 3, while a pin of 4 is
        // refused, since the engine cannot render what it does not implement.
        if (pinned != message.operator_versions().end() && pinned->second > record.version) {
            return Error(ErrorCode::document_version_unsupported,
                         "the document names an operator version newer than the engine "
                         "implements")
                .with_detail("item", name)
                .with_detail("version", static_cast<std::int64_t>(pinned->second));
        }
        // Older pins are brought up to the engine: a read document renders
        // with what the engine implements.
        versions.emplace(name, record.version);
    }
    return versions;
}

}  // namespace

// --- Documents.

v1::EditDocument document_message(const EditDocument& document) {
    v1::EditDocument message;
    // The current schema version is written whatever version the document was read from, as
    // documents in memory are already in the current form.
    message.set_schema_version(document_schema_version);
    // The text has to keep the form read_content_hash accepts, or stored documents could no longer
    // be opened.
    message.mutable_source()->set_content_hash(hash_text(document.source().content_hash));
    // Protobuf maps have no fixed order, so the serialised bytes of equal documents may differ and
    // should not be compared.
    auto& states = *message.mutable_adjustments();
    for (const auto& [id, state] : document.adjustments()) {
        states[id] = adjustment_state_message(state);
    }
    auto& versions = *message.mutable_operator_versions();
    for (const auto& [name, version] : document.operator_versions()) {
        versions[name] = version;
    }
    // Local adjustments and retouch spots are repeated fields, which keep the document's order.
    message.mutable_local_adjustments()->Reserve(
        static_cast<int>(document.local_adjustments().size()));
    for (const LocalAdjustment& adjustment : document.local_adjustments()) {
        *message.add_local_adjustments() = local_adjustment_message(adjustment);
    }
    message.mutable_retouch_spots()->Reserve(static_cast<int>(document.retouch_spots().size()));
    for (const RetouchSpot& spot : document.retouch_spots()) {
        *message.add_retouch_spots() = retouch_spot_message(spot);
    }
    return message;
}

// Each part is read in turn and the first failure is returned. from_parts itself has no error
// result and only checks, so bad input has to be caught by the readers before it is reached.
Result<EditDocument> document_from_message(const v1::EditDocument& message) {
    // Protobuf gives 0 for a number that was not set, so this also catches a message that has no
    // schema version.
    if (message.schema_version() == 0) {
        return unreadable_document(fmt::format("schema version {} is not the current version {}",
                                               message.schema_version(), document_schema_version));
    }
    // Checked before any content is read, since a newer schema may give the fields another
    // meaning. Versions from 1 up to the current one go through the same readers.
    if (message.schema_version() > document_schema_version) {
        return newer_than_supported("document", message.schema_version());
    }
    Result<Hash128> hash = read_content_hash(message);
    if (!hash) return std::move(hash).error();
    Result<AdjustmentStates> states = read_adjustment_states(message);
    if (!states) return std::move(states).error();
    Result<OperatorVersions> versions = read_operator_versions(message);
    if (!versions) return std::move(versions).error();
    Result<std::vector<LocalAdjustment>> local_adjustments =
        local_adjustments_from_message(message.local_adjustments());
    if (!local_adjustments) return std::move(local_adjustments).error();
    Result<std::vector<RetouchSpot>> spots = retouch_spots_from_message(message.retouch_spots());
    if (!spots) return std::move(spots).error();
    // By now the states cover the catalogue and the versions match the registry, which is what
    // from_parts checks. The results are moved out and must not be used afterwards.
    return EditDocument::from_parts(DocumentSource{.content_hash = *hash}, *std::move(states),
                                    *std::move(versions), *std::move(local_adjustments),
                                    *std::move(spots));
}

// --- Adjustment states and values.

v1::AdjustmentState adjustment_state_message(const AdjustmentState& state) {
    v1::AdjustmentState message;
    message.set_version(state.version);
    message.set_enabled(state.enabled);
    // The version is stored beside the values, because upgrade_state needs it to know which
    // migrations to run.
    auto& parameters = *message.mutable_parameters();
    for (const auto& [id, value] : state.values) {
        parameters[id] = parameter_value_message(value);
    }
    return message;
}

// Values are read by their wire type only, then handed to upgrade_state, which migrates and
// validates them. Checking parameter names here would be too early, because an older state may
// hold names that a migration still has to change.
Result<AdjustmentState> adjustment_state_from_message(
    const adjustments::AdjustmentDescriptor& descriptor, const v1::AdjustmentState& message) {
    adjustments::AdjustmentValues values;
    for (const auto& [parameter, value] : message.parameters()) {
        // Whether the descriptor has the parameter is validate's question.
        Result<adjustments::ParameterValue> read =
            parameter_value_from_message(descriptor.id, parameter, value);
        if (!read) return std::move(read).error();
        values.emplace(parameter, *std::move(read));
    }
    return upgrade_state(descriptor, AdjustmentState{.version = message.version(),
                                                     .enabled = message.enabled(),
                                                     .values = std::move(values)});
}

// Brings a state to the descriptor's version one step at a time, then validates it. A state
// already at that version is only validated.
Result<AdjustmentState> upgrade_state(const adjustments::AdjustmentDescriptor& descriptor,
                                      AdjustmentState state) {
    // Version 0 has to stop here because the step below is the version minus one and would have no
    // valid index. A newer version stops here because there is no way to migrate backwards.
    if (state.version == 0 || state.version > descriptor.version) {
        return newer_than_supported(descriptor.id, state.version);
    }
    while (state.version < descriptor.version) {
        // migrations[0] leads from version 1 to 2. With a descriptor at 3 and a state at 1, steps
        // 0 and 1 run and the loop ends at 3.
        const std::size_t step = state.version - 1;
        // Guards the index below: raising a descriptor's version without adding its migration is
        // caught here.
        PALOMIR_CHECK(step < descriptor.migrations.size(),
                      "every older version of an adjustment has a migration");
        // Each migration gets the values the previous one returned, so a migration must expect
        // exactly the form of its own version.
        state.values = descriptor.migrations[step](state.values);
        ++state.version;
    }
    // Validation comes last because the descriptor describes the current version only; older
    // values could fail it before they are migrated.
    if (Status valid = adjustments::validate(descriptor, state.values); !valid) {
        return std::move(valid).error();
    }
    return state;
}

v1::ParameterValue parameter_value_message(const adjustments::ParameterValue& value) {
    v1::ParameterValue message;
    // The type held decides which field of the message is set, and that field is how
    // parameter_value_from_message later picks the type again.
    std::visit(
        [&message](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, double>) {
                message.set_number(held);
            } else if constexpr (std::is_same_v<Held, std::string>) {
                message.set_enumeration(held);
            } else if constexpr (std::is_same_v<Held, adjustments::CurveValue>) {
                *message.mutable_curve() = curve_message(held);
            } else {
                // A new type in the variant that has no branch above fails to compile here and
                // cannot be written as a reference by mistake.
                static_assert(std::is_same_v<Held, adjustments::Reference>);
                message.set_reference(held.id());
            }
        },
        value);
    return message;
}

// The result has the type the message carries. Whether that type suits the parameter is not
// decided here; the adjustment and parameter names serve only the error details.
Result<adjustments::ParameterValue> parameter_value_from_message(
    std::string_view adjustment, std::string_view parameter, const v1::ParameterValue& message) {
    const auto refuse = [&](std::string message_text, std::string reason) {
        return Error(ErrorCode::invalid_parameter, std::move(message_text))
            .with_detail("adjustment", std::string(adjustment))
            .with_detail("parameter", std::string(parameter))
            .with_detail("reason", std::move(reason));
    };
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // new wire kind.
    switch (message.value_case()) {
        case v1::ParameterValue::kNumber:
            return adjustments::ParameterValue(message.number());
        case v1::ParameterValue::kEnumeration:
            return adjustments::ParameterValue(message.enumeration());
        case v1::ParameterValue::kCurve: {
            const v1::CurveValue& in = message.curve();
            // Looked up before the points are copied, so a curve with an unknown interpolation is
            // refused without that work. The reason carries its plain number, as there is no name
            // to give.
            const std::optional<adjustments::CurveInterpolation> interpolation =
                value_of(k_curve_interpolations, in.interpolation());
            if (!interpolation) {
                return refuse("the curve has no known interpolation",
                              fmt::format("interpolation {}", number(in.interpolation())));
            }
            adjustments::CurveValue curve;
            curve.points.reserve(count(in.points_size()));
            for (const v1::CurvePoint& point : in.points()) {
                // Points are taken over in order and as they are; their range and order are not
                // checked in this function.
                curve.points.push_back({point.x(), point.y()});
            }
            curve.interpolation = *interpolation;
            return adjustments::ParameterValue(std::move(curve));
        }
        case v1::ParameterValue::kReference:
            // An empty text gives a reference too; this function does not refuse it.
            return adjustments::ParameterValue(adjustments::Reference(message.reference()));
        case v1::ParameterValue::VALUE_NOT_SET:
            break;
    }
    // Reached when no field of the value was set, for example when a parameter is listed with
    // nothing in it. It is refused and not taken as the default.
    return refuse("the parameter has no value", "the value is empty");
}

v1::CurveValue curve_message(const adjustments::CurveValue& curve) {
    v1::CurveValue message;
    // Reserving once avoids regrowing the field while the points are added.
    message.mutable_points()->Reserve(static_cast<int>(curve.points.size()));
    for (const adjustments::CurvePoint& point : curve.points) {
        v1::CurvePoint& written = *message.add_points();
        written.set_x(point.x);
        written.set_y(point.y);
    }
    // Uses the same table as the reader, so a written interpolation is read back as the same one.
    message.set_interpolation(message_of(k_curve_interpolations, curve.interpolation));
    return message;
}

// --- Shared errors and hash words.

Error document_mismatch(std::string_view entity, std::string_view id) {
    // Used for unknown names and for a missing required adjustment alike. The entity, "adjustment"
    // or "operator", tells the caller what kind of thing the id names.
    return Error(ErrorCode::not_found,
                 "the document does not match the engine's adjustments and operators")
        .with_detail("entity", std::string(entity))
        .with_detail("id", std::string(id));
}

// Reads digits of either case, with no prefix or sign. For example, "1f" gives 1, then 1 * 16 + 15
// = 31.
Result<std::uint64_t> hexadecimal_value(std::string_view text) {
    const auto refuse = [text] {
        return unreadable_document(fmt::format("'{}' is not a hexadecimal number", text));
    };
    // Without this an empty text would skip the loop and be read as 0.
    if (text.empty()) return refuse();
    std::uint64_t value = 0;
    for (const char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            // The digits 0 to 9 are consecutive in every C++ character set, so the difference is
            // the value; the letters below add 10, which makes 'c' 12.
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            return refuse();
        }
        // Leading zeros are allowed; a value past 64 bits is not.
        if (value > (UINT64_MAX >> 4)) return refuse();
        // The check above makes sure the top four bits are clear, so the shift loses nothing.
        // Sixteen digits fit, a seventeenth only if the first is 0. The shift leaves the low four
        // bits empty for the new digit.
        value = (value << 4) | digit;
    }
    return value;
}

}  // namespace palomir::document
