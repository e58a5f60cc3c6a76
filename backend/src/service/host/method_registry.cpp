/*
 * Holds the methods the host can run, keyed by full name, each with its handler, kind and access.
 * Mistakes in a registration, such as a wrong message type, a missing access or a duplicate name,
 * fail a check when the method is added, so a call needs only find(). Names marked by
 * keep_registered() win over later registrations, and add_unavailable() supplies an entry that
 * answers with an error. The helpers for parsing and serializing turn failures into a bool or an
 * Error.
 */
#include "palomir/service/method_registry.hpp"

#include <google/protobuf/message.h>

#include <limits>
#include <memory>

#include "palomir/foundation/check.hpp"

namespace palomir::service {

// This is the key used for registration, and the string a caller passes to start(). For GetStorage
// it is the service's full name, package included, followed by "/GetStorage".
std::string full_name(const google::protobuf::MethodDescriptor& method) {
    return method.service()->full_name() + "/" + method.name();
}

Result<std::string> serialize_message(const google::protobuf::Message& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        return Error(ErrorCode::internal, "a message could not be serialized")
            .with_detail("message_type", message.GetDescriptor()->full_name())
            .with_detail("reason", "the message exceeds the protobuf size limit");
    }
    return bytes;
}

namespace detail {

Error invalid_request_error(const google::protobuf::Descriptor& request) {
    return Error(ErrorCode::invalid_argument,
                 "the request is not a valid " + request.full_name() + " message")
        .with_detail("argument", "request")
        .with_detail("reason", "invalid encoding");
}

// A size of 2147483647 bytes is still parsed. One byte more is refused, because the cast to int
// would make the length negative.
bool parse_request(std::string_view bytes, google::protobuf::Message& message) {
    // The runtime's array parser takes an int length.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Types are compared by descriptor address, which works because a descriptor pool holds one
// descriptor for each message type. A descriptor from another pool would fail even with the same
// name.
void MethodRegistry::check_signature(const google::protobuf::MethodDescriptor& descriptor,
                                     const google::protobuf::Descriptor& request,
                                     const google::protobuf::Descriptor& response,
                                     MethodKind kind) {
    PALOMIR_CHECK(descriptor.input_type() == &request,
                  "a method is registered with its request type");
    PALOMIR_CHECK(descriptor.output_type() == &response,
                  "a method is registered with its response type");
    PALOMIR_CHECK(!descriptor.client_streaming(),
                  "client-streaming methods are not part of the API");
    PALOMIR_CHECK(descriptor.server_streaming() == (kind == MethodKind::server_streaming),
                  "a method is registered with its streaming kind");
}

// Undeclared access must not pass: HostState::run() tests only for write access, so such a method
// would be treated as a read and allowed on a read-only host.
v1::MethodAccess MethodRegistry::access_of(const google::protobuf::MethodDescriptor& descriptor) {
    const v1::MethodAccess access = descriptor.options().GetExtension(v1::access);
    PALOMIR_CHECK(access == v1::METHOD_ACCESS_READ || access == v1::METHOD_ACCESS_WRITE,
                  "every method of the API declares its access");
    return access;
}

void MethodRegistry::add(const google::protobuf::MethodDescriptor& descriptor, Method method) {
    std::string name = full_name(descriptor);
    // Tested before the insert, so a kept name is skipped quietly and the new handler discarded. A
    // repeated name that isn't kept fails the check below.
    if (kept_.contains(name)) return;
    const bool inserted = methods_.emplace(std::move(name), std::move(method)).second;
    PALOMIR_CHECK(inserted, "a method is registered once");
}

// Marks the names present at this moment. Methods added afterwards aren't kept unless this is
// called again.
void MethodRegistry::keep_registered() {
    for (const auto& [name, method] : methods_) kept_.insert(name);
}

// A method added through add_unavailable() counts as registered here.
void MethodRegistry::check_complete(const google::protobuf::ServiceDescriptor& service) const {
    for (int index = 0; index < service.method_count(); ++index) {
        PALOMIR_CHECK(methods_.contains(full_name(*service.method(index))),
                      "every method of an implemented service is registered");
    }
}

const Method* MethodRegistry::find(std::string_view name) const {
    const auto found = methods_.find(name);
    return found == methods_.end() ? nullptr : &found->second;
}

// The signature check receives the descriptor's own types, so here it can only reject client
// streaming.
void MethodRegistry::add_unavailable(const google::protobuf::MethodDescriptor& descriptor) {
    const MethodKind kind =
        descriptor.server_streaming() ? MethodKind::server_streaming : MethodKind::unary;
    check_signature(descriptor, *descriptor.input_type(), *descriptor.output_type(), kind);
    // No C++ request type is known here, so requests are created from the generated prototype. The
    // factory owns it, which lets the handlers hold a plain pointer.
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(
            descriptor.input_type());
    PALOMIR_CHECK(prototype != nullptr, "every request type has a generated class");
    auto unavailable = [path = full_name(descriptor)]() {
        return Error(ErrorCode::internal, "the method is not available in this build")
            .with_detail("method", path);
    };
    Method method;
    method.kind = kind;
    if (kind == MethodKind::unary) {
        method.unary_handler = [prototype,
                                unavailable](std::string_view bytes) -> Result<std::string> {
            std::unique_ptr<google::protobuf::Message> request(prototype->New());
            // The request is parsed although the method can't run, so malformed bytes get the same
            // invalid_argument error as elsewhere.
            if (!parse_request(bytes, *request)) {
                return invalid_request_error(*prototype->GetDescriptor());
            }
            return unavailable();
        };
    } else {
        method.call_handler = [prototype, unavailable](std::string_view bytes, CallId) -> Status {
            std::unique_ptr<google::protobuf::Message> request(prototype->New());
            if (!parse_request(bytes, *request)) {
                return invalid_request_error(*prototype->GetDescriptor());
            }
            return unavailable();
        };
    }
    method.access = access_of(descriptor);
    add(descriptor, std::move(method));
}

}  // namespace detail
}  // namespace palomir::service
