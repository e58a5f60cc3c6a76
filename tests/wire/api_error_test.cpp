/*
 * Pins the conversion between Error and its protobuf form in both directions. error_message builds
 * the message, serialize_error its bytes, and error_from_message turns a message back into an
 * Error. Texts that are not UTF-8, details without a value and codes that name no error are the
 * edge cases.
 */
#include "palomir/wire/api_error.hpp"

#include <gtest/gtest.h>

#include "palomir/v1/error.pb.h"

namespace palomir::wire {
namespace {

TEST(ErrorMessage, SetsTheKindOfEachDetailFromItsAlternative) {
    const Error error = Error(ErrorCode::too_many_calls, "the connection is full")
                            .with_detail("method", "palomir.v1.JobService/ListJobs")
                            .with_detail("limit", std::int64_t{64})
                            .with_detail("minimum", -0.5)
                            .with_detail("exists", true);
    const v1::Error message = error_message(error);
    EXPECT_EQ(message.code(), v1::ERROR_CODE_TOO_MANY_CALLS);
    EXPECT_EQ(message.message(), "the connection is full");
    ASSERT_EQ(message.details_size(), 4);
    EXPECT_EQ(message.details().at("method").string_value(), "palomir.v1.JobService/ListJobs");
    EXPECT_EQ(message.details().at("limit").integer_value(), 64);
    EXPECT_EQ(message.details().at("minimum").double_value(), -0.5);
    EXPECT_TRUE(message.details().at("exists").bool_value());
    EXPECT_EQ(message.details().at("exists").kind_case(), v1::ErrorDetailValue::kBoolValue);

    // The fields are checked one by one before the round trip, because a mistake made alike in
    // both directions would still give back an equal error.
    EXPECT_EQ(error_from_message(message), error);
}

TEST(SerializeError, ParsesBackAsTheSameError) {
    const Error error = invalid_argument("request", "invalid encoding", "an argument is not valid");
    v1::Error parsed;
    ASSERT_TRUE(parsed.ParseFromString(serialize_error(error)));
    EXPECT_EQ(error_from_message(parsed), error);
}

// Protobuf refuses to parse a string field that is not UTF-8, so the stray bytes must be replaced
// before the error is encoded.
TEST(SerializeError, MakesTextsThatAreNotUtf8ParseAgain) {
    // A method name with stray bytes, as a caller of the C interface may pass.
    const std::string method = "palomir.v1.\xff\xfeService/Get\xc3";
    const Error error = Error(ErrorCode::not_found, "the host has no method " + method)
                            .with_detail("entity", "method")
                            .with_detail("id", method);
    v1::Error parsed;
    ASSERT_TRUE(parsed.ParseFromString(serialize_error(error)));
    // Three bytes are replaced, each by U+FFFD (ef bf bd): ff, fe, and the c3 that begins a
    // two-byte character the text ends before.
    const std::string mended = "palomir.v1.\xef\xbf\xbd\xef\xbf\xbdService/Get\xef\xbf\xbd";
    EXPECT_EQ(parsed.message(), "the host has no method " + mended);
    EXPECT_EQ(parsed.details().at("id").string_value(), mended);
    EXPECT_EQ(parsed.details().at("entity").string_value(), "method");
}

// The cast makes a code that v1::ErrorCode does not define; error_message aborts on it instead of
// returning a message.
TEST(ErrorMessage, OfACodeOutsideTheWireEnumerationIsAContractFailure) {
    EXPECT_DEATH((void)error_message(Error(static_cast<ErrorCode>(703), "m")),
                 "v1::ErrorCode_IsValid\\(code\\): backend error codes are palomir.v1.ErrorCode "
                 "values");
}

// Indexing the map with "empty" adds an entry whose kind is unset, so two entries go in and one
// detail comes out.
TEST(ErrorFromMessage, SkipsDetailsThatSetNoKind) {
    v1::Error message;
    message.set_code(v1::ERROR_CODE_NOT_FOUND);
    message.set_message("m");
    (*message.mutable_details())["empty"];
    (*message.mutable_details())["id"].set_string_value("7");
    const Error error = error_from_message(message);
    EXPECT_EQ(error.details().size(), 1u);
    EXPECT_EQ(error.details().at("id"), DetailValue("7"));
}

// A bad code from a peer does not abort, unlike one of our own. For 9999 the result is
// decode_failed, with 9999 kept under "value" and the peer's text under "reason".
TEST(ErrorFromMessage, RefusesAPeerErrorWithoutAValidCode) {
    for (const int code : {0, 6, 9999}) {
        v1::Error message;
        message.set_code(static_cast<v1::ErrorCode>(code));
        message.set_message("peer text");
        const Error error = error_from_message(message);
        EXPECT_EQ(error.code(), ErrorCode::decode_failed) << code;
        EXPECT_EQ(error.details().at("value"), DetailValue(std::int64_t{code}));
        EXPECT_EQ(error.details().at("reason"), DetailValue("peer text"));
    }
}

}  // namespace
}  // namespace palomir::wire
