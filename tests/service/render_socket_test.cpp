// Render sessions of a client on the open catalog's socket: its sessions work
// like the application's, their frames reach its own subscription only, the
// application and the socket client cannot reach each other's sessions, and a
// client that leaves loses its sessions.

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "palomir/wire/json_rpc.hpp"
#include "render_host_fixture.hpp"
#include "socket_test_client.hpp"

namespace palomir::service {
namespace {

using socket_test::LineClient;

// One call over the socket; its answer line (stream messages before it are dropped).
std::string socket_call(LineClient& client, int id, std::string_view method,
                        std::string_view params) {
    // The parameters are pasted in unchanged, so the caller has to pass a complete JSON object.
    // Doubled braces in the format string stand for single ones in the request.
    EXPECT_TRUE(client.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.RenderService/{}","params":{}}})", id,
        method, params)));
    // The comma at the end belongs to the match: with it, a wait for call 2 cannot be satisfied by
    // the answer to call 20 or 24. The match also relies on the answer opening with these two
    // fields in this order.
    const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
    const std::optional<std::string> line =
        client.read_line_where([&](const std::string& seen) { return seen.starts_with(prefix); });
    // ASSERT cannot be used in a function that returns a value, so a missing answer is recorded
    // here and an empty line goes back to the caller.
    EXPECT_TRUE(line.has_value()) << method;
    return line.value_or("");
}

// A line that holds no result, or one that does not convert, fails the test and still yields a
// Response, so callers can read fields from it without a check of their own.
template <typename Response>
Response result_of(const std::string& line) {
    Response response;
    const Result<wire::JsonRpcMessage> message = wire::parse_message(line);
    EXPECT_TRUE(message.ok() && message->result.has_value()) << line;
    // The EXPECT above does not stop the function, so the condition is tested again before the
    // result is dereferenced.
    if (!message.ok() || !message->result) return response;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(*message->result, &response).ok())
        << *message->result;
    return response;
}

// The code, the message and the identifier in the details must all be there. The match is on raw
// text, so it also depends on the answer's JSON having no blanks around the colon.
bool is_no_session(const std::string& line, std::string_view session) {
    return line.find(R"("code":"ERROR_CODE_NOT_FOUND")") != std::string::npos &&
           line.find("the host has no such render session") != std::string::npos &&
           line.find(fmt::format(R"("id":{{"stringValue":"{}"}})", session)) != std::string::npos;
}

class RenderSocketTest : public testing::RenderHostTest {
  protected:
    // The six session methods, each naming `session`, as the application calls them.
    std::vector<Error> application_calls_naming(const std::string& session) {
        std::vector<Error> errors;
        // The calls return different Result types, so the lambda is generic. A call that wrongly
        // succeeds fails the test here and adds no error, which keeps error() from being called on
        // a success.
        const auto keep = [&](const auto& result) {
            EXPECT_FALSE(result.ok());
            if (!result.ok()) errors.push_back(result.error());
        };
        keep(set_viewport(session, 20, 20));
        keep(get_pending(session));
        keep(set_draft(session, {set_number("exposure", "exposure_ev", 2.0)}));
        keep(commit_draft(session, v1::ACTOR_USER, 1));
        keep(clear_draft(session));
        // Closing comes last. If it went through by mistake any earlier, the calls after it would
        // be refused for a closed session and hide which of them had worked.
        keep(close_session(session));
        return errors;
    }
};

TEST_F(RenderSocketTest, ASocketClientsSessionsAreItsOwn) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    // The application's session, with a viewport and a frame.
    const std::string application = open_session(version).value().session_id();
    ASSERT_TRUE(set_viewport(application, 48, 32).ok());
    ASSERT_TRUE(record_.wait_for_frame(0, [](const v1::Frame&) { return true; }).has_value());
    const engine::Viewport application_viewport = entry_of(application)->session->viewport();

    LineClient client(socket_path());
    ASSERT_TRUE(client.connected());
    // The subscription asks for frame events only and is sent before the client opens a session.
    // Its answer is not read here; the next socket_call skips over it while looking for its own
    // identifier.
    ASSERT_TRUE(
        client.write_line(R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.EventService/Subscribe",)"
                          R"("params":{"types":["EVENT_TYPE_FRAME_READY"]}})"));
    const std::string opened =
        socket_call(client, 2, "OpenSession", fmt::format(R"({{"versionId":"{}"}})", version));
    const auto own = result_of<v1::OpenSessionResponse>(opened);
    const std::string& session = own.session_id();
    // The application already holds "session-1", and both sides draw from one count. The
    // identifiers are therefore distinct, and a refusal further down is about who owns a session,
    // not about two sessions with one name.
    ASSERT_EQ(session, "session-2") << opened;
    EXPECT_EQ(own.revision(), 1U);

    // Its frames arrive on its own subscription only.
    const std::string viewport = socket_call(
        client, 3, "SetViewport",
        fmt::format(R"({{"sessionId":"{}","viewport":{{"size":{{"width":40,"height":30}}}}}})",
                    session));
    EXPECT_NE(viewport.find(R"("result":{})"), std::string::npos) << viewport;
    const std::optional<std::string> ready = client.read_line_where([&](const std::string& line) {
        return line.find("frameReady") != std::string::npos &&
               line.find(fmt::format(R"("sessionId":"{}")", session)) != std::string::npos;
    });
    ASSERT_TRUE(ready.has_value());
    // The client's frame has arrived by now, so one was certainly rendered for its session. Looked
    // at any earlier, the record could pass simply because there was nothing to deliver yet.
    for (const testing::HandedFrame& frame : record_.frames()) {
        EXPECT_EQ(frame.metadata.session_id(), application);
    }
    for (const v1::Event& event : record_.events()) {
        if (event.has_frame_ready()) {
            EXPECT_EQ(event.frame_ready().frame().session_id(), application);
        }
    }

    // The socket client cannot reach the application's session, nor learn of it.
    int id = 10;
    const std::string foreign = fmt::format(R"({{"sessionId":"{}"}})", application);
    // The values differ from what the application's session holds: 20 by 20 against 48 by 32, and
    // an exposure draft against none. A call that got through would show in the checks after the
    // loop.
    for (const auto& [method, params] : std::vector<std::pair<std::string_view, std::string>>{
             {"SetViewport",
              fmt::format(
                  R"({{"sessionId":"{}","viewport":{{"size":{{"width":20,"height":20}}}}}})",
                  application)},
             {"GetPending", foreign},
             {"SetDraft", fmt::format(R"({{"sessionId":"{}","operations":[{{"setParameter":{{)"
                                      R"("adjustment":"exposure","parameter":"exposure_ev",)"
                                      R"("value":{{"number":2}}}}}}]}})",
                                      application)},
             {"CommitDraft",
              fmt::format(R"({{"sessionId":"{}","actor":"ACTOR_USER","expectedRevision":1}})",
                          application)},
             {"ClearDraft", foreign},
             {"CloseSession", foreign},
         }) {
        const std::string refused = socket_call(client, id++, method, params);
        // The answer is the one a closed or unknown session gets, so it does not give away that
        // the session exists.
        EXPECT_TRUE(is_no_session(refused, application)) << method << ": " << refused;
    }
    const std::optional<detail::SessionRegistry::Entry> kept = entry_of(application);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->session->viewport(), application_viewport);
    EXPECT_TRUE(kept->session->draft_operations().empty());

    // Nor can the application reach the socket client's.
    for (const Error& error : application_calls_naming(session)) {
        EXPECT_EQ(error.code(), ErrorCode::not_found);
        EXPECT_EQ(error.message(), "the host has no such render session");
        EXPECT_EQ(detail_text(error, "id"), session);
    }
    const std::optional<detail::SessionRegistry::Entry> theirs = entry_of(session);
    ASSERT_TRUE(theirs.has_value());
    // The application tried to set 20 by 20, and the client's own width of 40 is still in place.
    EXPECT_EQ(theirs->session->viewport().size.width, 40U);
    EXPECT_TRUE(theirs->session->draft_operations().empty());

    // Drafts and commits through the socket.
    const std::string drafted =
        socket_call(client, 20, "SetDraft",
                    fmt::format(R"({{"sessionId":"{}","operations":[{{"setParameter":{{)"
                                R"("adjustment":"exposure","parameter":"exposure_ev",)"
                                R"("value":{{"number":0.5}}}}}}]}})",
                                session));
    // The number 1 means this is the first draft the session has counted, so the application's
    // refused SetDraft left no trace in it.
    EXPECT_EQ(result_of<v1::SetDraftResponse>(drafted).draft_number(), 1U) << drafted;
    const std::string pending =
        socket_call(client, 21, "GetPending", fmt::format(R"({{"sessionId":"{}"}})", session));
    EXPECT_EQ(result_of<v1::GetPendingResponse>(pending).stages_size(), 0);
    const std::string committed = socket_call(
        client, 22, "CommitDraft",
        fmt::format(R"({{"sessionId":"{}","actor":"ACTOR_USER","expectedRevision":1}})", session));
    // Refused commits from both sides named revision 1 as well. That this one still succeeds with
    // 1 and yields 2 shows that none of them stored anything.
    EXPECT_EQ(result_of<v1::CommitDraftResponse>(committed).revision(), 2U) << committed;
    const std::string cleared =
        socket_call(client, 23, "ClearDraft", fmt::format(R"({{"sessionId":"{}"}})", session));
    // The commit has already used up the draft, and clearing once more is still answered with an
    // empty result.
    EXPECT_NE(cleared.find(R"("result":{})"), std::string::npos) << cleared;
    // The application's session of the same version is shown the new revision.
    EXPECT_TRUE(record_
                    .wait_for_frame(0,
                                    [&](const v1::Frame& frame) {
                                        // Sessions are separate but the version is shared: the
                                        // application made no call for this frame, which follows
                                        // from the client's commit alone.
                                        return frame.session_id() == application &&
                                               frame.revision() == 2;
                                    })
                    .has_value());

    // A second session of the client, closed by it.
    const std::string second =
        result_of<v1::OpenSessionResponse>(
            socket_call(client, 24, "OpenSession", fmt::format(R"({{"versionId":"{}"}})", version)))
            .session_id();
    const std::string closed =
        socket_call(client, 25, "CloseSession", fmt::format(R"({{"sessionId":"{}"}})", second));
    EXPECT_NE(closed.find(R"("result":{})"), std::string::npos) << closed;
    // The connection is still open at this point, so the session is gone because of CloseSession
    // and not because its client left.
    EXPECT_FALSE(entry_of(second).has_value());

    // The client leaves: its session goes, the application's stays.
    client.close();
    // The host notices the closed connection in its own time, so the test polls: up to 1000 rounds
    // of 10 milliseconds, about ten seconds, ending as soon as the session is gone. The loop ends
    // either way, so the check after it decides.
    for (int attempt = 0; attempt < 1000 && entry_of(session).has_value(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(entry_of(session).has_value());
    EXPECT_TRUE(entry_of(application).has_value());
    // Beyond still being listed, the application's session has to go on answering calls.
    EXPECT_TRUE(get_pending(application).ok());
}

}  // namespace
}  // namespace palomir::service
