// Decoding keeps what it does not know and stops at a nesting of 100.

#include "palomir/client/wire.hpp"

#include <gtest/gtest.h>

#include <string>

#include "palomir/v1/system_service.pb.h"

namespace palomir::client {
namespace {

// `depth` groups of field 15 inside one another: unknown to every message of
// the schema, so they are kept as nested unknown fields.
std::string nestedGroups(int depth) {
    std::string bytes;
    for (int level = 0; level < depth; ++level) bytes += '\x7b';  // field 15, start group
    for (int level = 0; level < depth; ++level) bytes += '\x7c';  // field 15, end group
    return bytes;
}

TEST(Wire, UnknownFieldsAreKept) {
    palomir::v1::GetInfoResponse response;
    response.set_api_package("palomir.v1");
    // Field 40, a varint of 5, which this schema does not have.
    const std::string bytes = response.SerializeAsString() + std::string("\xc0\x02\x05", 3);
    const auto decoded = decodeMessage<palomir::v1::GetInfoResponse>(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->api_package(), "palomir.v1");
    EXPECT_EQ(decoded->GetReflection()->GetUnknownFields(*decoded).field_count(), 1);
    EXPECT_EQ(encodeMessage(*decoded), bytes);
}

TEST(Wire, NestingIsLimitedToOneHundred) {
    EXPECT_TRUE(decodeMessage<palomir::v1::GetInfoResponse>(nestedGroups(99)).has_value());
    EXPECT_FALSE(decodeMessage<palomir::v1::GetInfoResponse>(nestedGroups(101)).has_value());
}

TEST(Wire, ZeroBytesAreTheDefaultMessage) {
    const auto decoded = decodeMessage<palomir::v1::GetInfoResponse>("");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace palomir::client
