/*
 * Reduces an edit document to a 128-bit key by feeding one hasher in a fixed order: the source's
 * content hash, the adjustments, retouch spots, local adjustments and operator versions. Counts go
 * in before their entries, so the end of one list cannot pass for the start of the next. Changing
 * the order, a width or a tag changes the keys, and thumbnails stored under the old ones are no
 * longer found.
 */
#include <cstdint>
#include <variant>

#include "palomir/document/content_hash.hpp"
#include "palomir/document/document.hpp"

namespace palomir::document {
namespace {

// Tags of the value alternatives, fixed: render keys key stored thumbnails.
constexpr std::uint8_t k_number_tag = 0;
constexpr std::uint8_t k_enumeration_tag = 1;
constexpr std::uint8_t k_curve_tag = 2;
constexpr std::uint8_t k_reference_tag = 3;

void add_value(Hasher& hasher, const adjustments::ParameterValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        hasher.add_uint8(k_number_tag).add_double(*number);
    } else if (const auto* name = std::get_if<std::string>(&value)) {
        hasher.add_uint8(k_enumeration_tag).add_string(*name);
    } else if (const auto* curve = std::get_if<adjustments::CurveValue>(&value)) {
        // The point count precedes the coordinates: a curve of 2 points adds the number 2 and then
        // 4 doubles.
        hasher.add_uint8(k_curve_tag)
            .add_uint8(static_cast<std::uint8_t>(curve->interpolation))
            .add_uint64(curve->points.size());
        for (const adjustments::CurvePoint& point : curve->points) {
            hasher.add_double(point.x).add_double(point.y);
        }
    } else {
        hasher.add_uint8(k_reference_tag).add_string(std::get<adjustments::Reference>(value).id());
    }
}

}  // namespace

Hash128 render_key(const EditDocument& document) {
    Hasher hasher;
    hasher.add_hash(document.source().content_hash);
    hasher.add_uint64(document.adjustments().size());
    for (const auto& [id, state] : document.adjustments()) {
        // The values of a disabled adjustment are hashed too, so editing one changes the key
        // although the adjustment is off.
        hasher.add_string(id).add_uint32(state.version).add_bool(state.enabled);
        hasher.add_uint64(state.values.size());
        for (const auto& [parameter, value] : state.values) {
            hasher.add_string(parameter);
            add_value(hasher, value);
        }
    }
    hash_retouch_spots(hasher, document.retouch_spots());
    hash_local_adjustments(hasher, document.local_adjustments());
    hasher.add_uint64(document.operator_versions().size());
    for (const auto& [name, version] : document.operator_versions()) {
        hasher.add_string(name).add_uint32(version);
    }
    return hasher.finish();
}

}  // namespace palomir::document
