#pragma once

// Helpers for tests that look at the binary encoding of schema messages: bytes
// written as hexadecimal text ("0a 00"), messages made by type name, and the
// file facts that every schema file shares.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schema_support.hpp"

namespace palomir::testing {

// "0a 00 12 01 61": lower-case hexadecimal bytes separated by single spaces.
inline std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

// The bytes that hexadecimal text names; spaces between bytes are skipped.
inline std::string from_hex(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ') continue;
        const int digit =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return bytes;
}

// A fresh, empty message of a palomir.v1 type, made from the generated pool.
inline std::unique_ptr<google::protobuf::Message> new_message(std::string_view name) {
    const auto* type = message(name);
    if (type == nullptr) {
        ADD_FAILURE() << "no message palomir.v1." << name;
        return nullptr;
    }
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// The member of a message's only oneof that is set, by field number; 0 when none is.
inline int oneof_case(const google::protobuf::Message& message) {
    const auto* oneof = message.GetDescriptor()->oneof_decl(0);
    const auto* field = message.GetReflection()->GetOneofFieldDescriptor(message, oneof);
    return field == nullptr ? 0 : field->number();
}

// No message, field, enumeration or value of the file carries an option (the
// compiler's map-entry mark aside), no field sets its own JSON name and none is
// a proto3 `optional`.
inline void expect_plain_declarations(const google::protobuf::Descriptor& type) {
    if (!type.options().map_entry()) {
        EXPECT_EQ(type.options().ByteSizeLong(), 0u) << type.full_name();
    }
    for (int i = 0; i < type.field_count(); ++i) {
        const auto& field = *type.field(i);
        EXPECT_EQ(field.options().ByteSizeLong(), 0u) << field.full_name();
        EXPECT_FALSE(field.has_json_name()) << field.full_name();
        EXPECT_FALSE(field.has_optional_keyword()) << field.full_name();
    }
    for (int i = 0; i < type.nested_type_count(); ++i) {
        EXPECT_TRUE(type.nested_type(i)->options().map_entry()) << type.nested_type(i)->full_name();
        expect_plain_declarations(*type.nested_type(i));
    }
    EXPECT_EQ(type.enum_type_count(), 0) << type.full_name();
    EXPECT_EQ(type.extension_count(), 0) << type.full_name();
}

inline void expect_plain_file(const google::protobuf::FileDescriptor& file) {
    for (int i = 0; i < file.message_type_count(); ++i) {
        expect_plain_declarations(*file.message_type(i));
    }
    for (int i = 0; i < file.enum_type_count(); ++i) {
        const auto& type = *file.enum_type(i);
        EXPECT_EQ(type.options().ByteSizeLong(), 0u) << type.full_name();
        for (int v = 0; v < type.value_count(); ++v) {
            EXPECT_EQ(type.value(v)->options().ByteSizeLong(), 0u) << type.value(v)->full_name();
        }
    }
    EXPECT_EQ(file.extension_count(), 0) << file.name();
}

// The names of the files that a schema file imports, in order.
inline std::vector<std::string> import_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.dependency_count(); ++i) names.push_back(file.dependency(i)->name());
    return names;
}

}  // namespace palomir::testing
