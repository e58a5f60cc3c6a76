#pragma once

// The helper's own reading of JSON text, for every line an agent sends and
// every answer of the host: a strict reader of RFC 8259 JSON into
// google.protobuf.Value, bounded in nesting depth and in the number of values,
// and the JSON-RPC 2.0 envelope of a line with the raw text of its members.
// The protocol-buffer runtime's JSON utilities read the same, several times
// slower: they go through the type machinery of messages.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/helper/json_values.hpp"

namespace palomir::helper {

struct JsonLimits {
    // Objects and arrays inside one another.
    int depth = 64;
    // Values in the whole text (members and items count one each).
    std::size_t values = 4 * 1024 * 1024;
};

// The whole text as one JSON value (white space around it allowed).
// INVALID_ARGUMENT naming `word`, with the reason and the byte offset.
Result<Value> read_json(std::string_view text, std::string_view word,
                        const JsonLimits& limits = {});

// A JSON object with the raw text of each of its members, for passing parts of
// the host's answers on unchanged.
struct JsonObject {
    std::string text;
    Value value;
    // Each member's text as its offset and length in `text`.
    std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> members;
    // The member's raw text; empty when there is none.
    std::string_view text_of(std::string_view name) const;
};
Result<JsonObject> read_object(std::string text, std::string_view word,
                               const JsonLimits& limits = {});

// One JSON-RPC 2.0 message. Each member is there as the JSON reader found it
// and, for params and result, also as its raw text (a view into the line).
struct Envelope {
    Value message;
    // The id as the answer echoes it: a string literal, a whole number, or
    // null; none when the message has no "id".
    std::optional<std::string> id;
    // False for a numeric id that a double cannot hold exactly (2^53 or
    // more, or a fraction).
    bool id_exact = true;
    std::optional<std::string> method;
    const Value* params = nullptr;  // into `message`
    std::string_view params_text;
    const Value* result = nullptr;  // into `message`
    std::string_view result_text;
    const Value* error = nullptr;  // into `message`
};

// INVALID_ARGUMENT "the JSON-RPC message is not valid: ..." when the line is
// not JSON, not an object, lacks "jsonrpc": "2.0", or has an id or method of
// the wrong kind. The views point into `line`, which must outlive them.
Result<Envelope> read_envelope(std::string_view line, const JsonLimits& limits = {});

// The id text an answer echoes for this value (see Envelope::id); none for a
// value that is no id.
std::optional<std::string> id_text(const Value& id, bool* exact = nullptr);

// JSON text of a value, written as JsonWriter writes (object members in the
// order the value holds them sorted by name, so equal values print alike).
std::string value_json(const Value& value);

}  // namespace palomir::helper
