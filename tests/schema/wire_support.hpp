#pragma once

// Helpers for tests that look at the binary encoding of schema messages: bytes
// written as hexadecimal text ("0a 00"), packed floats, messages made by type
// name, open enumerations, and the file facts that every schema file shares.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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

// The bytes of floats as the wire packs them: four little-endian bytes each.
inline std::string float_bytes(std::initializer_list<float> values) {
    std::string bytes;
    for (const float value : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(bits >> shift));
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

// An enumeration field of a palomir.v1 message, the bytes that set it and the
// number they carry.
struct EnumNumberCase {
    const char* message;
    const char* field;
    const char* hex;
    int number;
};

// Enumerations are open: each case's bytes decode with the field holding the
// number, whether the enumeration names it or not, and encode back unchanged.
inline void expect_enum_numbers_kept(std::span<const EnumNumberCase> cases) {
    for (const auto& c : cases) {
        const auto message = new_message(c.message);
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(message->ParseFromString(from_hex(c.hex))) << c.message << "." << c.field;
        const auto* field = message->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(message->GetReflection()->GetEnumValue(*message, field), c.number)
            << c.message << "." << c.field;
        EXPECT_EQ(to_hex(message->SerializeAsString()), c.hex) << c.message << "." << c.field;
    }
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

}  // namespace palomir::testing
