// Errors decoded from the bytes the backend hands over.

#include "palomir/client/palomir_error.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "palomir/v1/error.pb.h"

namespace palomir::client {
namespace {

// The cast lets a test serialize a number the schema has no name for, such as 999. Passing no
// function leaves the details empty.
std::string errorBytes(int code, const std::string& message,
                       void (*addDetails)(palomir::v1::Error&) = nullptr) {
    palomir::v1::Error error;
    error.set_code(static_cast<palomir::v1::ErrorCode>(code));
    error.set_message(message);
    if (addDetails != nullptr) addDetails(error);
    return error.SerializeAsString();
}

// One entry for each kind of value a detail can hold; the negative count also shows that the sign
// survives decoding.
void allFourKinds(palomir::v1::Error& error) {
    auto& details = *error.mutable_details();
    details["entity"].set_string_value("photo");
    details["count"].set_integer_value(-7);
    details["ratio"].set_double_value(0.25);
    details["retry"].set_bool_value(true);
}

// Forms a pair with flagTrue: the same key holding 1 and true, which would be equal if either were
// converted to the other.
void integerOne(palomir::v1::Error& error) {
    (*error.mutable_details())["flag"].set_integer_value(1);
}
void flagTrue(palomir::v1::Error& error) {
    (*error.mutable_details())["flag"].set_bool_value(true);
}

// Empty bytes are a valid message and give code 0 with no text. Bytes that cannot be decoded do
// not throw or give a half-filled error; they become code 4 with a fixed message.
TEST(PalomirError, DecodesTheBackendsBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        PalomirError expected;
    };
    const Case cases[] = {
        {"empty bytes", "", PalomirError(0, "")},
        {"a named code", errorBytes(2, "the catalog has no such job"),
         PalomirError(2, "the catalog has no such job")},
        {"a code the schema does not name", errorBytes(999, "later"), PalomirError(999, "later")},
        {"all four kinds of details", errorBytes(3, "m", allFourKinds),
         PalomirError(3, "m",
                      {{"entity", std::string("photo")},
                       {"count", std::int64_t{-7}},
                       {"ratio", 0.25},
                       {"retry", true}})},
        {"bytes that do not decode",
         std::string("\x0a\x05"
                     "ab",
                     4),
         PalomirError(4, "the backend's error could not be read")},
        {"a truncated varint", std::string("\x08\xff", 2),
         PalomirError(4, "the backend's error could not be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PalomirError::fromBytes(c.bytes), c.expected);
    }
}

// Either a null pointer or a length of 0 is enough for the default error. The length of 12 beside
// the null pointer shows that the pointer is checked before anything is read.
TEST(PalomirError, NullBytesAreEmpty) {
    EXPECT_EQ(PalomirError::fromBytes(nullptr, 12), PalomirError());
    const std::string bytes = errorBytes(5, "x");
    EXPECT_EQ(PalomirError::fromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), 0),
              PalomirError());
}

// Details are compared by kind as well as value, since both errors use the key "flag" and differ
// only in holding an integer or a bool.
TEST(PalomirError, EqualityTakesCodeMessageAndEveryDetailKind) {
    const PalomirError integer = PalomirError::fromBytes(errorBytes(3, "m", integerOne));
    const PalomirError flag = PalomirError::fromBytes(errorBytes(3, "m", flagTrue));
    EXPECT_EQ(integer, PalomirError(3, "m", {{"flag", std::int64_t{1}}}));
    EXPECT_NE(integer, flag) << "the integer 1 is not the flag true";
    EXPECT_NE(PalomirError(3, "m", {{"a", std::string("x")}}),
              PalomirError(3, "m", {{"a", std::string("y")}}));
    EXPECT_NE(PalomirError(3, "m"), PalomirError(3, "n"));
    // Codes the schema does not name keep their own numbers and are not folded into one unknown
    // code.
    EXPECT_NE(PalomirError(999, "m"), PalomirError(998, "m"));
    EXPECT_EQ(PalomirError::fromBytes(errorBytes(999, "m")),
              PalomirError::fromBytes(errorBytes(999, "m")));
}

TEST(PalomirError, HostClosedIsCancelledWithItsMessage) {
    EXPECT_EQ(PalomirError::hostClosed(), PalomirError(3, "the host is closed"));
    EXPECT_EQ(PalomirError::fromBytes(errorBytes(3, "the host is closed")),
              PalomirError::hostClosed());
    // Both calls have to return a reference to the same object, not an equal copy.
    EXPECT_EQ(&PalomirError::hostClosed(), &PalomirError::hostClosed());
}

// A handler registered before the shared errors are first made runs after
// every static made later is destroyed, as a worker thread's last load does.
TEST(PalomirErrorDeathTest, TheSharedErrorsOutliveTheStaticsMadeAfterThem) {
    // A fresh process, so that the errors are first made after the handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers and the destructors of statics run in reverse order of registration, so this
    // handler, registered first, runs last. It reads both errors when a static made after it would
    // already be destroyed. Exit status 0 means that they were still intact and 1 that they were
    // not.
    EXPECT_EXIT(
        {
            std::atexit([] {
                const bool intact = PalomirError::cancelled().message == "the task was cancelled" &&
                                    PalomirError::hostClosed().message == "the host is closed";
                // Ends the process at once with its own status, which replaces the 2 given to
                // std::exit. A status of 2 would thus mean that the handler did not get this far.
                std::_Exit(intact ? 0 : 1);
            });
            (void)PalomirError::cancelled();
            (void)PalomirError::hostClosed();
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace palomir::client
