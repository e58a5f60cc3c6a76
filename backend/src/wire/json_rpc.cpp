// Reading JSON-RPC lines and writing responses and notifications.

#include "palomir/wire/json_rpc.hpp"

#include <fmt/format.h>

#include <cmath>

#include "json_rpc_detail.hpp"

namespace palomir::wire {
namespace {

using google::protobuf::Value;

// Every whole number below this magnitude is a double of its own; from here on
// neighbouring whole numbers share one (2^53 + 1 reads as 2^53).
constexpr double first_inexact_whole_number = 9007199254740992.0;

// True when the id read may differ from the id the peer wrote. 9007199254740993 arrives as
// 9007199254740992 and is flagged, 9007199254740991 is not, and neither is 1.5, because trunc
// changes it. String and null ids carry no such risk.
bool may_have_lost_precision(const Value& id) {
    if (id.kind_case() != Value::kNumberValue) {
        return false;
    }
    const double number = id.number_value();
    // The bound itself counts as doubtful, since the text may have held the number after it; hence
    // >= and not >.
    return std::trunc(number) == number && std::fabs(number) >= first_inexact_whole_number;
}

}  // namespace

Result<JsonRpcMessage> parse_message(std::string_view line) {
    Result<Value> read = detail::parse_json_value(line);
    if (!read) {
        return std::move(read).error();
    }
    if (read->kind_case() != Value::kStructValue) {
        return detail::invalid_message("message", "a message is a JSON object");
    }
    const auto& members = read->struct_value().fields();

    const auto jsonrpc = members.find("jsonrpc");
    if (jsonrpc == members.end() || jsonrpc->second.kind_case() != Value::kStringValue ||
        jsonrpc->second.string_value() != "2.0") {
        return detail::invalid_message("message", "a message has \"jsonrpc\": \"2.0\"");
    }

    JsonRpcMessage message;
    // An absent id leaves message.id as constructed, while an id that is null is printed and
    // stored as the text null, so the two stay distinguishable.
    if (const auto id = members.find("id"); id != members.end()) {
        const Value::KindCase kind = id->second.kind_case();
        if (kind != Value::kNullValue && kind != Value::kNumberValue &&
            kind != Value::kStringValue) {
            return detail::invalid_message("message", "an id is a string, a number, or null");
        }
        // The id is kept as JSON text, a string id with its quotes, so it can go back unchanged as
        // the `id` argument of the response writers.
        message.id = detail::print_value(id->second);
        message.id_exact = !may_have_lost_precision(id->second);
    }
    if (const auto method = members.find("method"); method != members.end()) {
        if (method->second.kind_case() != Value::kStringValue) {
            return detail::invalid_message("message", "a method is a string");
        }
        // Unlike the id, the method is stored as plain text without quotes; the writers below
        // quote it again through json_string.
        message.method = method->second.string_value();
    }
    // Keeps a member as JSON text of whatever kind it is, without checking its shape. An absent
    // member leaves the optional empty; one that is null gives the text null.
    const auto copy_member = [&members](const char* name, std::optional<std::string>& text) {
        if (const auto member = members.find(name); member != members.end()) {
            text = detail::print_value(member->second);
        }
    };
    copy_member("params", message.params);
    copy_member("result", message.result);
    copy_member("error", message.error);
    return message;
}

// `id` and `result` are inserted as they stand, so both must already be JSON text. Doubled braces
// are fmt's escape for one brace: id 7 and result [] give {"jsonrpc":"2.0","id":7,"result":[]}.
std::string result_json(std::string_view id, std::string_view result) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id, result);
}

// The numeric value of the ErrorCode becomes the code, and the whole error as JSON becomes the
// data.
std::string error_response_json(std::string_view id, const Error& error) {
    return error_response_json(id, static_cast<std::int64_t>(error.code()), error.message(),
                               error_json(error));
}

std::string error_response_json(std::string_view id, std::int64_t code, std::string_view message,
                                std::string_view data) {
    // Empty `data` means no data member at all; inserting it would leave "data": without a value,
    // which is not JSON.
    if (data.empty()) {
        return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}}}}})", id,
                           code, json_string(message));
    }
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{},"data":{}}}}})", id, code,
        json_string(message), data);
}

// `method` is plain text and gets quoted here, while `params` must already be JSON. The absence of
// an id is what marks a notification in JSON-RPC.
std::string notification_json(std::string_view method, std::string_view params) {
    return fmt::format(R"({{"jsonrpc":"2.0","method":{},"params":{}}})", json_string(method),
                       params);
}

std::string request_json(std::string_view id, std::string_view method, std::string_view params) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":{},"params":{}}})", id,
                       json_string(method), params);
}

}  // namespace palomir::wire
