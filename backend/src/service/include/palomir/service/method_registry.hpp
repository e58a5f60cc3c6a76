#pragma once

// The host's table of the API's methods: for every method of the schema's
// services, how it is called, the byte-level handler that runs it and whether it
// reads or writes the catalog. Filled once while the host state is built, each
// registration checked against the method's descriptor, then only read on the
// host queue thread.
//
// The three adapters (add_unary, add_deferred_unary, add_server_streaming) wrap a
// handler written against typed request and response messages in a wrapper that
// decodes the request bytes and encodes the response.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"
#include "palomir/v1/method_options.pb.h"

namespace palomir::service {

// "palomir.v1.CatalogService/OpenCatalog": the service's full name, "/" and the
// method's name; the path callers pass and the registry's key.
std::string full_name(const google::protobuf::MethodDescriptor& method);

// The wire encoding of a message; INTERNAL "a message could not be serialized"
// past the protocol-buffer size limit.
Result<std::string> serialize_message(const google::protobuf::Message& message);

namespace detail {

enum class MethodKind : std::uint8_t {
    unary = 0,  // plain and deferred unary methods alike
    server_streaming = 1,
};

struct Method {
    MethodKind kind = MethodKind::unary;
    // Plain unary methods: from the request bytes to the response bytes.
    std::function<Result<std::string>(std::string_view)> unary_handler;
    // Deferred unary and streaming methods: success leaves the call open.
    std::function<Status(std::string_view, CallId)> call_handler;
    v1::MethodAccess access = v1::METHOD_ACCESS_UNSPECIFIED;
};

// INVALID_ARGUMENT "the request is not a valid <type> message" with argument
// "request" and reason "invalid encoding".
Error invalid_request_error(const google::protobuf::Descriptor& request);

// Parses `bytes` into `message`; refuses 2^31 bytes or more without parsing.
bool parse_request(std::string_view bytes, google::protobuf::Message& message);

template <typename Req>
Result<Req> decode_request(std::string_view bytes) {
    Req request;
    if (!parse_request(bytes, request)) return invalid_request_error(*Req::descriptor());
    return request;
}

class MethodRegistry {
  public:
    template <typename Req, typename Resp>
    using UnaryHandler = std::function<Result<Resp>(const Req&)>;
    template <typename Req>
    using CallHandler = std::function<Status(const Req&, CallId)>;

    // Ends the process unless the method takes Req, answers Resp, is not
    // client-streaming and streams exactly when `kind` says so.
    static void check_signature(const google::protobuf::MethodDescriptor& descriptor,
                                const google::protobuf::Descriptor& request,
                                const google::protobuf::Descriptor& response, MethodKind kind);

    // READ or WRITE; any other value ends the process.
    static v1::MethodAccess access_of(const google::protobuf::MethodDescriptor& descriptor);

    void add(const google::protobuf::MethodDescriptor& descriptor, Method method);

    // The methods registered so far stay as they are: a later registration
    // of one of them is passed over. A test's stand-in takes a method over
    // this way before the host registers its own.
    void keep_registered();

    // Ends the process unless every method of the service is registered.
    void check_complete(const google::protobuf::ServiceDescriptor& service) const;

    // Exact lookup by path; no case folding, no other separator.
    const Method* find(std::string_view full_name) const;

    template <typename Req, typename Resp>
    void add_unary(const google::protobuf::MethodDescriptor& descriptor,
                   UnaryHandler<Req, Resp> handler) {
        check_signature(descriptor, *Req::descriptor(), *Resp::descriptor(), MethodKind::unary);
        Method method;
        method.kind = MethodKind::unary;
        method.unary_handler =
            [handler = std::move(handler)](std::string_view bytes) -> Result<std::string> {
            Result<Req> request = decode_request<Req>(bytes);
            if (!request.ok()) return std::move(request).error();
            Result<Resp> response = handler(*request);
            if (!response.ok()) return std::move(response).error();
            return serialize_message(*response);
        };
        method.access = access_of(descriptor);
        add(descriptor, std::move(method));
    }

    template <typename Req, typename Resp>
    void add_deferred_unary(const google::protobuf::MethodDescriptor& descriptor,
                            CallHandler<Req> handler) {
        add_call<Req, Resp>(descriptor, std::move(handler), MethodKind::unary);
    }

    template <typename Req, typename Resp>
    void add_server_streaming(const google::protobuf::MethodDescriptor& descriptor,
                              CallHandler<Req> handler) {
        add_call<Req, Resp>(descriptor, std::move(handler), MethodKind::server_streaming);
    }

    // Registers a method whose service this build does not have yet: the
    // request is decoded as its type (so a malformed request gets the usual
    // error), then the call fails with INTERNAL "the method is not available in
    // this build" and the detail "method".
    void add_unavailable(const google::protobuf::MethodDescriptor& descriptor);

    std::size_t size() const { return methods_.size(); }

  private:
    template <typename Req, typename Resp>
    void add_call(const google::protobuf::MethodDescriptor& descriptor, CallHandler<Req> handler,
                  MethodKind kind) {
        check_signature(descriptor, *Req::descriptor(), *Resp::descriptor(), kind);
        Method method;
        method.kind = kind;
        method.call_handler = [handler = std::move(handler)](std::string_view bytes,
                                                             CallId call) -> Status {
            Result<Req> request = decode_request<Req>(bytes);
            if (!request.ok()) return std::move(request).error();
            return handler(*request, call);
        };
        method.access = access_of(descriptor);
        add(descriptor, std::move(method));
    }

    std::map<std::string, Method, std::less<>> methods_;
    std::set<std::string, std::less<>> kept_;
};

}  // namespace detail
}  // namespace palomir::service
