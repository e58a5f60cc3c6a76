// The client's half of the protocol: reading an error object of a response and
// the access of a method. Nothing in the backend calls these.

#include <google/protobuf/descriptor.h>

#include "json_rpc_detail.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/method_options.pb.h"
#include "palomir/wire/api_error.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {

Result<PeerError> error_from_json(std::string_view text) {
    using google::protobuf::Value;
    Result<Value> read = detail::parse_json_value(text);
    if (!read) {
        return std::move(read).error();
    }
    if (read->kind_case() != Value::kStructValue) {
        return detail::invalid_message("error", "an error is a JSON object");
    }
    const auto& members = read->struct_value().fields();

    std::string message;
    if (const auto found = members.find("message");
        found != members.end() && found->second.kind_case() == Value::kStringValue) {
        message = found->second.string_value();
    }

    const auto data = members.find("data");
    if (data == members.end()) {
        return PeerError{Error(ErrorCode::invalid_argument, std::move(message))};
    }
    const std::string data_json = detail::print_value(data->second);
    v1::Error wire_error;
    const auto status = google::protobuf::util::JsonStringToMessage(
        data_json, &wire_error, detail::envelope_read_options());
    if (!status.ok()) {
        return detail::invalid_message(
            "error", "the data of an error is a palomir.v1.Error: " + detail::library_text(status));
    }
    // A wire error without a valid code comes back as a decoding failure that
    // keeps the code and the peer's message.
    return PeerError{error_from_message(wire_error)};
}

std::optional<bool> method_writes(std::string_view path) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return std::nullopt;
    }
    return method->options().GetExtension(v1::access) == v1::METHOD_ACCESS_WRITE;
}

}  // namespace palomir::wire
