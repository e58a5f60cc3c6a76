#pragma once

// Helpers for the schema conformance tests: descriptor look-ups in the generated
// pool, the checks of a file's declarations and of a service's method table, the
// JSON settings that the API prints and reads with, and the data and golden files
// that the tests read.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/util/type_resolver_util.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/v1/method_options.pb.h"
#include "temp_dir.hpp"

namespace palomir::testing {

inline const google::protobuf::DescriptorPool& pool() {
    return *google::protobuf::DescriptorPool::generated_pool();
}

// A service of palomir.v1 by its short name ("CatalogService"); fails the test
// (returns null) when the pool lacks it.
inline const google::protobuf::ServiceDescriptor* service(std::string_view name) {
    return pool().FindServiceByName("palomir.v1." + std::string(name));
}

// A schema file by its short name ("render_service" for palomir/v1/render_service.proto).
inline const google::protobuf::FileDescriptor* schema_file(std::string_view name) {
    return pool().FindFileByName("palomir/v1/" + std::string(name) + ".proto");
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
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(PALOMIR_SCHEMA_DIR) / "palomir/v1")) {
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

// The names of a oneof's members in declaration order.
inline std::vector<std::string> member_names(const google::protobuf::OneofDescriptor& oneof) {
    std::vector<std::string> names;
    for (int i = 0; i < oneof.field_count(); ++i) names.push_back(oneof.field(i)->name());
    return names;
}

// The names of the files that a schema file imports, in order.
inline std::vector<std::string> import_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.dependency_count(); ++i) names.push_back(file.dependency(i)->name());
    return names;
}

// The names of a file's top-level messages, in declaration order.
inline std::vector<std::string> message_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.message_type_count(); ++i) {
        names.push_back(file.message_type(i)->name());
    }
    return names;
}

// The names of a file's top-level enumerations, in declaration order.
inline std::vector<std::string> enumeration_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.enum_type_count(); ++i) names.push_back(file.enum_type(i)->name());
    return names;
}

// Every top-level message of the file is flat: no oneof, nested type or
// enumeration, no proto3 `optional`, map or deprecated field, and its fields
// numbered 1, 2, 3 ... in declaration order.
inline void expect_flat_messages(const google::protobuf::FileDescriptor& file) {
    for (int m = 0; m < file.message_type_count(); ++m) {
        const auto& type = *file.message_type(m);
        EXPECT_EQ(type.oneof_decl_count(), 0) << type.name();
        EXPECT_EQ(type.nested_type_count(), 0) << type.name();
        EXPECT_EQ(type.enum_type_count(), 0) << type.name();
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            EXPECT_FALSE(field.has_optional_keyword()) << field.full_name();
            EXPECT_FALSE(field.is_map()) << field.full_name();
            EXPECT_FALSE(field.options().deprecated()) << field.full_name();
            EXPECT_EQ(field.number(), f + 1) << field.full_name();
        }
    }
}

// One row of a service's method table: a method's name and the access it declares.
struct MethodRow {
    const char* name;
    v1::MethodAccess access;
};

// The service declares exactly these methods, in this order, each with its access.
// A count that differs is a fatal failure of this call (ASSERT_NO_FATAL_FAILURE
// stops the caller too).
inline void expect_methods(const google::protobuf::ServiceDescriptor& service,
                           std::span<const MethodRow> expected) {
    ASSERT_EQ(service.method_count(), static_cast<int>(expected.size())) << service.full_name();
    for (int i = 0; i < service.method_count(); ++i) {
        const auto& method = *service.method(i);
        EXPECT_EQ(method.name(), expected[i].name) << "method " << i;
        EXPECT_EQ(access_of(method), expected[i].access) << method.full_name();
    }
}

// Two JSON texts hold the same members with the same values; member order aside,
// since readers of the API's JSON do not depend on it.
inline ::testing::AssertionResult same_json(const std::string& actual,
                                            const std::string& expected) {
    google::protobuf::Value actual_value;
    google::protobuf::Value expected_value;
    if (from_strict_json(actual, &actual_value) && from_strict_json(expected, &expected_value) &&
        google::protobuf::util::MessageDifferencer::Equals(actual_value, expected_value)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\n  actual:   " << actual << "\n  expected: " << expected;
}

// A message made by `build` and the exact API JSON it prints.
struct JsonCase {
    const char* name;
    std::function<std::unique_ptr<google::protobuf::Message>()> build;
    const char* json;
};

// Each case prints its JSON; with `read_back`, that JSON also reads strictly back
// into the same bytes, so that presence counts too.
inline void expect_api_json(std::span<const JsonCase> cases, bool read_back = false) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = c.build();
        EXPECT_EQ(to_api_json(*original), c.json);
        if (!read_back) continue;

        std::unique_ptr<google::protobuf::Message> read(original->New());
        ASSERT_TRUE(from_strict_json(c.json, read.get()));
        EXPECT_EQ(read->SerializeAsString(), original->SerializeAsString());
    }
}

// Reads the data file `name` of the schema folder ("models.json") strictly into
// `message`; false when the file is missing or empty or does not fit the type.
inline bool read_data_file(std::string_view name, google::protobuf::Message* message) {
    const std::string json =
        read_text_file(std::filesystem::path(PALOMIR_SCHEMA_DIR) / "data" / name);
    return !json.empty() && from_strict_json(json, message);
}

// A data file of the schema folder as a message of type T; a file that cannot be
// read fails the test, not fatally.
template <typename T>
T data_table(std::string_view name) {
    T message;
    EXPECT_TRUE(read_data_file(name, &message)) << name;
    return message;
}

// The path of a golden file of these tests ("preset.json").
inline std::filesystem::path golden_path(std::string_view name) {
    return std::filesystem::path(PALOMIR_SCHEMA_DIR).parent_path() / "tests/schema/golden" / name;
}

}  // namespace palomir::testing
