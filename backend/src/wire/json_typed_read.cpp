// Reading JSON straight into a message of a generated type.

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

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

}  // namespace palomir::wire
