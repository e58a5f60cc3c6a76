#pragma once

// Pieces shared by the JSON-RPC reader and writers, the client's half of the
// protocol and the discovery file. Stateless; any thread.

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir::wire::detail {

inline constexpr std::string_view prints_as_json =
    "every message of the API and every JSON value prints as JSON";

// Reading a JSON-RPC line, the data of an error object and the discovery file:
// members the type does not define are refused, enumeration names match exactly.
google::protobuf::util::JsonParseOptions envelope_read_options();

// Reading request parameters and response results into their message types:
// the same refusals; an enumeration may also be given by its number.
google::protobuf::util::JsonParseOptions strict_read_options();

// The most values (scalars, arrays and objects, counted before the text is
// read) that a JSON text read as a generic value may hold: twice what the
// largest brush selection of one local adjustment needs (262144 points of
// four values each), the largest request of the API.
inline constexpr std::size_t k_most_json_values = 2097152;

// Refuses, before it is read, a text whose arrays and objects nest more than
// 32 deep or that holds more than k_most_json_values values (the errors of
// parse_json_value).
Status check_json_measure(std::string_view text);

// Any JSON text as a generic value. A text that is not JSON gives
// invalid_message("message", "not JSON: " + the library's text); one with more
// than k_most_json_values values gives invalid_message("message", "a message
// holds at most 2097152 values").
Result<google::protobuf::Value> parse_json_value(std::string_view text);

// Prints a value that was read from JSON, with the API print settings. Such a
// value always prints; a failure is a broken contract.
std::string print_value(const google::protobuf::Value& value);

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD. The printer silently drops such bytes (and logs each
// time), and the reader's errors quote the raw input around the fault.
std::string valid_utf8(std::string_view text);

// The error text of a failed conversion, as valid UTF-8.
std::string library_text(const google::protobuf::util::Status& status);

// INVALID_ARGUMENT "the JSON-RPC message is not valid: <reason>" with the
// details argument and reason.
Error invalid_message(std::string argument, std::string reason);

// INTERNAL "the message cannot be written as JSON" for a message of `type_name`.
Error json_print_error(std::string type_name, std::string reason);

}  // namespace palomir::wire::detail
