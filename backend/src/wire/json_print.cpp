// Printing messages as JSON, and the errors of reading and printing it.

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>

#include "json_rpc_detail.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/wire/api_error.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {
namespace {

constexpr std::string_view type_url_prefix = "type.googleapis.com";

// Built on first use under the thread-safe initialisation of a local static and
// only read afterwards; it lives as long as the process, so it is never freed.
google::protobuf::util::TypeResolver& type_resolver() {
    static google::protobuf::util::TypeResolver* const resolver =
        google::protobuf::util::NewTypeResolverForDescriptorPool(
            std::string(type_url_prefix), google::protobuf::DescriptorPool::generated_pool());
    return *resolver;
}

}  // namespace

google::protobuf::util::JsonPrintOptions api_print_options(bool whitespace) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = whitespace;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = false;
    // This library always quotes 64-bit integers and has no allowance for
    // legacy forms to switch on.
    return options;
}

Result<std::string> message_to_json(const google::protobuf::Message& message,
                                    const google::protobuf::util::JsonPrintOptions& options) {
    const std::string& type_name = message.GetDescriptor()->full_name();
    // The library treats encoding a message that lacks required fields as a
    // programming error of its own, so the check comes first.
    if (!message.IsInitialized()) {
        return detail::json_print_error(type_name, "the message is missing required fields");
    }
    // The printer follows the encoding, and a deterministic encoding writes map
    // entries in key order: equal messages print as equal text.
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        if (!message.SerializePartialToCodedStream(&coded)) {
            return detail::json_print_error(type_name,
                                            "the message is larger than its encoding can hold");
        }
    }
    std::string json;
    const auto status = google::protobuf::util::BinaryToJsonString(
        &type_resolver(), fmt::format("{}/{}", type_url_prefix, type_name), bytes, &json, options);
    if (!status.ok()) {
        return detail::json_print_error(type_name, detail::library_text(status));
    }
    return json;
}

std::string to_json(const google::protobuf::Message& message) {
    Result<std::string> json = message_to_json(message, api_print_options());
    PALOMIR_CHECK(json.ok(), detail::prints_as_json);
    return std::move(json).value();
}

std::string error_json(const Error& error) {
    // error_message has made every text UTF-8, as the printer needs.
    return to_json(error_message(error));
}

std::string json_string(std::string_view text) {
    google::protobuf::Value value;
    value.set_string_value(detail::valid_utf8(text));
    return detail::print_value(value);
}

namespace detail {

std::string print_value(const google::protobuf::Value& value) {
    // A JSON value has no fields without presence, so it prints the same under
    // the API print settings and without them; but the printer's filling in of
    // absent fields takes time quadratic in the members of an object.
    Result<std::string> json = message_to_json(value, google::protobuf::util::JsonPrintOptions());
    PALOMIR_CHECK(json.ok(), prints_as_json);
    return std::move(json).value();
}

std::string library_text(const google::protobuf::util::Status& status) {
    // The reader's texts quote the input around the fault, cut at any byte.
    return valid_utf8(std::string_view(status.message().data(), status.message().size()));
}

Error invalid_message(std::string argument, std::string reason) {
    std::string message = "the JSON-RPC message is not valid: " + reason;
    return invalid_argument(std::move(argument), std::move(reason), std::move(message));
}

Error json_print_error(std::string type_name, std::string reason) {
    return Error(ErrorCode::internal, "the message cannot be written as JSON")
        .with_detail("message", std::move(type_name))
        .with_detail("reason", std::move(reason));
}

}  // namespace detail
}  // namespace palomir::wire
