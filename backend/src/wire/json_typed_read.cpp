// Reading JSON straight into a message of a generated type.

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <string>
#include <variant>

#include "json_rpc_detail.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {

Status json_to_message(std::string_view json, google::protobuf::Message& message,
                       std::string_view word) {
    // The same parser and switches as json_to_bytes, without building a
    // dynamic type and passing the message through its encoding twice.
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(json.data(), json.size()), &message,
        detail::strict_read_options());
    if (!status.ok()) {
        return invalid_argument(std::string(word), detail::library_text(status),
                                fmt::format("the {} are not a valid {} message", word,
                                            message.GetDescriptor()->full_name()));
    }
    return {};
}

Status json_file_to_message(std::string_view json, google::protobuf::Message& message,
                            std::string_view word, UnknownMembers unknown) {
    const auto refused = [&](std::string reason) {
        return invalid_argument(std::string(word), std::move(reason),
                                fmt::format("the {} is not a valid {} message", word,
                                            message.GetDescriptor()->full_name()));
    };
    if (Status measured = detail::check_json_measure(json); !measured.ok()) {
        const auto reason = measured.error().details().find("reason");
        const auto* text = reason == measured.error().details().end()
                               ? nullptr
                               : std::get_if<std::string>(&reason->second);
        return refused(text != nullptr ? *text : std::string(measured.error().message()));
    }
    // A file written by a later or other program may carry members this
    // build does not know; unless the format says otherwise they are skipped.
    google::protobuf::util::JsonParseOptions options = detail::strict_read_options();
    options.ignore_unknown_fields = unknown == UnknownMembers::skip;
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(json.data(), json.size()), &message, options);
    if (!status.ok()) return refused(detail::library_text(status));
    return {};
}

}  // namespace palomir::wire
