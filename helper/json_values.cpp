/*
 * Checks protobuf JSON values against a subset of JSON Schema and reads members out of them by
 * name and kind. check_against_schema is the centre: it tests the type, then enum, then the rules
 * of the value's own kind, and check_object and check_array call it again for what they hold, with
 * a path that grows on the way down. The first refusal ends the walk and is returned as the
 * Status. A keyword that this code does not read has no effect. The functions keep no state
 * between calls.
 */
#include "palomir/helper/json_values.hpp"

#include <fmt/format.h>

#include <cmath>

#include "palomir/helper/json_reader.hpp"

namespace palomir::helper {
namespace {

// Answers in JSON Schema's own type names, so that has_type can compare the result with a schema's
// word directly. "nothing" is a Value whose kind was never set, and matches none of those names.
std::string_view kind_name(const Value& value) {
    switch (value.kind_case()) {
        case Value::kNullValue: return "null";
        case Value::kNumberValue: return "number";
        case Value::kStringValue: return "string";
        case Value::kBoolValue: return "boolean";
        case Value::kStructValue: return "object";
        case Value::kListValue: return "array";
        default: return "nothing";
    }
}

bool has_type(const Value& value, std::string_view type) {
    // A Value holds its numbers as doubles, so an integer is known by its value: 4.0 passes and
    // 4.5 does not. Infinity equals its own trunc, which is why isfinite is asked too. The type
    // "number" takes whole numbers as well, through the comparison of names below.
    if (type == "integer") {
        return value.kind_case() == Value::kNumberValue &&
               value.number_value() == std::trunc(value.number_value()) &&
               std::isfinite(value.number_value());
    }
    return kind_name(value) == type;
}

// Joins the path and the reason into one text besides passing them on separately, so that a reader
// of that text alone still learns which value was refused, as in "arguments.flag: ...".
Error refusal(const std::string& path, const std::string& reason) {
    return invalid_argument(path, reason, path + ": " + reason);
}

// The number a keyword holds, when it holds one.
std::optional<double> keyword_number(const Value& schema, std::string_view name) {
    const Value* found = member(schema, name);
    // A keyword of another kind counts as absent: the caller then applies no limit.
    if (found == nullptr || found->kind_case() != Value::kNumberValue) return std::nullopt;
    return found->number_value();
}

// UTF-8 code points, as JSON Schema counts a string's length.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, two
        // bytes, and counts as one.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// A schema without "type" takes a value of any kind. The keyword may be one name or a list of
// names, and a single match is enough.
Status check_type(const Value& value, const Value& schema, const std::string& path) {
    const Value* type = member(schema, "type");
    if (type == nullptr) return {};
    // The views point into the schema, which must stay unchanged while they are in use.
    std::vector<std::string_view> allowed;
    if (type->kind_case() == Value::kStringValue) {
        allowed.push_back(type->string_value());
    } else if (type->kind_case() == Value::kListValue) {
        for (const Value& name : type->list_value().values()) allowed.push_back(name.string_value());
    }
    for (const std::string_view name : allowed) {
        if (has_type(value, name)) return {};
    }
    std::string expected;
    // Two allowed names read as "string or null" in the refusal.
    for (const std::string_view name : allowed) {
        expected += (expected.empty() ? "" : " or ") + std::string(name);
    }
    return refusal(path, fmt::format("{} is expected, not {}", expected, kind_name(value)));
}

// Required names are looked for first, then the members that are there are checked. A member set
// to null is present, so it satisfies "required" and is left to its own schema.
Status check_object(const Struct& object, const Value& schema, const std::string& path) {
    const Value* properties = member(schema, "properties");
    if (const Value* required = member(schema, "required");
        required != nullptr && required->kind_case() == Value::kListValue) {
        for (const Value& name : required->list_value().values()) {
            if (member(object, name.string_value()) == nullptr) {
                return refusal(path, fmt::format("\"{}\" is required", name.string_value()));
            }
        }
    }
    const Value* additional = member(schema, "additionalProperties");
    // Just the literal false closes the object. With the keyword absent, true or of another kind,
    // members without a schema are accepted unchecked.
    const bool closed = additional != nullptr && additional->kind_case() == Value::kBoolValue &&
                        !additional->bool_value();
    // In name order, so that the first refusal is always the same one.
    std::vector<std::string> names;
    names.reserve(object.fields_size());
    for (const auto& [name, ignored] : object.fields()) names.push_back(name);
    // A protobuf map promises no order of iteration.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const Value& item = object.fields().at(name);
        // Without "properties" no member has a schema, so a closed object then refuses its first
        // name.
        const Value* item_schema = properties == nullptr ? nullptr : member(*properties, name);
        if (item_schema == nullptr) {
            if (closed) {
                return refusal(path, fmt::format("\"{}\" is not a member this takes", name));
            }
            continue;
        }
        // The member's name joins the path: "version_ids" under "arguments" is checked as
        // "arguments.version_ids".
        if (Status checked = check_against_schema(item, *item_schema, fmt::format("{}.{}", path, name));
            !checked.ok()) {
            return checked;
        }
    }
    return {};
}

// The count is tested before the items, so 1001 ids against a maxItems of 1000 are refused without
// a look at any of them.
Status check_array(const google::protobuf::ListValue& list, const Value& schema,
                   const std::string& path) {
    const auto size = static_cast<double>(list.values_size());
    if (const std::optional<double> least = keyword_number(schema, "minItems");
        least && size < *least) {
        return refusal(path, fmt::format("at least {} items are expected", *least));
    }
    if (const std::optional<double> most = keyword_number(schema, "maxItems");
        most && size > *most) {
        return refusal(path, fmt::format("at most {} items are taken", *most));
    }
    if (const Value* items = member(schema, "items"); items != nullptr) {
        for (int index = 0; index < list.values_size(); ++index) {
            // The index in the path counts from 0: "arguments.version_ids[3]" is the fourth id.
            if (Status checked =
                    check_against_schema(list.values(index), *items, fmt::format("{}[{}]", path, index));
                !checked.ok()) {
                return checked;
            }
        }
    }
    return {};
}

// Compares a value with an enum's choice. The kinds must agree first, so 1, "1" and true all
// differ. Objects and arrays are compared by their printed JSON.
bool equal(const Value& one, const Value& other) {
    if (one.kind_case() != other.kind_case()) return false;
    switch (one.kind_case()) {
        case Value::kStringValue: return one.string_value() == other.string_value();
        case Value::kNumberValue: return one.number_value() == other.number_value();
        case Value::kBoolValue: return one.bool_value() == other.bool_value();
        case Value::kNullValue: return true;
        default: return print_json(one) == print_json(other);
    }
}

}  // namespace

Result<Value> parse_json(std::string_view text, std::string_view word) {
    return read_json(text, word);
}

std::string print_json(const Value& value) { return value_json(value); }

// The pointer leads into the object's own map: it is valid while the object lives and is not
// changed. A name that is not there gives null.
const Value* member(const Struct& object, std::string_view name) {
    const auto found = object.fields().find(std::string(name));
    return found == object.fields().end() ? nullptr : &found->second;
}

// A value that is not an object has no members, so callers may look into a schema or a message
// before they know its kind.
const Value* member(const Value& object, std::string_view name) {
    if (object.kind_case() != Value::kStructValue) return nullptr;
    return member(object.struct_value(), name);
}

// A rating of 7 under {"type": "integer", "minimum": 0, "maximum": 5} passes check_type as a whole
// number, meets no enum, is not below 0, and is refused as above 5.
Status check_against_schema(const Value& value, const Value& schema, const std::string& path) {
    if (Status typed = check_type(value, schema, path); !typed.ok()) return typed;
    if (const Value* choices = member(schema, "enum");
        choices != nullptr && choices->kind_case() == Value::kListValue) {
        bool found = false;
        std::string listed;
        for (const Value& choice : choices->list_value().values()) {
            // The loop goes on after a match because the refusal lists the choices; equal is no
            // longer called once one was found.
            found = found || equal(value, choice);
            listed += (listed.empty() ? "" : ", ") + print_json(choice);
        }
        if (!found) return refusal(path, fmt::format("{} is not one of {}", print_json(value), listed));
    }
    switch (value.kind_case()) {
        case Value::kNumberValue: {
            const double number = value.number_value();
            // Limits are inclusive, here and for lengths and counts: 5 passes a maximum of 5.
            if (const std::optional<double> least = keyword_number(schema, "minimum");
                least && number < *least) {
                return refusal(path, fmt::format("{} is below the minimum {}", number, *least));
            }
            if (const std::optional<double> most = keyword_number(schema, "maximum");
                most && number > *most) {
                return refusal(path, fmt::format("{} is above the maximum {}", number, *most));
            }
            return {};
        }
        case Value::kStringValue: {
            const std::size_t length = code_points(value.string_value());
            if (const std::optional<double> least = keyword_number(schema, "minLength");
                least && static_cast<double>(length) < *least) {
                return refusal(path, fmt::format("at least {} characters are expected", *least));
            }
            if (const std::optional<double> most = keyword_number(schema, "maxLength");
                most && static_cast<double>(length) > *most) {
                return refusal(path, fmt::format("at most {} characters are taken", *most));
            }
            return {};
        }
        case Value::kStructValue: return check_object(value.struct_value(), schema, path);
        case Value::kListValue: return check_array(value.list_value(), schema, path);
        // Booleans and null have no rules beyond type and enum.
        default: return {};
    }
}

// A missing member and one of another kind both give nullopt, here and in number_member and
// bool_member. A caller that must tell them apart checks the schema first.
std::optional<std::string> text_member(const Struct& object, std::string_view name) {
    const Value* found = member(object, name);
    if (found == nullptr || found->kind_case() != Value::kStringValue) return std::nullopt;
    return found->string_value();
}

std::optional<double> number_member(const Struct& object, std::string_view name) {
    const Value* found = member(object, name);
    if (found == nullptr || found->kind_case() != Value::kNumberValue) return std::nullopt;
    return found->number_value();
}

std::optional<bool> bool_member(const Struct& object, std::string_view name) {
    const Value* found = member(object, name);
    if (found == nullptr || found->kind_case() != Value::kBoolValue) return std::nullopt;
    return found->bool_value();
}

// A missing member gives an empty list, and items that are not strings are skipped. Tools called
// by McpServer read their arguments after the schema check, which has by then refused such items
// where the schema asks for strings.
std::vector<std::string> texts_member(const Struct& object, std::string_view name) {
    std::vector<std::string> texts;
    const Value* found = member(object, name);
    if (found == nullptr || found->kind_case() != Value::kListValue) return texts;
    for (const Value& item : found->list_value().values()) {
        if (item.kind_case() == Value::kStringValue) texts.push_back(item.string_value());
    }
    return texts;
}

}  // namespace palomir::helper
