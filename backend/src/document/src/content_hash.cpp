/*
 * Turns profiles, lookup tables, mask images and edit lists into hash input, so that equal content
 * gives equal hashes. The three content hash functions each own a Hasher, start it with a kind
 * name and return the digest as hexadecimal text. The two hash functions for edits instead append
 * to a Hasher the caller owns and finishes, so their result depends on what was added before.
 * Lists are preceded by their length and variants by their index, which keeps the byte stream
 * unambiguous. The order of the add calls is part of the hash: moving, adding or dropping one
 * changes the results.
 */
#include "palomir/document/content_hash.hpp"

#include <bit>
#include <type_traits>
#include <variant>
#include <vector>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/io/lut3d.hpp"

namespace palomir::document {
namespace {

// Table values are hashed straight from memory as their little-endian bytes.
static_assert(std::endian::native == std::endian::little);

// Counts are widened to 64 bits so the input does not depend on the width of size_t. Written
// before a list, they mark where it ends: retouch strokes of 2 and 1 points feed 2, then radius,
// 2, two points, then radius, 1, one point.
void add_count(Hasher& hasher, std::size_t count) {
    hasher.add_uint64(static_cast<std::uint64_t>(count));
}

// The enumerations of the edit model are one byte, hashed as their value.
template <typename Enum>
void add_enum(Hasher& hasher, Enum value) {
    // The cast below would cut a wider enumeration: 300 and 44 would both hash as 44. This stops
    // such a type from compiling.
    static_assert(std::is_same_v<std::underlying_type_t<Enum>, std::uint8_t>);
    hasher.add_uint8(static_cast<std::uint8_t>(value));
}

void add_point(Hasher& hasher, const SourcePoint& point) {
    hasher.add_double(point.x).add_double(point.y);
}

// Point order counts, so the same path drawn backwards hashes differently.
void add_points(Hasher& hasher, const std::vector<BrushPoint>& points) {
    add_count(hasher, points.size());
    for (const BrushPoint& point : points) {
        hasher.add_double(point.x).add_double(point.y).add_double(point.pressure);
    }
}

// The add_kind overloads, one for each kind of selection, do not write which kind they hash.
// add_adjustment writes the variant index first, so a new overload needs no tag of its own.
void add_kind(Hasher& hasher, const LinearGradient& gradient) {
    add_point(hasher, gradient.start);
    add_point(hasher, gradient.end);
}

void add_kind(Hasher& hasher, const RadialGradient& gradient) {
    add_point(hasher, gradient.centre);
    hasher.add_double(gradient.radius_x)
        .add_double(gradient.radius_y)
        .add_double(gradient.rotation)
        .add_double(gradient.feather);
}

// Stroke identifiers only tell strokes apart for editing; they do not change
// the mask.
void add_kind(Hasher& hasher, const BrushSelection& brush) {
    // A change to stroke.mode or to the order of strokes changes the hash, even if the painted
    // area happens to come out the same.
    add_count(hasher, brush.strokes.size());
    for (const BrushStroke& stroke : brush.strokes) {
        add_enum(hasher, stroke.mode);
        hasher.add_bool(stroke.auto_mask)
            .add_double(stroke.radius)
            .add_double(stroke.feather)
            .add_double(stroke.flow);
        add_points(hasher, stroke.points);
    }
}

void add_kind(Hasher& hasher, const LuminanceRange& range) {
    hasher.add_double(range.low).add_double(range.high).add_double(range.falloff);
}

// Samples are hashed in stored order, and the count keeps the range value that follows from being
// read as part of a sample.
void add_kind(Hasher& hasher, const ColorRange& range) {
    add_count(hasher, range.samples.size());
    for (const WorkingColor& sample : range.samples) {
        hasher.add_double(sample.red).add_double(sample.green).add_double(sample.blue);
    }
    hasher.add_double(range.range);
}

void add_kind(Hasher& hasher, const AiSelection& selection) {
    add_enum(hasher, selection.task);
    add_count(hasher, selection.instances.size());
    for (const SourcePoint& point : selection.instances) add_point(hasher, point);
}

void add_kind(Hasher& hasher, const ImageMask& mask) {
    // The mask is identified by its image id alone; the weights themselves are not read here.
    hasher.add_string(mask.image_id);
    add_point(hasher, mask.centre);
    hasher.add_double(mask.scale).add_double(mask.rotation);
}

// A setting at its parameter's default looks the same as no setting, so both
// give the same render key. A key that names no local parameter never passes
// validation; it is hashed like any other changed setting rather than looked
// up, so hashing never fails.
bool differs_from_default(const std::string& key, double value) {
    // Answering before local_value is called keeps an unknown key away from the default lookup.
    if (adjustments::find_local_parameter(key) == nullptr) return true;
    // With empty settings, local_value yields the parameter's default. NaN equals nothing, so it
    // counts as changed, while -0.0 equals a default of 0.0 and is left out.
    return !(value == adjustments::local_value({}, key));
}

void add_settings(Hasher& hasher, const adjustments::LocalSettings& settings) {
    // Two passes are needed because the count must precede the entries. Both use the same test, or
    // the count would not match what follows: with one setting at its default and one moved to 5,
    // the input is 1, then the moved key and 5.
    std::size_t changed = 0;
    for (const auto& [key, value] : settings) changed += differs_from_default(key, value) ? 1 : 0;
    add_count(hasher, changed);
    // The map keeps its keys in ascending byte order.
    for (const auto& [key, value] : settings) {
        if (differs_from_default(key, value)) hasher.add_string(key).add_double(value);
    }
}

void add_adjustment(Hasher& hasher, const LocalAdjustment& adjustment) {
    // A disabled adjustment is still hashed in full, so editing it changes the key although the
    // flag is off.
    hasher.add_bool(adjustment.enabled)
        .add_double(adjustment.amount)
        .add_bool(adjustment.selection.invert);
    add_count(hasher, adjustment.selection.parts.size());
    for (const SelectionPart& part : adjustment.selection.parts) {
        add_enum(hasher, part.mode);
        hasher.add_bool(part.invert);
        // The index is the position of the kind in the variant's type list, so reordering that
        // list changes existing hashes.
        add_count(hasher, part.kind.index());
        std::visit([&](const auto& kind) { add_kind(hasher, kind); }, part.kind);
    }
    add_settings(hasher, adjustment.settings);
}

void add_shape(Hasher& hasher, const RetouchEllipse& ellipse) {
    add_point(hasher, ellipse.centre);
    hasher.add_double(ellipse.radius_x).add_double(ellipse.radius_y).add_double(ellipse.rotation);
}

void add_shape(Hasher& hasher, const RetouchBrush& brush) {
    add_count(hasher, brush.strokes.size());
    for (const RetouchStroke& stroke : brush.strokes) {
        hasher.add_double(stroke.radius);
        add_points(hasher, stroke.points);
    }
}

void add_spot(Hasher& hasher, const RetouchSpot& spot) {
    hasher.add_bool(spot.enabled);
    add_enum(hasher, spot.mode);
    // As for selection parts, the shape's variant index is written before its fields, so an
    // ellipse and a brush cannot be confused.
    add_count(hasher, spot.shape.index());
    std::visit([&](const auto& shape) { add_shape(hasher, shape); }, spot.shape);
    add_point(hasher, spot.source_offset);
    hasher.add_double(spot.feather).add_double(spot.opacity);
}

}  // namespace

std::string lens_profile_content_hash(std::span<const std::byte> profile) {
    Hasher hasher;
    // The leading name keeps the same bytes from hashing alike when they are used as another kind
    // of content.
    hasher.add_string("lens profile");
    add_count(hasher, profile.size());
    hasher.add_bytes(profile);
    return hash_hex(hasher.finish());
}

std::string lut_content_hash(const io::Lut3D& table, color::LutEncoding input,
                             color::LutEncoding output) {
    Hasher hasher;
    hasher.add_string("lut").add_uint32(table.dimension).add_uint32(table.size);
    // The encodings by the identifiers the catalog stores for them.
    hasher.add_string(color::lut_encoding_info(input).id);
    hasher.add_string(color::lut_encoding_info(output).id);
    // The domain is hashed as well as the values, since the same table over another input range
    // maps colours differently.
    for (std::size_t channel = 0; channel < 3; ++channel) {
        hasher.add_float(table.domain_min[channel]).add_float(table.domain_max[channel]);
    }
    add_count(hasher, table.values.size());
    hasher.add_bytes(std::as_bytes(std::span(table.values)));
    return hash_hex(hasher.finish());
}

// Width and height are part of the input, so the same 8 weights as 4 by 2 and as 2 by 4 give
// different hashes.
std::string mask_image_content_hash(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::byte> weights) {
    Hasher hasher;
    hasher.add_string("mask image").add_uint32(width).add_uint32(height);
    add_count(hasher, weights.size());
    hasher.add_bytes(weights);
    return hash_hex(hasher.finish());
}

// The count is written even for an empty list, so a caller can hash local adjustments and retouch
// spots one after the other without the two running together.
void hash_local_adjustments(Hasher& hasher, std::span<const LocalAdjustment> adjustments) {
    add_count(hasher, adjustments.size());
    for (const LocalAdjustment& adjustment : adjustments) add_adjustment(hasher, adjustment);
}

void hash_retouch_spots(Hasher& hasher, std::span<const RetouchSpot> spots) {
    add_count(hasher, spots.size());
    for (const RetouchSpot& spot : spots) add_spot(hasher, spot);
}

}  // namespace palomir::document
