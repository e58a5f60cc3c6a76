#pragma once

// Conversions between the API's protocol-buffer messages and JSON text, and the
// reading and writing of JSON-RPC 2.0 messages for the socket of an open
// catalog. Every operation is a free function without state of its own (the
// one shared object, the type resolver of the printer, is built once); any
// thread may call any of them at any time.
//
// Method paths are "palomir.v1.<Service>/<Method>". None of the writers adds a
// line feed or a space.

#include <google/protobuf/util/json_util.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace google::protobuf {
class Descriptor;
class Message;
class MethodDescriptor;
}  // namespace google::protobuf

namespace palomir::wire {

// One JSON-RPC message as read from a line. Each member is the JSON text of the
// member as the printer writes it again (method: the plain string), absent when
// the object has no such member; an "id" of null is present as "null".
struct JsonRpcMessage {
    std::optional<std::string> id;
    std::optional<std::string> method;
    std::optional<std::string> params;
    std::optional<std::string> result;
    std::optional<std::string> error;
    // False when "id" is a whole number of magnitude 2^53 or more. JSON numbers
    // are read through a double, which holds every whole number below 2^53 but
    // not all of those above: 9007199254740993 reads, and is echoed, as
    // 9007199254740992, so two such ids could share one id text. 2^53 itself is
    // included because 2^53 + 1 rounds to it. Ids that are strings, null,
    // smaller numbers or fractions are exact.
    bool id_exact = true;
};

// The API's print settings: one line, fields without presence always printed,
// enumerations by name, lowerCamel names, 64-bit integers quoted. Sidecar and
// preset files use the same settings with whitespace.
google::protobuf::util::JsonPrintOptions api_print_options(bool whitespace = false);

// --- Operations used by the socket endpoint.
Result<JsonRpcMessage> parse_message(std::string_view line);
Result<bool> method_streams(std::string_view path);
Result<std::string> request_from_json(std::string_view path, std::string_view params);
// INTERNAL when the bytes do not decode, or decode to a value without a JSON
// form (a time past the year 9999): an error of that one call.
Result<std::string> response_to_json(std::string_view path, std::string_view bytes);
std::string result_json(std::string_view id, std::string_view result);
std::string error_response_json(std::string_view id, const Error& error);
std::string error_response_json(std::string_view id, std::int64_t code, std::string_view message,
                                std::string_view data);
std::string notification_json(std::string_view method, std::string_view params);

// --- Operations used across the backend.
// Prints through a deterministic encoding, so map entries come out in key order
// and equal messages print as equal text.
Result<std::string> message_to_json(const google::protobuf::Message& message,
                                    const google::protobuf::util::JsonPrintOptions& options);
std::string to_json(const google::protobuf::Message& message);
// Text in an error or a string literal that is not UTF-8 has each stray byte
// replaced by U+FFFD; the printer would drop it without a trace.
std::string error_json(const Error& error);
std::string json_string(std::string_view text);
Result<std::string> json_to_bytes(const google::protobuf::Descriptor& type, std::string_view json,
                                  std::string_view word);
// The same reading into `message`, a message of a generated type, which is left
// partly filled on failure.
Status json_to_message(std::string_view json, google::protobuf::Message& message,
                       std::string_view word);
// What reading a file does with members its type does not define.
enum class UnknownMembers { skip, refuse };
// Reading a file that other programs may write into `message`: the text is
// measured first as a JSON-RPC line is (nesting depth, number of values),
// members the type does not define are skipped (or refused), enumerations
// match by exact name or by number. INVALID_ARGUMENT with the argument `word`
// and the reader's text, as valid UTF-8, as the reason; `message` is left
// partly filled on failure.
Status json_file_to_message(std::string_view json, google::protobuf::Message& message,
                            std::string_view word, UnknownMembers unknown = UnknownMembers::skip);
Result<std::string> bytes_to_json(const google::protobuf::Descriptor& type, std::string_view bytes,
                                  std::string_view path);
// Only the method's own path names it: "palomir.v1/CatalogService.OpenCatalog"
// would find the same full name, and is refused.
const google::protobuf::MethodDescriptor* method_by_path(std::string_view path);
Error no_such_method(std::string_view path);

// --- The client's half of the protocol (no caller inside the backend).
std::string request_json(std::string_view id, std::string_view method, std::string_view params);
Result<std::string> request_to_json(std::string_view path, std::string_view bytes);
Result<std::string> response_from_json(std::string_view path, std::string_view result);
// The error that a response's "error" object carries. It comes wrapped: a
// Result<Error> could not tell the error read from a failure to read it.
struct PeerError {
    Error error;
};
Result<PeerError> error_from_json(std::string_view text);
std::optional<bool> method_writes(std::string_view path);

}  // namespace palomir::wire
