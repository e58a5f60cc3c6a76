// Methods by path, and the conversions between a method's messages in bytes and
// in JSON.

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>

#include <limits>
#include <memory>

#include "json_rpc_detail.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::wire {
namespace {

// A fresh factory per conversion: it holds the message types it has built, and
// nothing of a conversion outlives it.
struct DynamicMessage {
    explicit DynamicMessage(const google::protobuf::Descriptor& type)
        : factory(google::protobuf::DescriptorPool::generated_pool()),
          message(factory.GetPrototype(&type)->New()) {}

    google::protobuf::DynamicMessageFactory factory;
    std::unique_ptr<google::protobuf::Message> message;
};

}  // namespace

const google::protobuf::MethodDescriptor* method_by_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return nullptr;
    }
    std::string full_name(path);
    full_name[slash] = '.';
    const google::protobuf::MethodDescriptor* method =
        google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(full_name);
    // A full name also resolves when the slash sits at another dot
    // ("palomir.v1/CatalogService.OpenCatalog"); only the one spelling of a
    // method's path names it, so that a check of the path text cannot be
    // bypassed by a second spelling.
    if (method == nullptr || method->service()->full_name() != path.substr(0, slash)) {
        return nullptr;
    }
    return method;
}

Error no_such_method(std::string_view path) {
    return Error(ErrorCode::not_found, "the API has no such method")
        .with_detail("entity", "method")
        .with_detail("method", std::string(path));
}

Result<bool> method_streams(std::string_view path) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return no_such_method(path);
    }
    return method->server_streaming();
}

Result<std::string> json_to_bytes(const google::protobuf::Descriptor& type, std::string_view json,
                                  std::string_view word) {
    DynamicMessage read(type);
    const auto status = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(json.data(), json.size()), read.message.get(),
        detail::strict_read_options());
    if (!status.ok()) {
        return invalid_argument(
            std::string(word), detail::library_text(status),
            fmt::format("the {} are not a valid {} message", word, type.full_name()));
    }
    std::string bytes;
    const bool serialized = read.message->SerializeToString(&bytes);
    PALOMIR_CHECK(serialized, "a message read from a line of JSON serializes");
    return bytes;
}

Result<std::string> bytes_to_json(const google::protobuf::Descriptor& type, std::string_view bytes,
                                  std::string_view path) {
    DynamicMessage read(type);
    const bool fits = bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (!fits || !read.message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return Error(ErrorCode::internal, "a message of the API could not be read")
            .with_detail("method", std::string(path))
            .with_detail("reason", fmt::format("not a valid {} message", type.full_name()));
    }
    // Decoding accepts values the printer refuses, such as a Timestamp past the
    // year 9999 from a damaged catalog; that is an error of this one message,
    // not a reason to end the process.
    return message_to_json(*read.message, api_print_options());
}

Result<std::string> request_from_json(std::string_view path, std::string_view params) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return no_such_method(path);
    }
    return json_to_bytes(*method->input_type(), params, "params");
}

Result<std::string> response_to_json(std::string_view path, std::string_view bytes) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return no_such_method(path);
    }
    return bytes_to_json(*method->output_type(), bytes, path);
}

Result<std::string> request_to_json(std::string_view path, std::string_view bytes) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return no_such_method(path);
    }
    return bytes_to_json(*method->input_type(), bytes, path);
}

Result<std::string> response_from_json(std::string_view path, std::string_view result) {
    const google::protobuf::MethodDescriptor* method = method_by_path(path);
    if (method == nullptr) {
        return no_such_method(path);
    }
    return json_to_bytes(*method->output_type(), result, "result");
}

}  // namespace palomir::wire
