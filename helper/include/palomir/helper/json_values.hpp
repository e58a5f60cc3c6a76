#pragma once

// JSON values as the protocol-buffer runtime holds them (google.protobuf.Value),
// read from text by the wire's bounded reader, and the checking of a value
// against the small part of JSON Schema that the helper's tools declare.

#include <google/protobuf/struct.pb.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::helper {

using google::protobuf::Struct;
using google::protobuf::Value;

// Any JSON value. INVALID_ARGUMENT naming `word` when the text is none.
Result<Value> parse_json(std::string_view text, std::string_view word);
std::string print_json(const Value& value);

// The member `name` of an object value; none when absent or when `object`
// is no object.
const Value* member(const Value& object, std::string_view name);
const Value* member(const Struct& object, std::string_view name);

// Whether `value` is what `schema` describes. The keywords read are type
// (one name or a list), properties, required, additionalProperties (false
// refuses members not listed), items, enum, minimum, maximum, minLength,
// maxLength, minItems and maxItems; the rest ("description", "default",
// "title" ...) only inform. INVALID_ARGUMENT with the argument the path of the
// offending value ("arguments.version_ids[2]") and the reason in words.
Status check_against_schema(const Value& value, const Value& schema, const std::string& path);

// Readers of a checked object's members; none where the member is absent.
std::optional<std::string> text_member(const Struct& object, std::string_view name);
std::optional<double> number_member(const Struct& object, std::string_view name);
std::optional<bool> bool_member(const Struct& object, std::string_view name);
std::vector<std::string> texts_member(const Struct& object, std::string_view name);

}  // namespace palomir::helper
