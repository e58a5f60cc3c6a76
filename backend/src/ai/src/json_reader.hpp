#pragma once

// A strict reader of JSON text (RFC 8259) into a small tree, for the model
// description of a model package. Only what the description needs: integers
// are kept exactly, other numbers only as such; a member name occurs once per
// object; strings are UTF-8 and their escapes are decoded. Nesting is limited
// so that a hostile file cannot exhaust the stack.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace palomir::ai::detail {

struct JsonValue;
struct JsonMember;

// Members in the order of the text. (A struct of our own rather than a pair:
// a pair of an incomplete value type cannot sit in the recursive variant.)
using JsonMembers = std::vector<JsonMember>;
using JsonItems = std::vector<JsonValue>;

// A number with a fraction or an exponent, or an integer outside int64.
struct JsonOtherNumber {
    friend bool operator==(const JsonOtherNumber&, const JsonOtherNumber&) = default;
};

struct JsonValue {
    std::variant<std::nullptr_t, bool, std::int64_t, JsonOtherNumber, std::string, JsonItems,
                 JsonMembers>
        value;

    bool is_integer() const { return std::holds_alternative<std::int64_t>(value); }
    bool is_string() const { return std::holds_alternative<std::string>(value); }
    bool is_array() const { return std::holds_alternative<JsonItems>(value); }
    bool is_object() const { return std::holds_alternative<JsonMembers>(value); }
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// Declared apart from the types: a comparison defaulted inside them would be
// needed while they are still incomplete.
bool operator==(const JsonValue& a, const JsonValue& b);
bool operator==(const JsonMember& a, const JsonMember& b);

// Objects and arrays nest at most this deep.
inline constexpr int k_json_max_depth = 32;

struct JsonParse {
    JsonValue value;
    // Empty on success; else why the text is not JSON, with the byte offset.
    std::string problem;
};

JsonParse parse_json(std::string_view text);

// The name of the value's kind as a problem text names it ("an object", ...).
std::string_view json_kind_name(const JsonValue& value);

}  // namespace palomir::ai::detail
