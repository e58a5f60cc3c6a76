// The module service's methods as a JSON client of the open catalog's socket
// sees them: every answer converts back to exactly what the service builds.

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/module_service.hpp"
#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/module_service.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using google::protobuf::util::MessageDifferencer;
using palomir::testing::TempDir;
using socket_test::LineClient;

// Runs the module service behind a host and checks that its JSON answers carry the same messages
// as direct calls. ServedHost makes a catalog folder in a temporary directory and starts the
// socket endpoint, call sends one JSON-RPC line and reads one back, and result_of turns the result
// into a protobuf message. Literal fragments additionally pin the wire spelling. This id is used
// both to start the endpoint and to work out its socket path, so the two must agree.
constexpr std::string_view k_catalog_id = "0b6a2f4c-8d3e-4f1a-9b7c-5e2d1a0c3f86";

// A host serving a catalog package on its socket until the end of the test.
class ServedHost {
  public:
    ServedHost() : host_(HostMode::in_process, options(sockets())) {
        std::filesystem::create_directories(temp_.path() / "Photos.palomircatalog");
        std::promise<Status> started;
        // The endpoint is started from a task posted to the host's state, and the promise carries
        // its status back to the constructor.
        host_.state().post([&] {
            started.set_value(host_.state().start_socket_endpoint(
                temp_.path() / "Photos.palomircatalog", k_catalog_id));
        });
        // Blocks until the task has delivered its status, so the socket is not used before the
        // start was attempted. The lambda captures started by reference, which also makes this
        // wait necessary.
        const Status status = started.get_future().get();
        EXPECT_TRUE(status.ok()) << describe_error(status.error());
    }

    std::filesystem::path socket_path() const {
        return detail::socket_path_for(temp_.path() / "sockets", k_catalog_id);
    }

  private:
    std::filesystem::path sockets() const {
        std::filesystem::path folder = temp_.path() / "sockets";
        std::filesystem::create_directories(folder);
        // Replace sets exactly the owner's read, write and search rights, removing whatever group
        // or other access the folder was created with.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        return folder;
    }
    static HostOptions options(const std::filesystem::path& sockets) {
        HostOptions options;
        options.socket_directory = sockets;
        return options;
    }

    // Must stay declared before host_: members are constructed in this order, and host_'s
    // initializer already needs the temporary path. Destruction runs in reverse, so the host goes
    // before its folder.
    TempDir temp_;
    Host host_;
};

// Sends one call and returns its answer line.
std::string call(LineClient& client, int id, std::string_view method, std::string_view params) {
    // Doubled braces are fmt's escape for single ones, and params is pasted in as raw JSON. Id 5
    // with ListOperators and {} gives
    // {"jsonrpc":"2.0","id":5,"method":"palomir.v1.ModuleService/ListOperators","params":{}}.
    EXPECT_TRUE(client.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.ModuleService/{}","params":{}}})", id,
        method, params)));
    // Takes the next line as the answer without comparing ids, so calls on one client must be made
    // one after another.
    const std::optional<std::string> line = client.read_line();
    EXPECT_TRUE(line.has_value()) << method;
    return line.value_or("");
}

// The "result" of an answer line read into `response`.
template <typename Response>
Response result_of(const std::string& line) {
    Response response;
    const Result<wire::JsonRpcMessage> message = wire::parse_message(line);
    EXPECT_TRUE(message.ok() && message->result.has_value()) << line;
    // The expectation above only records a failure, so this guard is what prevents reading a
    // missing result, as in an error answer.
    if (!message.ok() || !message->result) return response;
    google::protobuf::util::JsonParseOptions strict;
    // A key that matches no field of the response fails the parse instead of being silently
    // dropped.
    strict.ignore_unknown_fields = false;
    EXPECT_TRUE(
        google::protobuf::util::JsonStringToMessage(*message->result, &response, strict).ok())
        << *message->result;
    return response;
}

// Takes value() without a check, so it is meant for ids that the service knows, or the empty one.
v1::ListAdjustmentsResponse direct_adjustments(std::string_view id) {
    v1::ListAdjustmentsRequest request;
    request.set_adjustment_id(std::string(id));
    return ModuleService::list_adjustments(request).value();
}

TEST(ModuleSocket, ListAdjustmentsAnswersTheCatalogueOrOneAdjustment) {
    ServedHost served;
    // Declared after the host, so the client is destroyed first.
    LineClient client(served.socket_path());
    ASSERT_TRUE(client.connected());

    const std::string whole = call(client, 1, "ListAdjustments", "{}");
    const auto all = result_of<v1::ListAdjustmentsResponse>(whole);
    EXPECT_EQ(static_cast<std::size_t>(all.adjustments_size()),
              adjustments::adjustment_catalogue().size());
    // The empty params object leaves the id unset, which reads as an empty string, hence the
    // comparison with a direct call for "".
    EXPECT_TRUE(MessageDifferencer::Equals(all, direct_adjustments("")));

    const std::string one =
        call(client, 2, "ListAdjustments", R"({"adjustmentId":"white_balance"})");
    const auto white_balance = result_of<v1::ListAdjustmentsResponse>(one);
    ASSERT_EQ(white_balance.adjustments_size(), 1);
    EXPECT_TRUE(MessageDifferencer::Equals(white_balance, direct_adjustments("white_balance")));
    // The wire form of a number parameter: all six numbers, a unit and a
    // display scale by name.
    EXPECT_NE(one.find(R"("number":{"hardMinimum":2000,"hardMaximum":50000,"softMinimum":2000,)"
                       R"("softMaximum":50000,"defaultValue":5500,"step":10,"unit":"UNIT_KELVIN",)"
                       R"("displayScale":"DISPLAY_SCALE_LOGARITHMIC"})"),
              std::string::npos)
        << one;
}

TEST(ModuleSocket, ListAdjustmentsRefusesAnIdInAnotherLetterCase) {
    ServedHost served;
    LineClient client(served.socket_path());
    // The whole line is compared, so key order, spacing and the echoed request id 3 all count.
    EXPECT_EQ(
        call(client, 3, "ListAdjustments", R"({"adjustmentId":"Exposure"})"),
        R"({"jsonrpc":"2.0","id":3,"error":{"code":2,)"
        R"("message":"the engine has no such adjustment",)"
        R"("data":{"code":"ERROR_CODE_NOT_FOUND","message":"the engine has no such adjustment",)"
        R"("details":{"entity":{"stringValue":"adjustment"},"id":{"stringValue":"Exposure"}}}}})");
}

TEST(ModuleSocket, ListLocalParametersAndListOperatorsAnswerWhatTheServiceBuilds) {
    ServedHost served;
    LineClient client(served.socket_path());

    const auto locals =
        result_of<v1::ListLocalParametersResponse>(call(client, 4, "ListLocalParameters", "{}"));
    // Without this, two equally empty answers would satisfy the comparison below.
    EXPECT_GT(locals.parameters_size(), 0);
    EXPECT_TRUE(MessageDifferencer::Equals(locals, ModuleService::list_local_parameters().value()));

    const std::string line = call(client, 5, "ListOperators", "{}");
    const auto operators = result_of<v1::ListOperatorsResponse>(line);
    EXPECT_TRUE(MessageDifferencer::Equals(operators, ModuleService::list_operators().value()));
    // The fragment runs from brace to brace, so it also fails if the operator gains a field or its
    // keys change order.
    EXPECT_NE(line.find(R"({"id":"retouch","version":2,"stage":"PIPELINE_STAGE_RETOUCH"})"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(R"({"id":"warp","version":3,"stage":"PIPELINE_STAGE_GEOMETRY"})"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace palomir::service
