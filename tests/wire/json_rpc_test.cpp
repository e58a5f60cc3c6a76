/*
 * Checks the JSON-RPC layer between text lines and the API's protobuf messages. parse_message
 * splits a line into its envelope members, the method functions look up a path, and the request
 * and response functions turn JSON into message bytes and back for the type that path names. The
 * writers build reply lines, and error_from_json reads the error of a reply. Refusals are compared
 * by code, message and details; where the reason comes from the protobuf library, the tests pin
 * just the part around it.
 */
#include "palomir/wire/json_rpc.hpp"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::wire {
namespace {

// A path is the full service name, a slash and the method name. subscribe serves where a test
// needs a streaming method.
constexpr std::string_view get_catalog_info = "palomir.v1.CatalogService/GetCatalogInfo";
constexpr std::string_view count_versions = "palomir.v1.CatalogService/CountVersions";
constexpr std::string_view subscribe = "palomir.v1.EventService/Subscribe";
constexpr std::string_view get_job = "palomir.v1.JobService/GetJob";

// Gives a marker text when the detail is missing or is not the variant's first alternative, the
// text. A comparison then fails with the key in its output, where at or std::get would throw.
std::string text_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    if (found == error.details().end() || found->second.index() != 0) {
        return "<no text detail " + key + ">";
    }
    return std::get<0>(found->second);
}

// EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so fit only
// functions returning void.
std::string encoded(const google::protobuf::Message& message) {
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    return bytes;
}

// --- parse_message

struct RefusedLine {
    std::string_view line;
    // Expected twice in the error: alone as the reason, and after a fixed prefix in the message.
    std::string_view reason;
};

// The rules run in a fixed order: object, then jsonrpc, then id, then method. A row with id true
// and method 5 is refused for its id, and the same row without jsonrpc is refused for that.
// Version 2.0 as a number is not the string "2.0", and a method of null is refused although a
// message may leave the method out.
TEST(ParseMessage, RefusesEnvelopesWithTheFirstFailingRule) {
    const RefusedLine cases[] = {
        {"[1,2]", "a message is a JSON object"},
        {"42", "a message is a JSON object"},
        {R"("text")", "a message is a JSON object"},
        {"null", "a message is a JSON object"},
        {R"({"jsonrpc":2.0,"id":1,"method":"m"})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"jsonrpc":"2.00","id":1,"method":"m"})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"id":1,"method":"m"})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"jsonrpc":null,"id":1})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"id":true,"method":5})", R"(a message has "jsonrpc": "2.0")"},
        {R"({"jsonrpc":"2.0","id":true,"method":"m"})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":false})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":{},"method":"m"})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":[7],"method":"m"})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":true,"method":5})", "an id is a string, a number, or null"},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", "a method is a string"},
        {R"({"jsonrpc":"2.0","method":null})", "a method is a string"},
        {R"({"jsonrpc":"2.0","method":["m"]})", "a method is a string"},
    };
    for (const RefusedLine& c : cases) {
        SCOPED_TRACE(c.line);
        const Result<JsonRpcMessage> parsed = parse_message(c.line);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(),
                  invalid_argument("message", std::string(c.reason),
                                   "the JSON-RPC message is not valid: " + std::string(c.reason)));
    }
}

// The number 1 inside `depth` arrays: nested_arrays(2) is [[1]].
std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + "1" +
           std::string(static_cast<std::size_t>(depth), ']');
}

// The same with objects: nested_objects(2) is {"a":{"a":1}}.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// The message object is itself the first level, so 31 levels inside it reach the limit of 32. The
// params are already compact, which is why they come back unchanged.
TEST(ParseMessage, ReadsMembersNestedUpTo31LevelsInsideTheMessage) {
    for (const std::string& params : {nested_arrays(31), nested_objects(31)}) {
        const Result<JsonRpcMessage> parsed =
            parse_message(R"({"jsonrpc":"2.0","method":"m","params":)" + params + "}");
        ASSERT_TRUE(parsed.ok()) << describe_error(parsed.error());
        EXPECT_EQ(parsed->params, params);
    }
}

// The params of 32 arrays fail because the message around them makes 33 levels. In the row with
// '"', a scan that took the double quote inside single quotes for the start of a string would skip
// the 40 arrays between the two and let the line through.
TEST(ParseMessage, RefusesLinesNestedDeeperThan32Levels) {
    // The reader takes up to 50 levels of arrays, the printer only 32: a value
    // read must print again, so deeper lines are refused before they are read.
    const std::string cases[] = {
        nested_arrays(33),
        R"({"jsonrpc":"2.0","method":"m","params":)" + nested_arrays(32) + "}",
        R"({"jsonrpc":"2.0","method":"m","params":)" + nested_arrays(45) + "}",
        R"({"jsonrpc":"2.0","method":"m","params":)" + nested_objects(40) + "}",
        R"({"jsonrpc":"2.0","method":"m","params":['"',)" + nested_arrays(40) + R"(,'"']})",
        nested_arrays(1000000),
    };
    for (const std::string& line : cases) {
        // Cuts the trace to 80 characters, since one line is two million characters long.
        SCOPED_TRACE(line.substr(0, 80));
        const Result<JsonRpcMessage> parsed = parse_message(line);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), invalid_argument("message",
                                                   "not JSON: arrays and objects nest more than "
                                                   "32 deep",
                                                   "the JSON-RPC message is not valid: not JSON: "
                                                   "arrays and objects nest more than 32 deep"));
    }
}

// The reason quotes the line, and it must be valid UTF-8 to be put into a JSON reply or a protobuf
// string. The byte ff has to be gone, with U+FFFD (ef bf bd) in its place.
TEST(ParseMessage, QuotesALineThatIsNotUtf8AsValidUtf8InItsRefusal) {
    const Result<JsonRpcMessage> parsed = parse_message("{\"id\":\"\xff\xfe\"}");
    ASSERT_FALSE(parsed.ok());
    const std::string reason = text_detail(parsed.error(), "reason");
    EXPECT_EQ(reason.find('\xff'), std::string::npos) << reason;
    EXPECT_NE(reason.find("\xef\xbf\xbd"), std::string::npos) << reason;
}

// Covers empty and cut-off text, text after the object, a key given twice, a number beyond the
// range of a double and a byte that is not UTF-8. The wording after "not JSON: " belongs to the
// library, so the test asks that there be some and does not pin it.
TEST(ParseMessage, RefusesTextThatIsNotJsonWithTheLibrarysReason) {
    for (const std::string_view line :
         {"", "{", "nul", R"({"jsonrpc":"2.0"} x)", R"({"a":1,"a":2})", "1e400", "\"\xff\""}) {
        SCOPED_TRACE(line);
        const Result<JsonRpcMessage> parsed = parse_message(line);
        ASSERT_FALSE(parsed.ok());
        const Error& error = parsed.error();
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(text_detail(error, "argument"), "message");
        const std::string reason = text_detail(error, "reason");
        EXPECT_TRUE(reason.starts_with("not JSON: ")) << reason;
        EXPECT_GT(reason.size(), std::string_view("not JSON: ").size());
        EXPECT_EQ(error.message(), "the JSON-RPC message is not valid: " + reason);
    }
}

struct EchoedId {
    std::string_view written;
    std::optional<std::string_view> echoed;
    // False for a numeric id so large that a double may no longer hold the number that was
    // written.
    bool exact;
};

// Numbers are read as doubles, which tell whole numbers apart up to 9007199254740991.
// 9007199254740993 becomes 9007199254740992, so an id echoed as ...992 could have been written
// either way and both are flagged. 7.0 comes back as 7 and is still exact, because the value is
// the same. An id written as a string keeps all its digits.
TEST(ParseMessage, EchoesTheIdAsThePrinterWritesItAndFlagsIdsBeyondADoublesWholeNumbers) {
    const EchoedId cases[] = {
        {"7", "7", true},
        {"7.0", "7", true},
        {"-3", "-3", true},
        {"1.5", "1.5", true},
        {"1E2", "100", true},
        {R"("7")", R"("7")", true},
        {R"("a\"b")", R"("a\"b")", true},
        {"null", "null", true},
        {"9007199254740991", "9007199254740991", true},
        {"9007199254740992", "9007199254740992", false},
        {"9007199254740993", "9007199254740992", false},
        {"-9007199254740993", "-9007199254740992", false},
        {"1e300", "1e+300", false},
        {R"("9007199254740993")", R"("9007199254740993")", true},
    };
    for (const EchoedId& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string line =
            R"({"jsonrpc":"2.0","method":"m","id":)" + std::string(c.written) + "}";
        const Result<JsonRpcMessage> parsed = parse_message(line);
        ASSERT_TRUE(parsed.ok()) << describe_error(parsed.error());
        EXPECT_EQ(parsed->id, c.echoed);
        EXPECT_EQ(parsed->id_exact, c.exact);
    }
}

TEST(ParseMessage, KeepsEachMemberAsCompactJsonAndIgnoresOthers) {
    const Result<JsonRpcMessage> parsed =
        parse_message(R"( { "jsonrpc" : "2.0", "extra": {"x": 1}, "method" : "a\"b\u00e9",)"
                      R"( "params" : { "b" : [1, 2.50, null], "a" : true },)"
                      R"( "result": "r", "error": null } )");
    ASSERT_TRUE(parsed.ok()) << describe_error(parsed.error());
    EXPECT_EQ(parsed->id, std::nullopt);
    EXPECT_EQ(parsed->method, "a\"b\xc3\xa9");
    EXPECT_EQ(parsed->params, R"({"a":true,"b":[1,2.5,null]})");
    EXPECT_EQ(parsed->result, R"("r")");
    // A member given as null is present and holds the text null, unlike a member that is left out.
    EXPECT_EQ(parsed->error, "null");
    EXPECT_TRUE(parsed->id_exact);
}

// An envelope with nothing but its version parses. Deciding whether it is a request, a reply or
// neither is left to whoever reads the members.
TEST(ParseMessage, LeavesAbsentMembersAbsent) {
    const Result<JsonRpcMessage> parsed = parse_message(R"({"jsonrpc":"2.0"})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed->id || parsed->method || parsed->params || parsed->result || parsed->error);
}

// --- methods

TEST(MethodByPath, FindsAMethodOnlyByItsOwnPath) {
    const google::protobuf::MethodDescriptor* method = method_by_path(get_catalog_info);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->full_name(), "palomir.v1.CatalogService.GetCatalogInfo");

    // Near misses of a real path. Replacing the slash by a dot before the lookup would let
    // "palomir.v1/CatalogService.GetCatalogInfo" through, since that gives the method's full name;
    // the slash has to stand between service and method. Case counts, and a leading or trailing
    // slash is not dropped.
    for (const std::string_view path : {
             "",
             "/",
             "GetCatalogInfo",
             "palomir.v1.CatalogService.GetCatalogInfo",
             "/palomir.v1.CatalogService.GetCatalogInfo",
             "/palomir.v1.CatalogService/GetCatalogInfo",
             "palomir.v1.CatalogService/GetCatalogInfo/",
             "palomir.v1/CatalogService.GetCatalogInfo",
             "palomir/v1.CatalogService.OpenCatalog",
             "palomir.v1.CatalogService/getCatalogInfo",
             "palomir.v1.CatalogService/",
             "palomir.v1.CatalogService/GetCatalogInfoRequest",
         }) {
        EXPECT_EQ(method_by_path(path), nullptr) << path;
    }
}

TEST(MethodStreams, TellsStreamingMethodsAndRefusesUnknownPaths) {
    EXPECT_EQ(method_streams(subscribe).value(), true);
    EXPECT_EQ(method_streams(get_catalog_info).value(), false);

    // An unknown path is an error and not false, so it cannot pass for a method that answers once.
    const Result<bool> unknown = method_streams("GetCatalogInfo");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), Error(ErrorCode::not_found, "the API has no such method")
                                   .with_detail("entity", "method")
                                   .with_detail("method", "GetCatalogInfo"));
}

// Three answers: true, false, and none for an unknown path. In a condition the optional itself is
// true even when it holds false, so callers have to look at the value inside.
TEST(MethodWrites, FollowsTheAccessOptionOfTheMethod) {
    EXPECT_EQ(method_writes("palomir.v1.JobService/CancelJob"), true);
    EXPECT_EQ(method_writes("palomir.v1.JobService/ListJobs"), false);
    EXPECT_EQ(method_writes("palomir.v1.JobService.ListJobs"), std::nullopt);
}

// --- requests

TEST(RequestFromJson, ReadsMissingParamsAsDefaults) {
    // {} leaves both fields unset in the decoded request, not set to empty messages.
    const Result<std::string> bytes = request_from_json(count_versions, "{}");
    ASSERT_TRUE(bytes.ok()) << describe_error(bytes.error());
    v1::CountVersionsRequest request;
    ASSERT_TRUE(request.ParseFromString(*bytes));
    EXPECT_FALSE(request.has_query());
    EXPECT_FALSE(request.has_selector());
}

// The number 2 and the name may be mixed in one list; the order of the list is kept.
TEST(RequestFromJson, TakesEnumerationsByExactNameOrByNumber) {
    const Result<std::string> bytes =
        request_from_json(subscribe, R"({"types":["EVENT_TYPE_JOB_UPDATED",2]})");
    ASSERT_TRUE(bytes.ok()) << describe_error(bytes.error());
    v1::SubscribeRequest request;
    ASSERT_TRUE(request.ParseFromString(*bytes));
    ASSERT_EQ(request.types_size(), 2);
    EXPECT_EQ(request.types(0), v1::EVENT_TYPE_JOB_UPDATED);
    EXPECT_EQ(request.types(1), v1::EVENT_TYPE_FRAME_READY);
}

struct RefusedParams {
    std::string_view path;
    std::string_view params;
    // The full name of the request type, which the refusal's message must contain.
    std::string_view type;
};

// Unknown fields are refused instead of ignored, and params must be an object: null does not count
// as {}. An enumeration name in lower case is refused too, as is a single value where a list
// belongs.
TEST(RequestFromJson, RefusesParamsThatTheRequestTypeDoesNotDefine) {
    const RefusedParams cases[] = {
        {get_catalog_info, R"({"x":1})", "palomir.v1.GetCatalogInfoRequest"},
        {get_catalog_info, "[]", "palomir.v1.GetCatalogInfoRequest"},
        {get_catalog_info, "null", "palomir.v1.GetCatalogInfoRequest"},
        {subscribe, R"({"types":["event_type_job_updated"]})", "palomir.v1.SubscribeRequest"},
        {subscribe, R"({"types":"EVENT_TYPE_JOB_UPDATED","x":1})", "palomir.v1.SubscribeRequest"},
    };
    for (const RefusedParams& c : cases) {
        SCOPED_TRACE(c.params);
        const Result<std::string> bytes = request_from_json(c.path, c.params);
        ASSERT_FALSE(bytes.ok());
        const Error& error = bytes.error();
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(error.message(),
                  "the params are not a valid " + std::string(c.type) + " message");
        EXPECT_EQ(text_detail(error, "argument"), "params");
        EXPECT_FALSE(text_detail(error, "reason").empty());
        // Just the argument and the reason, with no further detail added.
        EXPECT_EQ(error.details().size(), 2u);
    }
}

// The params are valid for a request without fields, so the refusal comes from the path.
TEST(RequestFromJson, RefusesAPathThatNamesNoMethod) {
    const Result<std::string> bytes = request_from_json("palomir.v1.Nothing/Here", "{}");
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), no_such_method("palomir.v1.Nothing/Here"));
}

// --- responses

TEST(ResponseToJson, PrintsFieldsWithoutPresenceAtTheirZeroValue) {
    // No bytes at all are a valid encoding of a message whose fields are at their defaults. The
    // count is printed as "0" in quotes because protobuf's JSON writes 64-bit integers as strings.
    EXPECT_EQ(response_to_json(count_versions, "").value(), R"({"count":"0"})");

    v1::GetJobResponse response;
    v1::Job& job = *response.mutable_job();
    job.set_job_id("12");
    job.set_state(v1::JOB_STATE_RUNNING);
    job.mutable_submitted_at()->set_seconds(1);
    // Fields left at zero or empty still show, such as type and done, so a client sees the same
    // members whatever their values. Unlike the 64-bit counts, itemProgress is a bare number, and
    // one second after the epoch becomes a UTC time text.
    EXPECT_EQ(response_to_json(get_job, encoded(response)).value(),
              R"({"job":{"jobId":"12","type":"","state":"JOB_STATE_RUNNING","phase":"",)"
              R"("done":"0","total":"0","succeeded":"0","failed":"0","skipped":"0",)"
              R"("cancelled":"0","itemProgress":0,"currentItem":"",)"
              R"("submittedAt":"1970-01-01T00:00:01Z"}})");
}

// For a streaming method the response type is that of one item, so the function is called once per
// item.
TEST(ResponseToJson, PrintsTheStreamItemOfAStreamingMethod) {
    v1::SubscribeResponse item;
    item.mutable_event()->set_sequence(5);
    EXPECT_EQ(response_to_json(subscribe, encoded(item)).value(), R"({"event":{"sequence":"5"}})");
}

TEST(ResponseToJson, RefusesBytesThatAreNotOfTheResponseType) {
    // Both bytes have the bit set that says another byte follows, so the first field tag has no
    // end and decoding fails.
    const Result<std::string> json = response_to_json(count_versions, "\xff\xff");
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(), Error(ErrorCode::internal, "a message of the API could not be read")
                                .with_detail("method", std::string(count_versions))
                                .with_detail("reason",
                                             "not a valid palomir.v1.CountVersionsResponse "
                                             "message"));
}

TEST(ResponseToJson, RefusesAResponseThePrinterCannotWrite) {
    // A time past the year 9999 decodes but has no JSON form; the reply is an
    // error of this one call, not the end of the process.
    v1::GetJobResponse response;
    // This many seconds reach to about the year 14645.
    response.mutable_job()->mutable_submitted_at()->set_seconds(400000000000);
    const Result<std::string> json = response_to_json(get_job, encoded(response));
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().code(), ErrorCode::internal);
    EXPECT_EQ(json.error().message(), "the message cannot be written as JSON");
    EXPECT_EQ(text_detail(json.error(), "message"), "palomir.v1.GetJobResponse");
}

TEST(ResponseFromJson, ReadsAResultIntoTheResponseType) {
    // The count arrives as the string "12" and is stored as the number 12.
    const Result<std::string> bytes = response_from_json(count_versions, R"({"count":"12"})");
    ASSERT_TRUE(bytes.ok()) << describe_error(bytes.error());
    v1::CountVersionsResponse response;
    ASSERT_TRUE(response.ParseFromString(*bytes));
    EXPECT_EQ(response.count(), 12);

    const Result<std::string> refused = response_from_json(count_versions, R"({"total":1})");
    ASSERT_FALSE(refused.ok());
    // The same sentence as for refused params, with "result" in the place of "params"; the
    // argument detail changes along with it.
    EXPECT_EQ(refused.error().message(),
              "the result are not a valid palomir.v1.CountVersionsResponse message");
    EXPECT_EQ(text_detail(refused.error(), "argument"), "result");
}

TEST(RequestToJson, PrintsTheRequestOfAMethod) {
    v1::SubscribeRequest request;
    request.add_types(v1::EVENT_TYPE_FRAME_READY);
    EXPECT_EQ(request_to_json(subscribe, encoded(request)).value(),
              R"({"types":["EVENT_TYPE_FRAME_READY"]})");
    // Empty bytes would decode as a request, so the error is due to the path alone.
    EXPECT_EQ(request_to_json("nothing", "").error(), no_such_method("nothing"));
}

// --- printing

TEST(MessageToJson, PrintsEqualMessagesAsEqualTextWhateverTheMapOrder) {
    // A protobuf map has no fixed order in memory, so two equal maps may be walked differently.
    // Both messages get the same six pairs, entered in opposite orders.
    v1::Error forward;
    v1::Error backward;
    const std::vector<std::string> keys = {"zeta", "Alpha", "mid", "alpha", "beta", "_"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        (*forward.mutable_details())[keys[i]].set_integer_value(static_cast<std::int64_t>(i));
    }
    // The condition compares before it subtracts, so the body sees 5 down to 0 and the unsigned
    // index does not wrap inside it.
    for (std::size_t i = keys.size(); i-- > 0;) {
        (*backward.mutable_details())[keys[i]].set_integer_value(static_cast<std::int64_t>(i));
    }
    // Keys are ordered by their bytes: capitals, then the underscore, then small letters. "Alpha"
    // is first with 1, its place in the list of keys.
    const std::string expected =
        R"({"code":"ERROR_CODE_UNSPECIFIED","message":"","details":{"Alpha":{"integerValue":"1"},)"
        R"("_":{"integerValue":"5"},"alpha":{"integerValue":"3"},"beta":{"integerValue":"4"},)"
        R"("mid":{"integerValue":"2"},"zeta":{"integerValue":"0"}}})";
    EXPECT_EQ(to_json(forward), expected);
    EXPECT_EQ(to_json(backward), expected);
}

// The indented form uses one space per level and ends with a newline; the compact form has
// neither, so it fits on one line of a stream.
TEST(MessageToJson, AddsWhitespaceOnlyWhenAsked) {
    v1::CountVersionsResponse response;
    response.set_count(3);
    EXPECT_EQ(message_to_json(response, api_print_options()).value(), R"({"count":"3"})");
    EXPECT_EQ(message_to_json(response, api_print_options(true)).value(),
              "{\n \"count\": \"3\"\n}\n");
}

TEST(MessageToJson, RefusesAMessageMissingRequiredFields) {
    // proto3 has no required fields, so a message type from protobuf's own descriptor.proto is
    // used, with both fields left unset.
    const google::protobuf::UninterpretedOption::NamePart part;  // both fields are required
    const Result<std::string> json = message_to_json(part, api_print_options());
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error(),
              Error(ErrorCode::internal, "the message cannot be written as JSON")
                  .with_detail("message", "google.protobuf.UninterpretedOption.NamePart")
                  .with_detail("reason", "the message is missing required fields"));
}

TEST(MessageToJson, RefusesAValueWithoutAJsonFormWithTheLibrarysReason) {
    google::protobuf::Timestamp time;
    // The nanos of a Timestamp run from 0 to 999999999, so -1 can be stored in the message but has
    // no JSON form.
    time.set_nanos(-1);
    const Result<std::string> json = message_to_json(time, api_print_options());
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().code(), ErrorCode::internal);
    EXPECT_EQ(text_detail(json.error(), "message"), "google.protobuf.Timestamp");
    EXPECT_FALSE(text_detail(json.error(), "reason").empty());
}

TEST(ToJson, OfAMessageThatCannotPrintIsAContractFailure) {
    google::protobuf::Timestamp time;
    time.set_nanos(-1);
    // to_json returns plain text with no room for an error, so it aborts on the same value that
    // message_to_json refuses with one. Use message_to_json where a value may come from outside.
    EXPECT_DEATH((void)to_json(time),
                 "assertion failed: .*: every message of the API and every JSON value prints "
                 "as JSON");
}

// The threads share one message that they just read, and each writes a string of its own. Fifty
// rounds per thread give the calls a chance to overlap.
TEST(MessageToJson, PrintsTheSameTextFromManyThreadsAtOnce) {
    google::protobuf::Struct value;
    for (const char* key : {"c", "a", "b"}) {
        (*value.mutable_fields())[key].set_number_value(1);
    }
    // Sized before the threads start: they hold references to its strings, which would dangle if
    // the vector grew.
    std::vector<std::string> printed(8);
    std::vector<std::thread> threads;
    for (std::string& text : printed) {
        threads.emplace_back([&value, &text] {
            for (int i = 0; i < 50; ++i) text = to_json(value);
        });
    }
    // The strings may be read only after all threads have ended; comparing them earlier would race
    // with the writes.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : printed) EXPECT_EQ(text, R"({"a":1,"b":1,"c":1})");
}

struct EscapedText {
    std::string text;
    std::string_view json;
};

// Quotes, backslashes and control characters are escaped, with short forms such as \n where JSON
// has them. 7f is escaped as well, though JSON would take it raw. The slash and valid UTF-8 stay
// as they are. The text with a NUL is given its length, as a plain literal would end there.
TEST(JsonString, EscapesWhatJsonCannotHoldRaw) {
    const EscapedText cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"l\nt\tr\rb\bf\f", R"("l\nt\tr\rb\bf\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("n\0n", 3), R"("n\u0000n")"},
        {"\xc3\xa9/\xf0\x9f\x98\x80", "\"\xc3\xa9/\xf0\x9f\x98\x80\""},
    };
    for (const EscapedText& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
    }
}

// Each bad byte gets a mark of its own, so the three bytes of a surrogate become three times
// U+FFFD. f4 8f bf bf is the last code point there is and is kept; f4 90 80 80 would be one more,
// 110000 in hex, and is replaced.
TEST(JsonString, ReplacesBytesThatAreNotUtf8) {
    const EscapedText cases[] = {
        {"a\xff!", "\"a\xef\xbf\xbd!\""},
        {"cut \xc3", "\"cut \xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong "/"
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF
    };
    for (const EscapedText& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
    }
}

// The letters around the two e9 bytes survive, so a reader can still recognise the path. The bytes
// themselves cannot be won back from this text.
TEST(ErrorJson, KeepsEveryByteOfAPathThatIsNotUtf8Visible) {
    const Error error = Error(ErrorCode::file_read_failed, "cannot read \xff")
                            .with_detail("path", "/photos/\xe9t\xe9.raw");
    EXPECT_EQ(
        error_json(error),
        "{\"code\":\"ERROR_CODE_FILE_READ_FAILED\",\"message\":\"cannot read \xef\xbf\xbd\","
        "\"details\":{\"path\":{\"stringValue\":\"/photos/\xef\xbf\xbdt\xef\xbf\xbd.raw\"}}}");
}

// --- writers

TEST(Writers, WriteTheMembersInTheirFixedOrderWithoutSpaces) {
    // The id and the params are passed as finished JSON and copied in, which is why a string id
    // has to bring its own quotes, as "x" does below. The method is plain text, and the writer
    // quotes and escapes it.
    EXPECT_EQ(request_json("1", "palomir.v1.CatalogService/GetCatalogInfo", "{}"),
              R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/GetCatalogInfo",)"
              R"("params":{}})");
    EXPECT_EQ(notification_json("palomir.stream.message", R"({"id":"a","message":{}})"),
              R"({"jsonrpc":"2.0","method":"palomir.stream.message",)"
              R"("params":{"id":"a","message":{}}})");
    EXPECT_EQ(notification_json("a\"b\\\n", "[]"),
              R"({"jsonrpc":"2.0","method":"a\"b\\\n","params":[]})");
    EXPECT_EQ(result_json(R"("x")", R"({"count":"0"})"),
              R"({"jsonrpc":"2.0","id":"x","result":{"count":"0"}})");
}

// An empty data text means that the member is left out, not written as an empty string.
TEST(ErrorResponseJson, WritesDataOnlyWhenGiven) {
    EXPECT_EQ(error_response_json("null", -32600, "a request names its method", ""),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
              R"("message":"a request names its method"}})");
    EXPECT_EQ(error_response_json("3", 7, "say \"no\"", R"({"k":1})"),
              R"({"jsonrpc":"2.0","id":3,"error":{"code":7,"message":"say \"no\"",)"
              R"("data":{"k":1}}})");
}

// The line gave no id to answer to, so the reply carries null, as JSON-RPC prescribes; -32700 is
// its code for a parse error.
TEST(ErrorResponseJson, AnswersALineThatIsNoMessageWithItsRefusal) {
    const Result<JsonRpcMessage> refused = parse_message("[1,2]");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_response_json("null", -32700, refused.error().message(), ""),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":)"
              R"("the JSON-RPC message is not valid: a message is a JSON object"}})");
}

// The error's code appears twice: as the number 702 in the JSON-RPC error and by name inside data,
// which holds the whole record. The details were added with zeta first and come out ordered by
// name; the integer 64 is quoted, the double 1.5 is not.
TEST(ErrorResponseJson, CarriesTheErrorRecordWithItsNumberAndDetailsInNameOrder) {
    const Error error = Error(ErrorCode::too_many_calls, "the connection is full")
                            .with_detail("zeta", 1.5)
                            .with_detail("Alpha", true)
                            .with_detail("limit", std::int64_t{64})
                            .with_detail("method", "a\"b");
    EXPECT_EQ(error_response_json("7", error),
              R"({"jsonrpc":"2.0","id":7,"error":{"code":702,"message":"the connection is full",)"
              R"("data":{"code":"ERROR_CODE_TOO_MANY_CALLS","message":"the connection is full",)"
              R"("details":{"Alpha":{"boolValue":true},"limit":{"integerValue":"64"},)"
              R"("method":{"stringValue":"a\"b"},"zeta":{"doubleValue":1.5}}}}})");
    // An error without details still prints an empty object for them.
    EXPECT_EQ(error_json(Error(ErrorCode::method_unavailable, "m")),
              R"({"code":"ERROR_CODE_METHOD_UNAVAILABLE","message":"m","details":{}})");
}

// Takes the refusal of a lookup straight to a reply line: not_found is number 2, and its details
// become typed values in data.
TEST(ErrorResponseJson, AnswersAPathWithoutSlashWithNotFound) {
    const Result<bool> streams = method_streams("GetCatalogInfo");
    ASSERT_FALSE(streams.ok());
    EXPECT_EQ(error_response_json(R"("r1")", streams.error()),
              R"({"jsonrpc":"2.0","id":"r1","error":{"code":2,)"
              R"("message":"the API has no such method","data":{"code":"ERROR_CODE_NOT_FOUND",)"
              R"("message":"the API has no such method","details":{)"
              R"("entity":{"stringValue":"method"},"method":{"stringValue":"GetCatalogInfo"}}}}})");
}

// --- error_from_json

TEST(ErrorFromJson, GivesBackTheErrorOfAResponse) {
    // One detail of each kind, so all four have to keep their type on the way through the writer,
    // parse_message and error_from_json. An integer that came back as a text or a double would
    // make the errors differ.
    const Error sent = Error(ErrorCode::revision_conflict, "the version was changed")
                           .with_detail("id", "v1")
                           .with_detail("revision", std::int64_t{-4})
                           .with_detail("share", 0.25)
                           .with_detail("stale", false);
    const Result<JsonRpcMessage> reply = parse_message(error_response_json("1", sent));
    // ok() is asked first, because the members can be read only from a parsed message.
    ASSERT_TRUE(reply.ok() && reply->error.has_value());
    const Result<PeerError> read = error_from_json(*reply->error);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(read->error, sent);
}

// Without data there is no code of ours to read, so invalid_argument stands in for the JSON-RPC
// number. A message that is not a string is read as empty, not refused.
TEST(ErrorFromJson, ReadsAnErrorWithoutDataAsInvalidArgument) {
    const Result<PeerError> read = error_from_json(R"({"code":-32700,"message":"bad line"})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->error, Error(ErrorCode::invalid_argument, "bad line"));

    const Result<PeerError> no_message = error_from_json(R"({"code":1,"message":5})");
    ASSERT_TRUE(no_message.ok());
    EXPECT_EQ(no_message->error, Error(ErrorCode::invalid_argument, ""));
}

// A missing code, the unspecified one and the unknown 9999 end alike. Reading still succeeds, and
// the error found says that the peer's code was bad, with the peer's text kept as the reason. The
// outer code 1 does not take its place.
TEST(ErrorFromJson, ReadsDataWithoutAValidCodeAsADecodingFailure) {
    for (const std::string_view data :
         {R"({"message":"peer"})", R"({"code":"ERROR_CODE_UNSPECIFIED","message":"peer"})",
          R"({"code":9999,"message":"peer"})"}) {
        SCOPED_TRACE(data);
        const Result<PeerError> read =
            error_from_json(R"({"code":1,"message":"m","data":)" + std::string(data) + "}");
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(read->error.code(), ErrorCode::decode_failed);
        EXPECT_EQ(read->error.message(), "a peer sent an error without a valid code");
        EXPECT_EQ(text_detail(read->error, "reason"), "peer");
    }
}

struct RefusedError {
    std::string_view text;
    // "message" when the text is not JSON at all, "error" when it is JSON but does not describe an
    // error.
    std::string_view argument;
    std::string_view reason_start;
};

// Data that does not decode as a palomir.v1.Error makes the reading itself fail, in contrast to
// data that decodes but has a bad code. An unknown field, an array and a code name in lower case
// all fall on this side.
TEST(ErrorFromJson, RefusesObjectsThatAreNoError) {
    const RefusedError cases[] = {
        {"{", "message", "not JSON: "},
        {"[1]", "error", "an error is a JSON object"},
        {R"("text")", "error", "an error is a JSON object"},
        {R"({"code":1,"data":{"bogus":1}})", "error",
         "the data of an error is a palomir.v1.Error: "},
        {R"({"code":1,"data":[1]})", "error", "the data of an error is a palomir.v1.Error: "},
        {R"({"code":1,"data":{"code":"error_code_not_found"}})", "error",
         "the data of an error is a palomir.v1.Error: "},
    };
    for (const RefusedError& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<PeerError> read = error_from_json(c.text);
        ASSERT_FALSE(read.ok());
        const Error& error = read.error();
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(text_detail(error, "argument"), c.argument);
        const std::string reason = text_detail(error, "reason");
        // Compares the start alone, since what follows the colon is the library's wording.
        EXPECT_TRUE(reason.starts_with(c.reason_start)) << reason;
        EXPECT_EQ(error.message(), "the JSON-RPC message is not valid: " + reason);
    }
}

}  // namespace
}  // namespace palomir::wire
