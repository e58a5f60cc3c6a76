/*
 * Turns the leading bytes of a safetensors file, plus its total size, into a list of tensors with
 * absolute file offsets, or into a reason for refusing it. read_safetensors_header decodes the
 * length, parses the JSON and hands each description to read_entry, which checks it alone against
 * the data size. The checks that need all tensors together, order and gapless coverage, follow
 * once the list is sorted. Offsets count from the start of the data until that last pass, which
 * shifts them. The first problem found ends the work.
 */
#include "safetensors_header.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "json_reader.hpp"

namespace palomir::ai::plugin {
namespace {

using detail::JsonItems;
using detail::JsonMembers;
using detail::JsonValue;

struct TypeName {
    std::string_view name;
    ElementType type;
};

// Matched by exact, case-sensitive text; a dtype that is not listed here refuses the whole file. A
// new entry also needs its size in element_size.
constexpr std::array<TypeName, 10> k_type_names{{
    {"F64", ElementType::f64},
    {"F32", ElementType::f32},
    {"F16", ElementType::f16},
    {"BF16", ElementType::bf16},
    {"I64", ElementType::i64},
    {"I32", ElementType::i32},
    {"I16", ElementType::i16},
    {"I8", ElementType::i8},
    {"U8", ElementType::u8},
    {"BOOL", ElementType::boolean},
}};

// Drops whatever entries were gathered so far, so a caller never sees a partial list beside a
// problem.
SafetensorsHeader refused(std::string problem) {
    return {.entries = {}, .problem = std::move(problem)};
}

// The returned pointer refers into `members` and is valid only while that parsed value lives; null
// means the name is absent.
const JsonValue* member(const JsonMembers& members, std::string_view name) {
    for (const auto& found : members) {
        if (found.name == name) return &found.value;
    }
    return nullptr;
}

// The sign is tested before the cast, because -1 cast to unsigned would become a huge number and
// pass as an offset.
std::optional<std::uint64_t> non_negative(const JsonValue& value) {
    if (!value.is_integer()) return std::nullopt;
    const std::int64_t number = std::get<std::int64_t>(value.value);
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// Reads one tensor's description; the problem when it is not one.
std::string read_entry(const std::string& name, const JsonValue& value, std::uint64_t data_size,
                       SafetensorsEntry& entry) {
    // Prefix of each message below. An empty result means success, so every failing path must
    // return some text.
    const std::string tensor = "the tensor \"" + name + "\" ";
    if (!value.is_object()) return tensor + "is not described by an object";
    const auto& members = std::get<JsonMembers>(value.value);
    const JsonValue* dtype = member(members, "dtype");
    const JsonValue* shape = member(members, "shape");
    const JsonValue* offsets = member(members, "data_offsets");
    // Once the three distinct names are found, a count of exactly three also rules out unknown
    // extra keys and repeated ones.
    if (dtype == nullptr || shape == nullptr || offsets == nullptr || members.size() != 3) {
        return tensor + "is not described by exactly a dtype, a shape and data_offsets";
    }
    if (!dtype->is_string()) return tensor + "has a dtype that is not a text";
    const auto& type_text = std::get<std::string>(dtype->value);
    const auto* type = std::find_if(k_type_names.begin(), k_type_names.end(),
                                    [&](const TypeName& known) { return known.name == type_text; });
    if (type == k_type_names.end()) return tensor + "has the unsupported dtype " + type_text;

    if (!shape->is_array()) return tensor + "has a shape that is not a list";
    // Starting at 1 gives a scalar, whose shape is the empty list, its one element. An extent of 0
    // makes the count 0, and the tensor then needs an empty byte range.
    std::uint64_t count = 1;
    bool overflow = false;
    for (const auto& extent : std::get<JsonItems>(shape->value)) {
        const auto size = non_negative(extent);
        if (!size || *size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return tensor + "has an extent that is not a non-negative integer";
        }
        entry.shape.push_back(static_cast<std::int64_t>(*size));
        // Tests by division before multiplying, as the product itself would wrap silently. With
        // four extents of 65536, count is 2^48 at the last one and the limit is 2^48 - 1, so
        // overflow is set. Zero is left out because it cannot divide.
        if (*size != 0 && count > std::numeric_limits<std::uint64_t>::max() / *size)
            overflow = true;
        count *= *size;
    }
    const std::uint64_t unit = element_size(type->type);
    // The same test for the step from elements to bytes; after it `count * unit` below is exact.
    if (overflow || count > std::numeric_limits<std::uint64_t>::max() / unit) {
        return tensor + "has more elements than a file can hold";
    }
    if (!offsets->is_array() || std::get<JsonItems>(offsets->value).size() != 2) {
        return tensor + "does not have two data offsets";
    }
    const auto& pair = std::get<JsonItems>(offsets->value);
    const auto begin = non_negative(pair[0]);
    const auto end = non_negative(pair[1]);
    // Must come before the subtraction below, which would wrap if end were smaller than begin.
    if (!begin || !end || *begin > *end) return tensor + "has data offsets out of order";
    if (*end > data_size) return tensor + "lies beyond the end of the file";
    // A reader can size its buffer from the shape and fill it from the range because the two agree
    // here: F32 with shape [2, 3] has 6 elements of 4 bytes, so offsets [0, 24] pass and [0, 20]
    // are refused.
    if (*end - *begin != count * unit) {
        return tensor + "holds " + std::to_string(*end - *begin) + " bytes where its shape needs " +
               std::to_string(count * unit);
    }
    entry.name = name;
    entry.type = type->type;
    // Still relative to the start of the data; read_safetensors_header makes them file offsets
    // after its contiguity check.
    entry.begin = *begin;
    entry.end = *end;
    return {};
}

}  // namespace

std::size_t element_size(ElementType type) {
    switch (type) {
        case ElementType::f64:
        case ElementType::i64:
            return 8;
        case ElementType::f32:
        case ElementType::i32:
            return 4;
        case ElementType::f16:
        case ElementType::bf16:
        case ElementType::i16:
            return 2;
        case ElementType::i8:
        case ElementType::u8:
        case ElementType::boolean:
            return 1;
    }
    // Reached only by a value outside the enumeration. It must not be 0, since read_entry divides
    // by the result.
    return 1;
}

SafetensorsHeader read_safetensors_header(std::string_view prefix, std::uint64_t file_size) {
    if (file_size < 8 || prefix.size() < 8) return refused("the file is too short for a header");
    std::uint64_t length = 0;
    // Goes from the last byte to the first, as the lowest byte is stored first: 10 01 followed by
    // six zeros (hex) gives 0x0110, or 272. The unsigned char cast keeps bytes of 0x80 and above
    // from being sign-extended.
    for (int byte = 7; byte >= 0; --byte) {
        length =
            (length << 8U) | static_cast<unsigned char>(prefix[static_cast<std::size_t>(byte)]);
    }
    if (length > k_safetensors_max_header) return refused("the header is longer than 100 MB");
    // The subtraction cannot wrap because files under 8 bytes were refused above, and passing this
    // test keeps `8 + length` within file_size. Adding 8 to an unchecked length could overflow.
    // The limits on the file come before the check of the prefix, so a caller that did not read an
    // overlong header still gets the real reason.
    if (length > file_size - 8) return refused("the header runs past the end of the file");
    if (prefix.size() - 8 < length) return refused("the header was not read whole");
    const std::uint64_t data_start = 8 + length;
    const std::uint64_t data_size = file_size - data_start;

    auto parsed = detail::parse_json(prefix.substr(8, length));
    if (!parsed.problem.empty()) return refused("the header is not JSON: " + parsed.problem);
    if (!parsed.value.is_object()) return refused("the header is not a JSON object");

    SafetensorsHeader header;
    for (const auto& [name, value] : std::get<JsonMembers>(parsed.value.value)) {
        if (name == "__metadata__") {
            // The object test must stay first: std::get throws when the variant holds another
            // type.
            const bool texts =
                value.is_object() &&
                std::all_of(std::get<JsonMembers>(value.value).begin(),
                            std::get<JsonMembers>(value.value).end(),
                            [](const detail::JsonMember& item) { return item.value.is_string(); });
            if (!texts) return refused("the header's __metadata__ is not an object of texts");
            continue;
        }
        SafetensorsEntry entry;
        if (auto problem = read_entry(name, value, data_size, entry); !problem.empty()) {
            return refused(std::move(problem));
        }
        header.entries.push_back(std::move(entry));
    }
    // The data is the tensors' bytes back to back, without holes or overlaps.
    std::sort(header.entries.begin(), header.entries.end(),
              [](const SafetensorsEntry& a, const SafetensorsEntry& b) {
                  // The tie on end matters for empty tensors: with [0, 0) and [0, 16) the empty
                  // one has to come first, or the pass below would see it start at 0 where 16 is
                  // expected.
                  return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
              });
    std::uint64_t next = 0;
    for (auto& entry : header.entries) {
        // A start below `next` is an overlap, one above it a hole. The comparison uses data
        // offsets, so it has to precede the shift. With data_start 280, the ranges [0, 24) and
        // [24, 32) become [280, 304) and [304, 312), which fills a file of 312 bytes.
        if (entry.begin != next) {
            return refused("the tensor \"" + entry.name +
                           "\" does not start where the one before it ends");
        }
        next = entry.end;
        entry.begin += data_start;
        entry.end += data_start;
    }
    // Also covers a header without tensors, which is accepted only if no data follows it.
    if (next != data_size) return refused("the file holds bytes after its last tensor");
    return header;
}

}  // namespace palomir::ai::plugin
