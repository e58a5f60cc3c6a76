// The helper's own JSON reader: what it takes and what it refuses, the
// bounds it holds a line to, the JSON-RPC envelope it reads, and its printing
// of what it read.

#include "palomir/helper/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palomir::helper {
namespace {

// Exercises read_json, read_envelope and read_object on literal texts, and value_json on what
// read_json returned. The three readers return a Result, so a test first settles whether reading
// succeeded and then looks at the value or at the error's message. Plain values are compared in
// printed form, while envelopes and objects are compared by the raw text they keep of their parts.
// The second argument of read_json and read_object names what is being read, for use in messages.
TEST(JsonReader, ReadsJsonAndPrintsItAgain) {
    struct Case {
        std::string text;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {R"( {"b":[1,2.5,-3e2,true,false,null],"a":"x"} )",
         R"({"a":"x","b":[1,2.5,-300,true,false,null]})"},
        {R"("\u00e9\ud83d\ude00\n\"\\\/")", "\"\u00e9\U0001F600\\n\\\"\\\\/\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"0", "0"},
        {"-0.5", "-0.5"},
        {"1E3", "1000"},
        // A name given twice keeps its last value.
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {"\"\xcd\x96\xf0\x9f\x98\x80\"", "\"\xcd\x96\xf0\x9f\x98\x80\""},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.text);
        const Result<Value> read = read_json(check.text, "text");
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_EQ(value_json(*read), check.printed);
    }
}

TEST(JsonReader, RefusesWhatIsNotJsonAndSaysWhereAndWhy) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Near neighbours of valid JSON, each with the reason it has to give. The deepest row nests 65
    // arrays, one more than the default limit takes.
    const std::vector<Case> cases = {
        {"", "the text ends where a value is expected"},
        {"garbage", "a value is not JSON"},
        {"[1,]", "a value is not JSON"},
        {"{\"a\" 1}", "a colon is expected"},
        {"{a:1}", "a member's name is expected"},
        {"[1 2]", "a comma or a closing bracket is expected"},
        {"\"open", "a string does not end"},
        {"\"tab\there\"", "a string holds a control character"},
        {R"("\x")", "a string holds an escape JSON does not have"},
        {R"("\ud83d")", "a surrogate has no pair"},
        {R"("\ude00")", "a surrogate has no pair"},
        {R"("\u12zz")", "an escape holds a character that is no hexadecimal digit"},
        {R"("\u12")", "an escape is cut short"},
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
        // overlong form, a surrogate, past U+10FFFF; in a name too.
        {"\"a\x96\"", "a string is not UTF-8"},
        {"\"\xcd\"", "a string is not UTF-8"},
        {"\"\xc0\xaf\"", "a string is not UTF-8"},
        {"\"\xed\xa0\x80\"", "a string is not UTF-8"},
        {"\"\xf4\x90\x80\x80\"", "a string is not UTF-8"},
        {"{\"p\x96"
         "d\":1}",
         "a string is not UTF-8"},
        {"01", "a number has a leading zero"},
        {"1.", "a number's fraction has no digits"},
        {"1e", "a number's exponent has no digits"},
        {"1e999", "a number is beyond what a double holds"},
        {"NaN", "a value is not JSON"},
        {"1 2", "text follows the value"},
        {std::string(65, '[') + std::string(65, ']'),
         "objects and arrays nest deeper than the reader takes"},
    };
    for (const Case& check : cases) {
        // Shortened because the nesting row alone is 130 characters long.
        SCOPED_TRACE(check.text.substr(0, 40));
        const Result<Value> read = read_json(check.text, "line");
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.error().message().find(check.reason), std::string::npos)
            << read.error().message();
        // The word "line" is the name handed to read_json above, so the message tells both what
        // was being read and, by the reason, what is wrong with it.
        EXPECT_NE(read.error().message().find("the line is not JSON"), std::string::npos);
    }
    // 64 levels are taken; the count of values is bounded too.
    EXPECT_TRUE(read_json(std::string(64, '[') + std::string(64, ']'), "line").ok());
    // The array itself counts as a value: [1,2,3,4] makes five, over the limit of four, while
    // [1,2,3] makes exactly four and is taken.
    EXPECT_FALSE(read_json("[1,2,3,4]", "line", JsonLimits{.depth = 64, .values = 4}).ok());
    EXPECT_TRUE(read_json("[1,2,3]", "line", JsonLimits{.depth = 64, .values = 4}).ok());
}

TEST(JsonReader, ReadsTheJsonRpcEnvelopeWithTheRawTextOfItsParts) {
    const std::string line =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"x", "arguments":{}}})";
    const Result<Envelope> read = read_envelope(line);
    ASSERT_TRUE(read.ok());
    // The id is kept as JSON text, so a number has no quotes here and a string id keeps its own,
    // as "a\"b" does below.
    EXPECT_EQ(read->id, "7");
    EXPECT_EQ(read->method, "tools/call");
    // The space after the comma survives, which shows that this is a slice of the line and not a
    // value printed again.
    EXPECT_EQ(read->params_text, R"({"name":"x", "arguments":{}})");

    struct Case {
        std::string line;
        std::optional<std::string> id;
        bool exact;
    };
    // An id is exact when it is a string, null, or a whole number a double can hold, so 7.0 counts
    // and is written as 7. 9007199254740993 is 2^53 + 1, which a double cannot hold: it is read as
    // 9007199254740992 and marked inexact.
    const std::vector<Case> ids = {
        {R"({"jsonrpc":"2.0","id":"a\"b","method":"m"})", R"("a\"b")", true},
        {R"({"jsonrpc":"2.0","id":null,"method":"m"})", "null", true},
        {R"({"jsonrpc":"2.0","id":7.0,"method":"m"})", "7", true},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "1.5", false},
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"m"})", "9007199254740992", false},
        {R"({"jsonrpc":"2.0","method":"m"})", std::nullopt, true},
    };
    for (const Case& check : ids) {
        SCOPED_TRACE(check.line);
        const Result<Envelope> envelope = read_envelope(check.line);
        ASSERT_TRUE(envelope.ok());
        // An absent id is an empty optional, while an id of null is the text "null". Only the
        // first makes the message a notification.
        EXPECT_EQ(envelope->id, check.id);
        EXPECT_EQ(envelope->id_exact, check.exact);
    }

    // The version has to be the string "2.0"; the number 2.0 is refused like a missing member.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"[]", "a message is a JSON object"},
        {R"({"id":1,"method":"m"})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"jsonrpc":2.0,"id":1})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"jsonrpc":"2.0","id":true})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", "a method is a string"},
        {R"({"jsonrpc":"2.0",)", "not JSON"},
    };
    for (const auto& [text, reason] : refused) {
        SCOPED_TRACE(text);
        const Result<Envelope> envelope = read_envelope(text);
        ASSERT_FALSE(envelope.ok());
        // Joined into one string, so the reason has to follow the fixed opening directly.
        EXPECT_NE(envelope.error().message().find("the JSON-RPC message is not valid: " + reason),
                  std::string::npos)
            << envelope.error().message();
    }
}

TEST(JsonReader, KeepsTheRawTextOfAnObjectsMembers) {
    const Result<JsonObject> read =
        read_object(R"({"versions":[{"a": 1}], "nextCursor":"" ,"n":2})", "result");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->text_of("versions"), R"([{"a": 1}])");
    // An empty JSON string gives its two quotes, which tells it apart from a missing member, whose
    // text is empty.
    EXPECT_EQ(read->text_of("nextCursor"), R"("")");
    EXPECT_EQ(read->text_of("n"), "2");
    EXPECT_EQ(read->text_of("missing"), "");
    // Moved, it still points into its own text.
    const JsonObject moved = std::move(read).value();
    EXPECT_EQ(moved.text_of("n"), "2");
    // An array is valid JSON but has no members, so reading it as an object fails.
    EXPECT_FALSE(read_object("[1]", "result").ok());
}

}  // namespace
}  // namespace palomir::helper
