// Feeds each input, as one line from a socket client, through the steps the
// socket endpoint takes: reading the message, refusing it or looking up its
// method, reading its params into the request type, and writing the replies.
// Beyond not crashing: every member handed out reads back as JSON, a request's
// bytes print as JSON that reads back into bytes that print the same, and JSON
// values print alike with and without the API print settings.

#include <fmt/format.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palomir/wire/json_rpc.hpp"

namespace {

using namespace palomir;

[[noreturn]] void fail(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

// A JSON value has no fields without presence: the API print settings, which
// fill such fields in, must print it as the plain settings do.
void check_value_prints_alike(std::string_view line) {
    google::protobuf::Value value;
    if (!google::protobuf::util::JsonStringToMessage(
             google::protobuf::StringPiece(line.data(), line.size()), &value)
             .ok()) {
        return;
    }
    const Result<std::string> api = wire::message_to_json(value, wire::api_print_options());
    const Result<std::string> plain =
        wire::message_to_json(value, google::protobuf::util::JsonPrintOptions());
    if (api.ok() != plain.ok() || (api.ok() && *api != *plain)) {
        fail("a JSON value prints differently under the API settings", line);
    }
}

// A "$/cancel" notification: its params name the call by its printed id.
void read_cancel(const std::string& params) {
    google::protobuf::Struct object;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    if (!google::protobuf::util::JsonStringToMessage(params, &object, options).ok()) return;
    const auto found = object.fields().find("id");
    if (found == object.fields().end()) return;
    (void)wire::message_to_json(found->second, wire::api_print_options());
}

void answer_request(const std::string& id, const std::string& method, const std::string& params) {
    const Result<bool> streams = wire::method_streams(method);
    if (!streams) {
        (void)wire::error_response_json(id, streams.error());
        return;
    }
    const Result<std::string> request = wire::request_from_json(method, params);
    if (!request) {
        (void)wire::error_response_json(id, request.error());
        return;
    }

    const Result<std::string> printed = wire::request_to_json(method, *request);
    if (!printed) fail("a request read from JSON does not print", describe_error(printed.error()));
    const Result<std::string> reread = wire::request_from_json(method, *printed);
    if (!reread) fail("a printed request does not read back", describe_error(reread.error()));
    const Result<std::string> reprinted = wire::request_to_json(method, *reread);
    if (!reprinted || *reprinted != *printed) {
        fail("a request prints differently once read back", *printed);
    }

    // The request's bytes stand in for the call's response: any bytes may
    // arrive there, and each outcome has its reply.
    const Result<std::string> response = wire::response_to_json(method, *request);
    if (!response) {
        (void)wire::error_response_json(id, response.error());
    } else if (*streams) {
        (void)wire::notification_json("palomir.stream.message",
                                      fmt::format(R"({{"id":{},"message":{}}})", id, *response));
    } else {
        (void)wire::result_json(id, *response);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    check_value_prints_alike(line);
    const Result<wire::JsonRpcMessage> parsed = wire::parse_message(line);
    if (!parsed) {
        (void)wire::error_response_json("null", -32700, parsed.error().message(), "");
        return 0;
    }
    const wire::JsonRpcMessage& message = *parsed;
    // Every text the reader hands out is JSON again, so a reply can carry it.
    for (const std::optional<std::string>* member :
         {&message.id, &message.params, &message.result, &message.error}) {
        if (*member &&
            !wire::parse_message(fmt::format(R"({{"jsonrpc":"2.0","id":0,"x":{}}})", **member))) {
            fail("a member does not read back as JSON", **member);
        }
    }
    if (message.error) (void)wire::error_from_json(*message.error);
    if (!message.method) {
        (void)wire::error_response_json(message.id.value_or("null"), -32600,
                                        "a request names its method", "");
        return 0;
    }
    if (!message.id) {
        if (*message.method == "$/cancel") read_cancel(message.params.value_or("{}"));
        return 0;
    }
    if (!message.id_exact) return 0;
    answer_request(*message.id, *message.method, message.params.value_or("{}"));
    return 0;
}
