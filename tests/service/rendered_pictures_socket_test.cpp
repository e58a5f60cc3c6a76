// The rendered-picture, point and measurement methods on the open catalog's
// socket: each answers a socket client, the deferred ones included, and the
// session methods look the session up for the calling client.

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "palomir/wire/json_rpc.hpp"
#include "rendered_pictures_fixture.hpp"
#include "socket_test_client.hpp"

namespace palomir::service {
namespace {

using socket_test::LineClient;

// The wait is for the answer with this call's own identifier, so a deferred method needs no
// special handling: whatever the client receives before it is passed over.
std::string socket_call(LineClient& client, int id, std::string_view method,
                        const std::string& params) {
    EXPECT_TRUE(client.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.RenderService/{}","params":{}}})", id,
        method, params)));
    const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
    const std::optional<std::string> line =
        client.read_line_where([&](const std::string& seen) { return seen.starts_with(prefix); });
    EXPECT_TRUE(line.has_value()) << method;
    return line.value_or("");
}

// An error answer and a result that does not fit Response both give an empty optional, so callers
// assert on it before reading. Fields unknown to Response count as a misfit, as the JSON parser
// rejects them by default.
template <typename Response>
std::optional<Response> result_of(const std::string& line) {
    const Result<wire::JsonRpcMessage> message = wire::parse_message(line);
    if (!message.ok() || !message->result.has_value()) return std::nullopt;
    Response response;
    if (!google::protobuf::util::JsonStringToMessage(*message->result, &response).ok()) {
        return std::nullopt;
    }
    return response;
}

// The code alone would also match the refusal of some other argument, so the reason has to appear
// as well.
bool refuses(const std::string& line, std::string_view reason) {
    return line.find("ERROR_CODE_INVALID_ARGUMENT") != std::string::npos &&
           line.find(reason) != std::string::npos;
}

class RenderedPictureSocketTest : public testing::RenderedPictureTest {};

TEST_F(RenderedPictureSocketTest, EveryMethodAnswersASocketClient) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    // This session stays open for the whole test, so the refusals in the loop cannot come from its
    // having been closed.
    const std::string application = open_shown_session(version);
    LineClient client(socket_path());
    ASSERT_TRUE(client.connected());

    // The long edge of 8193 is one past the largest size allowed, so this request tests the limit
    // itself.
    const std::string refused =
        socket_call(client, 1, "Render",
                    fmt::format(R"({{"picture":{{"versionId":"{}","longEdge":8193}}}})", version));
    EXPECT_TRUE(refuses(refused, "the long edge is from 1 to 8192 pixels")) << refused;
    const auto rendered = result_of<v1::RenderResponse>(socket_call(
        client, 2, "Render",
        fmt::format(
            R"({{"picture":{{"versionId":"{}","longEdge":32}},"format":"EXPORT_FORMAT_PNG"}})",
            version)));
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->format(), "png");
    EXPECT_EQ(rendered->size().width(), 32u);
    const auto statistics = result_of<v1::GetImageStatisticsResponse>(
        socket_call(client, 3, "GetImageStatistics",
                    fmt::format(R"({{"picture":{{"versionId":"{}","longEdge":32}}}})", version)));
    ASSERT_TRUE(statistics.has_value());
    // Both requests name the same version and a long edge of 32, so the two methods must have
    // measured pictures of the same size.
    EXPECT_EQ(statistics->statistics().pixels(), rendered->statistics().pixels());

    const auto opened = result_of<v1::OpenSessionResponse>(
        socket_call(client, 4, "OpenSession", fmt::format(R"({{"versionId":"{}"}})", version)));
    ASSERT_TRUE(opened.has_value());
    const std::string own = opened->session_id();
    const std::string point = R"({"x":0.5,"y":0.5})";
    // These are the fields that follow the session's identifier, without the outer braces, so that
    // the loop can send the same ones for two different sessions.
    const std::vector<std::pair<std::string_view, std::string>> session_calls = {
        {"MapPoints",
         R"("from":"COORDINATE_SPACE_OUTPUT","to":"COORDINATE_SPACE_CROPPED_OUTPUT","points":[)" +
             point + "]"},
        {"FitPerspective", R"("guides":[{"start":{"x":0.2,"y":0.1},"end":{"x":0.25,"y":0.9},)"
                           R"("direction":"GUIDE_DIRECTION_VERTICAL"}])"},
        {"EstimateLevel", ""},
        {"SampleColors",
         R"("space":"COORDINATE_SPACE_OUTPUT","stage":"SAMPLE_STAGE_OUTPUT","points":[)" + point +
             "]"},
        {"PickWhiteBalance", R"("space":"COORDINATE_SPACE_SOURCE","point":)" + point},
    };
    int id = 10;
    for (const auto& [method, fields] : session_calls) {
        SCOPED_TRACE(method);
        // EstimateLevel has no further fields. A fixed comma would leave
        // {"sessionId":"session-2",} there, which is not valid JSON.
        const std::string comma = fields.empty() ? "" : ",";
        const std::string answer = socket_call(
            client, ++id, method, fmt::format(R"({{"sessionId":"{}"{}{}}})", own, comma, fields));
        // Only the presence of a result is checked, not its values: the point here is that the
        // method answers over the socket at all.
        EXPECT_NE(answer.find(R"("result":)"), std::string::npos) << answer;
        // The application's session is no session for the socket client.
        const std::string foreign =
            socket_call(client, ++id, method,
                        fmt::format(R"({{"sessionId":"{}"{}{}}})", application, comma, fields));
        // The fields are those that were just accepted for the client's own session, so the
        // session's identifier is the only thing that can be refused.
        EXPECT_NE(foreign.find("the host has no such render session"), std::string::npos)
            << foreign;
    }
}

}  // namespace
}  // namespace palomir::service
