#pragma once

// The schema's descriptors of the services and methods the host registers;
// a missing one is a build that does not match its schema.

#include <google/protobuf/descriptor.h>

#include <string>
#include <string_view>

#include "palomir/foundation/check.hpp"

namespace palomir::service::detail {

inline const google::protobuf::ServiceDescriptor& find_service(
    const google::protobuf::FileDescriptor& file, std::string_view name) {
    const google::protobuf::ServiceDescriptor* service = file.FindServiceByName(std::string(name));
    PALOMIR_CHECK(service != nullptr, "every implemented service is defined in its proto file");
    return *service;
}

inline const google::protobuf::MethodDescriptor& find_method(
    const google::protobuf::ServiceDescriptor& service, std::string_view name) {
    const google::protobuf::MethodDescriptor* method = service.FindMethodByName(std::string(name));
    PALOMIR_CHECK(method != nullptr, "every implemented method is defined in its service");
    return *method;
}

}  // namespace palomir::service::detail
