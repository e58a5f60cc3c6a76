/*
 * Pins how errors are built, named and turned into text, and how Result and Status carry them. An
 * Error gathers details under unique keys through chained with_detail calls, and describe_error
 * joins the code name, the message and those details into one line that the tests compare exactly.
 * Contract failures end the process, so they are checked with death tests.
 */
#include "palomir/foundation/error.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace palomir {
namespace {

TEST(Error, BuildingWithUnspecifiedCodeIsAContractFailure) {
    EXPECT_DEATH(Error(ErrorCode::unspecified, "x"),
                 "assertion failed: code != ErrorCode::unspecified: an Error must carry a "
                 "specific error code, not unspecified");
}

TEST(Error, WithDetailReplacesTheValueOfAKeyAlreadyPresent) {
    Error error(ErrorCode::internal, "m");
    error.with_detail("reason", "a").with_detail("reason", "b");
    ASSERT_EQ(error.details().size(), 1u);
    EXPECT_EQ(error.details().at("reason"), DetailValue("b"));

    // A replacement may change the type as well: the text "b" gives way to an integer under the
    // same key.
    error.with_detail("reason", std::int64_t{7});
    EXPECT_EQ(error.details().at("reason"), DetailValue(std::int64_t{7}));
}

TEST(Error, ChainedWithDetailOnATemporaryBuildsTheWholeError) {
    const Error error = Error(ErrorCode::not_found, "the catalog has no such job")
                            .with_detail("entity", "job")
                            .with_detail("id", "12");
    EXPECT_EQ(error.code(), ErrorCode::not_found);
    EXPECT_EQ(error.message(), "the catalog has no such job");
    EXPECT_EQ(error.details().size(), 2u);
}

TEST(ErrorCodeName, IsTheWireNameWithoutPrefix) {
    EXPECT_EQ(error_code_name(ErrorCode::invalid_argument), "INVALID_ARGUMENT");
    EXPECT_EQ(error_code_name(ErrorCode::read_only_host), "READ_ONLY_HOST");
    EXPECT_EQ(error_code_name(ErrorCode::too_many_calls), "TOO_MANY_CALLS");
    EXPECT_EQ(error_code_name(ErrorCode::file_write_failed), "FILE_WRITE_FAILED");
}

TEST(ErrorCodeName, IsEmptyOutsideTheTable) {
    // An unknown code yields an empty name instead of a failure, which is why describe_error gives
    // ": m" for code 703 further down.
    for (const int value : {6, 99, 703, -1}) {
        EXPECT_EQ(error_code_name(static_cast<ErrorCode>(value)), "") << value;
    }
}

TEST(DescribeError, WithoutDetailsIsNameColonMessage) {
    EXPECT_EQ(describe_error(Error(ErrorCode::cancelled, "the call was cancelled")),
              "CANCELLED: the call was cancelled");
}

TEST(DescribeError, ListsDetailsInByteOrderOfTheirKeys) {
    const Error error = Error(ErrorCode::internal, "m")
                            .with_detail("zeta", true)
                            .with_detail("alpha", std::int64_t{-3})
                            .with_detail("Upper", 0.1)
                            .with_detail("mid", false);
    // Byte order puts upper case before lower case, so "Upper" comes first although it was added
    // third.
    EXPECT_EQ(describe_error(error), "INTERNAL: m {Upper=0.1, alpha=-3, mid=false, zeta=true}");
}

TEST(DescribeError, EscapesOnlyQuotesAndBackslashesInText) {
    const Error error = Error(ErrorCode::internal, "m").with_detail("path", "a\"b\\c\nd");
    // The line break passes through raw, so a description can span more than one line.
    EXPECT_EQ(describe_error(error), "INTERNAL: m {path=\"a\\\"b\\\\c\nd\"}");
}

TEST(DescribeError, WritesDoublesInTheirShortestRoundTripForm) {
    const double third = 1.0 / 3.0;
    const Error error = Error(ErrorCode::internal, "m").with_detail("v", third);
    const std::string text = describe_error(error);
    // Cuts out what lies between '=' and the closing brace: the count leaves out the text up to
    // and including '=' and the final '}'. This works because the error has a single detail.
    const std::string number = text.substr(text.find('=') + 1, text.size() - text.find('=') - 2);
    EXPECT_EQ(std::stod(number), third);
    // Sixteen digits are enough to read back the same double, so a seventeenth would break the
    // shortest form.
    EXPECT_EQ(number, "0.3333333333333333");
}

TEST(DescribeError, OfACodeOutsideTheTableStartsWithTheColon) {
    EXPECT_EQ(describe_error(Error(static_cast<ErrorCode>(703), "m")), ": m");
}

TEST(InvalidArgument, CarriesArgumentAndReason) {
    const Error error = invalid_argument("limit", "a page holds at least one job",
                                         "the request cannot be carried out");
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), "the request cannot be carried out");
    EXPECT_EQ(describe_error(error),
              "INVALID_ARGUMENT: the request cannot be carried out {argument=\"limit\", "
              "reason=\"a page holds at least one job\"}");
}

TEST(Result, HoldsAValueOrAnError) {
    Result<int> good = 5;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);

    Result<int> bad = Error(ErrorCode::not_found, "m");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), ErrorCode::not_found);
    // The Status taken from a failed Result is a failure too, so the outcome can be passed on
    // without the value.
    EXPECT_FALSE(bad.status().ok());
}

TEST(Result, ReadingTheValueOfAFailureIsAContractFailure) {
    Result<int> bad = Error(ErrorCode::not_found, "m");
    // value() ends the process on a failure, so callers test ok() first.
    EXPECT_DEATH((void)bad.value(), "the value of a Result is read only when it succeeded");
}

TEST(Status, DefaultIsSuccess) {
    const Status status;
    EXPECT_TRUE(status.ok());
    const Status failed = Error(ErrorCode::internal, "m");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "m");
}

}  // namespace
}  // namespace palomir
