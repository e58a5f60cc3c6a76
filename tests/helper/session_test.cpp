// The helper as an agent runs it: the protocol's answers and refusals, the
// versions it speaks, its arguments checked against each tool's schema, the
// limits of a session passed on to the host (its own or another's), and how
// and why it ends. Real catalog, real sockets, real processes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "helper_fixture.hpp"

namespace palomir::testing {
namespace {

namespace fs = std::filesystem;

// Starts the helper program as a child process, writes JSON-RPC lines to it and checks its
// answers, its error output and its exit status. A session has to be opened with initialize before
// tools can be listed or called; closing its input ends it, and wait then gives the status. Where
// sharing the catalog matters, hold_catalog starts a second process that has it open, or a second
// helper joins the first. The fixture's temp_, versions_ and notifications_ supply the folder, the
// photo versions named in calls and the notification lines gathered on the way; googletest builds
// a new fixture for each test.
class HelperSession : public HelperTest {};

TEST_F(HelperSession, AnswersTheProtocolsRefusalsAndGoesOn) {
    const std::unique_ptr<ChildProcess> helper = start_helper();
    // Nothing but ping and initialize before initialize.
    EXPECT_TRUE(contains(request(*helper, "tools/list"),
                         R"("error":{"code":-32600,"message":"the session is not initialized)"));
    EXPECT_TRUE(contains(request(*helper, "ping"), R"("result":{})"));
    EXPECT_TRUE(contains(initialize(*helper), R"("protocolVersion":"2025-06-18")"));
    // The refusal does not end the session: the same helper answers the whole table that follows.
    EXPECT_TRUE(contains(initialize(*helper), "the session is already initialized"));

    struct Case {
        std::string line;
        std::string answer;  // the start of the answer line
    };
    // A line that cannot be read as an envelope is answered with a null id, even where an id can
    // be seen, as with the 3 beside version "1.0". Once the envelope is read, the answer carries
    // the request's id. The last row's id comes back as 9007199254740992, which the agent could
    // not match to its request, so the ping is refused instead of answered.
    const std::vector<Case> cases = {
        {"garbage", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
        {"[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
        {R"({"jsonrpc":"2.0","id":"no-method"})",
         R"({"jsonrpc":"2.0","id":"no-method","error":{"code":-32600,"message":"a request names its method")"},
        {R"({"jsonrpc":"2.0","id":"a","method":"prompts/list"})",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,)"},
        {R"({"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"format_disk"}})",
         R"({"jsonrpc":"2.0","id":"b","error":{"code":-32602,"message":"Unknown tool: format_disk")"},
        {R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"find_photos","arguments":[1]}})",
         R"({"jsonrpc":"2.0","id":"c","error":{"code":-32602,)"},
        {R"({"jsonrpc":"2.0","id":"d","method":"tools/list","params":[]})",
         R"({"jsonrpc":"2.0","id":"d","error":{"code":-32602,)"},
        {R"({"jsonrpc":"2.0","id":"e","method":"tools/list","params":{"cursor":"x"}})",
         R"({"jsonrpc":"2.0","id":"e","error":{"code":-32602,)"},
        {R"({"jsonrpc":"2.0","id":"f","method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
         R"({"jsonrpc":"2.0","id":"f","error":{"code":-32002,"message":"Resource not found")"},
        {R"({"jsonrpc":"2.0","id":"g","method":"resources/read","params":{"uri":"palomir://photos/../1"}})",
         R"({"jsonrpc":"2.0","id":"g","error":{"code":-32002,)"},
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":9007199254740992,"error":{"code":-32600,)"},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.line);
        // A blank line before each is no message and gets no answer.
        ASSERT_TRUE(helper->write_line("  \r"));
        ASSERT_TRUE(helper->write_line(check.line));
        // Exactly one line is read for each row. Had the blank line been answered, that answer
        // would turn up here in place of the expected one.
        const std::optional<std::string> answer = helper->read_line();
        ASSERT_TRUE(answer.has_value());
        // Comparing the start pins the id and the error code but leaves the rest of the message
        // free.
        EXPECT_TRUE(answer->starts_with(check.answer)) << *answer;
    }
    // Notifications get no answer; the session goes on.
    ASSERT_TRUE(helper->write_line(R"({"jsonrpc":"2.0","method":"notifications/whatever"})"));
    EXPECT_TRUE(contains(request(*helper, "ping"), R"("result":{})"));
    // Closing the input is the orderly end of a session, and gives status 0.
    helper->close_input();
    EXPECT_EQ(helper->wait(), 0) << helper->errors();
}

TEST_F(HelperSession, SpeaksTheClientsVersionWhenItKnowsItAndItsNewestOtherwise) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2025-06-18", "2025-06-18"},
        {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"},
        {"2099-01-01", "2025-06-18"},
    };
    // A version the helper does not know, such as 2099-01-01, is no error: the answer offers
    // 2025-06-18 and leaves it to the client to go on or not.
    for (const auto& [asked, answered] : cases) {
        SCOPED_TRACE(asked);
        // Each version needs a helper of its own, because a session takes initialize only once.
        const std::unique_ptr<ChildProcess> helper = start_helper();
        const std::string answer = initialize(*helper, asked);
        EXPECT_TRUE(contains(answer, fmt::format(R"("protocolVersion":"{}")", answered))) << answer;
        EXPECT_TRUE(contains(answer, R"("serverInfo":{"name":"palomir")")) << answer;
        helper->close_input();
        EXPECT_EQ(helper->wait(), 0);
    }
}

TEST_F(HelperSession, ChecksArgumentsAgainstTheToolsSchemaAndAnswersAToolError) {
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    const std::string version = versions_.front();
    struct Case {
        std::string tool;
        std::string arguments;
        std::string said;
    };
    // The message leads with the path to the offending value, down to the element, as in
    // arguments.flags[0]. Quotes inside it are expected as \" because the message travels as a
    // string inside the JSON answer line.
    const std::vector<Case> cases = {
        {"rate_photos", fmt::format(R"({{"version_ids":["{}"],"rating":7}})", version),
         "arguments.rating: 7 is above the maximum 5"},
        {"rate_photos", fmt::format(R"({{"version_ids":["{}"],"rating":2.5}})", version),
         "arguments.rating: integer is expected, not number"},
        {"rate_photos", R"({"rating":2})", R"(arguments: \"version_ids\" is required)"},
        {"rate_photos", R"({"version_ids":"1","rating":2})",
         "arguments.version_ids: array is expected, not string"},
        {"rate_photos", R"({"version_ids":[],"rating":2})",
         "arguments.version_ids: at least 1 items are expected"},
        {"find_photos", R"({"limit":5,"sql":"DROP TABLE versions"})",
         R"(arguments: \"sql\" is not a member this takes)"},
        {"find_photos", R"({"flags":["starred"]})",
         R"(arguments.flags[0]: \"starred\" is not one of \"picked\", \"rejected\", \"unflagged\")"},
        // Past the schema, the host's own refusal comes back as the tool's error.
        {"get_photo", R"({"version_id":"99999"})", "ERROR_CODE_NOT_FOUND"},
        {"apply_operations",
         fmt::format(
             R"({{"version_id":"{}","operations":[{{"setParameter":{{"adjustment":"exposure","parameter":"exposure_ev","value":{{"number":99}}}}}}]}})",
             version),
         R"("isError":true)"},
        {"apply_operations",
         fmt::format(R"({{"version_id":"{}","operations":[{{"explode":{{}}}}]}})", version),
         "operations[0]"},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.tool + " " + check.arguments);
        const std::string answer = call_tool(*helper, check.tool, check.arguments);
        // Bad arguments come back as a tool result marked isError, not as a JSON-RPC error. An
        // unknown tool, or arguments that are no object, get the error -32602 instead.
        EXPECT_TRUE(contains(answer, R"("isError":true)")) << answer;
        EXPECT_TRUE(contains(answer, check.said)) << answer;
    }
    // Nothing was changed by any of them.
    const std::string photo =
        call_tool(*helper, "get_photo", fmt::format(R"({{"version_id":"{}"}})", version));
    // The rows that name a version name this one, so an edit or rating that slipped through would
    // show as a higher revision or a rating other than 0.
    EXPECT_TRUE(contains(photo, R"(\"revision\":1)")) << photo.substr(0, 400);
    EXPECT_TRUE(contains(photo, R"(\"rating\":0)"));
}

TEST_F(HelperSession, HidesWritingToolsFromAReadOnlySessionWhileItsHostRefusesThem) {
    const std::unique_ptr<ChildProcess> helper = start_helper({"--read-only"});
    initialize(*helper);
    const std::string listed = request(*helper, "tools/list");
    // The closing quote is part of the searched text, so a tool whose name merely begins the same
    // way does not count.
    for (const char* reading : {"find_photos", "get_photo", "get_thumbnail", "render_photo",
                                "list_jobs", "get_job", "find_merges"}) {
        EXPECT_TRUE(contains(listed, fmt::format(R"("name":"{}")", reading))) << reading;
    }
    for (const char* writing :
         {"apply_operations", "undo", "redo", "rate_photos", "flag_photos", "tag_photos",
          "create_virtual_copies", "apply_preset", "apply_lut", "start_export", "start_merge"}) {
        EXPECT_FALSE(contains(listed, fmt::format(R"("name":"{}")", writing))) << writing;
    }
    // Called all the same, a write reaches the host, which refuses it.
    const std::string rated =
        call_tool(*helper, "rate_photos",
                  fmt::format(R"({{"version_ids":["{}"],"rating":3}})", versions_[0]));
    EXPECT_TRUE(contains(rated, R"("isError":true)")) << rated;
    // The message names the host's own method, SetRating, which shows that the call got past the
    // helper and was refused by the host.
    EXPECT_TRUE(contains(rated, "agents may only read: palomir.v1.CatalogService/SetRating"))
        << rated;
    EXPECT_TRUE(contains(rated, "ERROR_CODE_READ_ONLY_HOST"));
}

TEST_F(HelperSession, PassesItsLimitsOnThroughAnotherHostsSocket) {
    bool ready = false;
    const std::unique_ptr<ChildProcess> holder = hold_catalog(false, &ready);
    // The holder must have the catalog open before any helper starts; otherwise the first helper
    // would host it itself and the test would not cross another process's socket.
    ASSERT_TRUE(ready) << holder->errors();
    const fs::path root = temp_ / "Agent Exports";
    // The folder has to exist first, since a helper given a missing export root ends with status
    // 64 before its session starts.
    fs::create_directories(root);
    // The destination is a sibling of the export root under the same temporary folder, so only the
    // root's limit stands in its way.
    const std::string export_outside =
        fmt::format(R"({{"version_ids":["{}"],"destination":"{}","format":"png","long_edge":64}})",
                    versions_[0], (temp_ / "Elsewhere").string());

    // The limit belongs to this session and not to the host: the last session of this test goes
    // through the same holder and may rate the same photo.
    const std::unique_ptr<ChildProcess> reading = start_helper({"--read-only"});
    initialize(*reading);
    const std::string refused =
        call_tool(*reading, "rate_photos",
                  fmt::format(R"({{"version_ids":["{}"],"rating":3}})", versions_[0]));
    EXPECT_TRUE(contains(refused, "agents may only read")) << refused;

    const std::unique_ptr<ChildProcess> rooted = start_helper({"--export-root", root.string()});
    initialize(*rooted);
    const std::string outside = call_tool(*rooted, "start_export", export_outside);
    EXPECT_TRUE(contains(outside, "the destination lies outside the folder agents may export into"))
        << outside;
    // No destination is given, so the export goes into the root itself, which the check for a
    // filled folder confirms.
    const std::string inside = call_tool(
        *rooted, "start_export",
        fmt::format(R"({{"version_ids":["{}"],"format":"png","long_edge":64}})", versions_[0]));
    const std::string job = string_member(inside, "jobId");
    // Without a job id there is nothing to follow, so the test stops here and shows the answer it
    // got.
    ASSERT_FALSE(job.empty()) << inside;
    // With "wait" the answer comes once the job has finished, so the folder can be looked at
    // straight afterwards.
    const std::string followed =
        call_tool(*rooted, "get_job",
                  fmt::format(R"({{"job_id":"{}","wait":true,"include_items":true}})", job));
    EXPECT_TRUE(contains(followed, "JOB_STATE_SUCCEEDED")) << followed;
    EXPECT_FALSE(fs::is_empty(root));
    // The refused export must not have created its destination either.
    EXPECT_FALSE(fs::exists(temp_ / "Elsewhere"));

    // A session without limits of its own may do what the host allows.
    const std::unique_ptr<ChildProcess> free_session = start_helper();
    initialize(*free_session);
    const std::string rated =
        call_tool(*free_session, "rate_photos",
                  fmt::format(R"({{"version_ids":["{}"],"rating":4}})", versions_[0]));
    EXPECT_TRUE(contains(rated, R"(\"changed\":1)")) << rated;
}

TEST_F(HelperSession, EndsWhenTheCatalogsHostClosesIt) {
    bool ready = false;
    const std::unique_ptr<ChildProcess> holder = hold_catalog(false, &ready);
    ASSERT_TRUE(ready);
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    // A call that succeeds first proves that the session was working through the holder before the
    // holder goes away.
    EXPECT_TRUE(contains(call_tool(*helper, "find_photos", "{}"), "Found 2 photos."));
    // Only the holder's input is closed. The helper's stays open, so the helper can end only
    // because its host did.
    holder->close_input();
    EXPECT_EQ(holder->wait(), 0);
    // A status other than the 0 of a session ended by its agent, so the caller can tell the two
    // apart.
    EXPECT_EQ(helper->wait(), 75);
    EXPECT_TRUE(contains(helper->errors(), "the catalog's host closed the catalog"))
        << helper->errors();
}

TEST_F(HelperSession, HoldsTheCatalogItHostsOnlyForTheSession) {
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    EXPECT_TRUE(contains(call_tool(*helper, "find_photos", "{}"), "Found 2 photos."));
    // Another host cannot open it meanwhile, as the application could not.
    bool ready = true;
    const std::unique_ptr<ChildProcess> refused = hold_catalog(false, &ready);
    // ready was true before the call, so it is false only because hold_catalog found that the
    // catalog could not be opened.
    EXPECT_FALSE(ready);
    EXPECT_TRUE(contains(
        refused->errors() +
            [&] {
                refused->close_input();
                refused->wait();
                return refused->errors();
            }(),
        "another host has this catalog open"));
    helper->close_input();
    // The catalog is free once the helper's process has ended. Trying to hold it again before this
    // wait would race with that end.
    EXPECT_EQ(helper->wait(), 0) << helper->errors();
    const std::unique_ptr<ChildProcess> after = hold_catalog(false, &ready);
    EXPECT_TRUE(ready) << after->errors();
}

TEST_F(HelperSession, RefusesALineLongerThanItTakesAndGoesOn) {
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    // 5 << 20 is 5,242,880 letters, past the 4 MiB limit of 4,194,304 bytes. The line is a valid
    // ping otherwise, so its length is the only ground for refusing it.
    const std::string long_line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" +
                                  std::string(5 << 20, 'a') + R"("}})";
    ASSERT_TRUE(helper->write_line(long_line));
    const std::optional<std::string> answer = helper->read_line();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(contains(*answer, "a line is longer than the helper accepts (4 MiB)")) << *answer;
    // The session goes on only if the rest of the long line is dropped up to its line feed, so
    // that the next line is read from its start.
    EXPECT_TRUE(contains(request(*helper, "ping"), R"("result":{})"));
}

TEST_F(HelperSession, EndsWithAStatusThatSaysWhy) {
    // Started directly with its own arguments, because the missing --catalog is what is being
    // tested.
    ChildProcess usage({PALOMIR_HELPER_PROGRAM, "mcp"}, environment());
    EXPECT_EQ(usage.wait(), 64);
    EXPECT_TRUE(contains(usage.errors(), "--catalog PATH is required"));

    ChildProcess missing(
        {PALOMIR_HELPER_PROGRAM, "mcp", "--catalog", (temp_ / "Nothing.palomircatalog").string()},
        environment());
    // The command line is well formed here and the catalog is what is missing, so the status
    // differs from the 64 of a usage error.
    EXPECT_EQ(missing.wait(), 66);
    EXPECT_TRUE(contains(missing.errors(), "there is no catalog at the path")) << missing.errors();
    // A mistyped path must not leave a new, empty catalog behind.
    EXPECT_FALSE(fs::exists(temp_ / "Nothing.palomircatalog"));

    // The agent stops reading: the helper ends instead of waiting forever.
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    helper->close_input();
    EXPECT_EQ(helper->wait(), 0);
}

TEST_F(HelperSession, RefusesAnExportRootThatIsNoFolderBeforeTheSessionStarts) {
    // Something exists at this path but is no folder, which has to give a different message from a
    // path where nothing exists.
    write_text_file(temp_ / "a file", "not a folder");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(temp_ / "Missing").string(), "names no folder: it does not exist"},
        {(temp_ / "a file").string(), "is not a folder"},
        // Taken from the working folder, where there is no such folder.
        {"Relative/Exports", "names no folder: it does not exist"},
    };
    for (const auto& [root, said] : cases) {
        SCOPED_TRACE(root);
        const std::unique_ptr<ChildProcess> helper = start_helper({"--export-root", root});
        // The input is not closed before the wait: the helper has to end by itself, without
        // waiting for a first message.
        EXPECT_EQ(helper->wait(), 64);
        EXPECT_TRUE(contains(helper->errors(), said)) << helper->errors();
        // Nothing may reach the output, where an agent expects protocol lines; the reason goes to
        // the error output. The process has already ended, so a short timeout is enough.
        EXPECT_FALSE(helper->read_line(std::chrono::milliseconds(100)).has_value());
    }
}

TEST_F(HelperSession, AnswersALastLineWithoutItsLineFeed) {
    const std::unique_ptr<ChildProcess> helper = start_helper();
    initialize(*helper);
    // Uses write and not write_line, so no line feed follows. Closing the input is then the only
    // sign that the message is complete.
    ASSERT_TRUE(helper->write(R"({"jsonrpc":"2.0","id":"last","method":"ping"})"));
    helper->close_input();
    const std::optional<std::string> answer = helper->read_line();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(contains(*answer, R"("id":"last","result":{})")) << *answer;
    EXPECT_EQ(helper->wait(), 0) << helper->errors();
}

TEST_F(HelperSession, AHostingHelperKeepsTheCatalogUntilTheLastSessionThroughItEnds) {
    // The order of the two starts matters: the first helper finds the catalog free and hosts it,
    // and the second joins through the first one's socket.
    const std::unique_ptr<ChildProcess> hosting = start_helper();
    initialize(*hosting);
    const std::unique_ptr<ChildProcess> visiting = start_helper();
    initialize(*visiting);
    hosting->close_input();
    // The hosting session is over and writes nothing more, but its process lives on for the
    // visitor. Waiting for its exit here would block, since the visiting session is closed only
    // further down.
    EXPECT_FALSE(hosting->read_line(std::chrono::seconds(10)).has_value());
    // Past the end of the hosting session, the visiting one still reads.
    EXPECT_TRUE(contains(call_tool(*visiting, "find_photos", "{}"), "Found 2 photos."));
    visiting->close_input();
    EXPECT_EQ(visiting->wait(), 0) << visiting->errors();
    // The host is waited for last, because it may end only after the visiting session has.
    EXPECT_EQ(hosting->wait(), 0) << hosting->errors();
    bool ready = false;
    // Opening the catalog from a third process shows that the last exit released it.
    const std::unique_ptr<ChildProcess> after = hold_catalog(false, &ready);
    EXPECT_TRUE(ready) << after->errors();
}

TEST_F(HelperSession, ReportsProgressWhileFollowingAJobAndAnswersNothingOnceCancelled) {
    const fs::path root = temp_ / "Out";
    fs::create_directories(root);
    const std::unique_ptr<ChildProcess> helper = start_helper({"--export-root", root.string()});
    initialize(*helper);
    const std::string started = call_tool(
        *helper, "start_export",
        fmt::format(R"({{"version_ids":["{}","{}"],"format":"png"}})", versions_[0], versions_[1]));
    const std::string job = string_member(started, "jobId");
    ASSERT_FALSE(job.empty()) << started;
    // The last argument adds a progress token to the call. Progress lines come before the answer
    // and are looked for in notifications_ afterwards.
    const std::string followed =
        call_tool(*helper, "get_job", fmt::format(R"({{"job_id":"{}","wait":true}})", job),
                  R"({"progressToken":"export-1"})");
    EXPECT_TRUE(contains(followed, "JOB_STATE_SUCCEEDED")) << followed;
    bool progressed = false;
    for (const std::string& line : notifications_) {
        // Both texts must stand in the same line, so progress reported under another token does
        // not count.
        progressed = progressed || (contains(line, R"("method":"notifications/progress")") &&
                                    contains(line, R"("progressToken":"export-1")"));
    }
    EXPECT_TRUE(progressed);

    // A wait that is cancelled is not answered; the session goes on.
    const std::string again = call_tool(
        *helper, "start_export",
        fmt::format(R"({{"version_ids":["{}","{}"],"format":"png"}})", versions_[0], versions_[1]));
    const std::string second = string_member(again, "jobId");
    // Written as a bare line because call_tool would wait for an answer, and this request must
    // never get one.
    ASSERT_TRUE(helper->write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":"waiting","method":"tools/call","params":{{"name":"get_job","arguments":{{"job_id":"{}","wait":true}}}}}})",
        second)));
    // The cancellation names the request by its id, "waiting". It is a notification, so it gets no
    // answer of its own.
    ASSERT_TRUE(helper->write_line(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"waiting","reason":"enough"}})"));
    // The ping is sent after the cancellation, so its answer shows that the session outlived the
    // cancelled wait.
    const std::string pinged = request(*helper, "ping");
    EXPECT_TRUE(contains(pinged, R"("result":{})"));
    helper->close_input();
    // Closing the input lets the helper finish, and its output is then read until no line comes,
    // so that a late answer to the cancelled request would still be caught.
    while (std::optional<std::string> line = helper->read_line(std::chrono::seconds(5))) {
        EXPECT_FALSE(contains(*line, R"("id":"waiting")")) << *line;
    }
    // Lines read on the way to the ping's answer would not turn up in the loop above, so the
    // gathered ones are checked as well.
    for (const std::string& line : notifications_) {
        EXPECT_FALSE(contains(line, R"("id":"waiting")")) << line;
    }
    EXPECT_EQ(helper->wait(), 0);
}

}  // namespace
}  // namespace palomir::testing
