#pragma once

// Helpers for the schema conformance tests: descriptor look-ups in the generated
// pool, and the JSON settings that the API prints and reads with.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver_util.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/v1/method_options.pb.h"

namespace palomir::testing {

inline const google::protobuf::DescriptorPool& pool() {
    return *google::protobuf::DescriptorPool::generated_pool();
}

// A service of palomir.v1 by its short name ("CatalogService"); fails the test
// (returns null) when the pool lacks it.
inline const google::protobuf::ServiceDescriptor* service(std::string_view name) {
    return pool().FindServiceByName("palomir.v1." + std::string(name));
}

inline const google::protobuf::Descriptor* message(std::string_view name) {
    return pool().FindMessageTypeByName("palomir.v1." + std::string(name));
}

inline const google::protobuf::EnumDescriptor* enumeration(std::string_view name) {
    return pool().FindEnumTypeByName("palomir.v1." + std::string(name));
}

inline v1::MethodAccess access_of(const google::protobuf::MethodDescriptor& method) {
    return method.options().GetExtension(v1::access);
}

// The API's print settings: compact, fields without presence always printed,
// enumerations by name, lowerCamel names, 64-bit integers quoted. Sidecar and
// preset files use the same settings with whitespace.
inline google::protobuf::util::JsonPrintOptions api_print_options(bool whitespace = false) {
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = whitespace;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = false;
    return options;
}

// Prints through a deterministic binary encoding, so that map entries come out
// in key order on every run (the direct printer's map order varies).
inline std::string to_api_json(const google::protobuf::Message& message, bool whitespace = false) {
    static google::protobuf::util::TypeResolver* const resolver =
        google::protobuf::util::NewTypeResolverForDescriptorPool("type.googleapis.com", &pool());
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    std::string json;
    const auto status = google::protobuf::util::BinaryToJsonString(
        resolver, "type.googleapis.com/" + message.GetDescriptor()->full_name(), bytes, &json,
        api_print_options(whitespace));
    return status.ok() ? json : "<" + status.ToString() + ">";
}

// Reads JSON the strict way: members the type does not define are refused.
inline bool from_strict_json(std::string_view json, google::protobuf::Message* message) {
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    return google::protobuf::util::JsonStringToMessage(std::string(json), message, options).ok();
}

// The schema files of the source tree, as the pool names them ("palomir/v1/x.proto").
inline std::vector<std::string> schema_file_names() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(PALOMIR_SCHEMA_DIR) / "palomir/v1")) {
        if (entry.path().extension() == ".proto") {
            names.push_back("palomir/v1/" + entry.path().filename().string());
        }
    }
    return names;
}

// The names of a message's fields in declaration order.
inline std::vector<std::string> field_names(const google::protobuf::Descriptor& type) {
    std::vector<std::string> names;
    for (int i = 0; i < type.field_count(); ++i) names.push_back(type.field(i)->name());
    return names;
}

}  // namespace palomir::testing
