// A session whose catalog's host ends while calls are at the host: every one
// of them is answered with the host's end before the session ends. The host
// is a socket of the test's that takes the calls, answers none, and closes.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "palomir/helper/mcp_server.hpp"
#include "palomir/helper/session.hpp"
#include "palomir/helper/socket_client.hpp"
#include "temp_dir.hpp"

namespace palomir::helper {
namespace {

namespace fs = std::filesystem;

// Runs a whole session in this process against a Unix socket host that counts request lines and
// then hangs up. The agent's lines are put into a pipe beforehand, run_session passes them through
// McpServer and SocketClient, and the answers go to a file that is read once the session is over.
// The client's callback turns the host's end into a stop with catalog_closed. This count is shared
// by the host and the writer of the calls: the host closes on its own only after that many line
// feeds, so the two must agree.
constexpr int k_calls = 8;

// Listens at `path`; once `calls` request lines have come, closes the
// connection without answering any.
class SilentHost {
  public:
    SilentHost(const fs::path& path, int calls) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed above, so the byte after the copied path ends it. The path has to
        // be shorter than sun_path for that.
        std::memcpy(address.sun_path, path.c_str(), path.string().size());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
                  0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        // The socket already listens when the thread starts, so a client may connect as soon as
        // the constructor returns, even before accept is reached.
        thread_ = std::thread([this, calls] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string received;
            char chunk[4096];
            int lines = 0;
            while (lines < calls) {
                const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
                if (count <= 0) break;
                // A stream socket keeps no message borders: one recv may bring three requests or
                // half of one. Counting line feeds gives the same total either way.
                for (ssize_t index = 0; index < count; ++index) lines += chunk[index] == '\n';
            }
            ::close(connection);
        });
    }
    ~SilentHost() {
        // The thread reads listener_ in accept, so it is joined before the descriptor is closed.
        // The join returns only once a client has connected and the counting loop has ended.
        thread_.join();
        ::close(listener_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

  private:
    int listener_ = -1;
    std::thread thread_;
};

TEST(HostEnd, EveryCallAtTheHostIsAnsweredWithItsEnd) {
    const testing::TempDir temp;
    const fs::path socket = temp.path() / "host.socket";
    SilentHost host(socket, k_calls);
    // Declared before the client, whose callback holds a reference to it, so it is destroyed after
    // the client.
    SessionStop stop;
    Result<std::unique_ptr<SocketClient>> client =
        SocketClient::connect(socket, [&stop] { stop.stop(ExitStatus::catalog_closed); });
    ASSERT_TRUE(client.ok()) << describe_error(client.error());

    // The agent's lines; its end of the input stays open, so only the host
    // ends the session.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    std::string lines =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n";
    for (int call = 1; call <= k_calls; ++call) {
        lines += fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"render_photo","arguments":{{"version_id":"{}"}}}}}})"
            "\n",
            call, call);
    }
    // Nobody reads the pipe yet, so all the lines must fit into its buffer or this write would
    // block. Nine short lines do.
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const fs::path answers = temp.path() / "answers.txt";
    const int output_file = ::open(answers.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(output_file, 0);
    LineOutput output(output_file);
    SessionOptions options;
    options.catalog = temp.path();
    // Starts as a status other than the expected one, so the check below passes only if
    // run_session returned catalog_closed.
    ExitStatus status = ExitStatus::input_ended;
    {
        // The inner scope destroys the server before the descriptors are closed and the answers
        // are read.
        McpServer server(**client, options, output);
        status = run_session(input[0], server, output, stop);
    }
    ::close(input[0]);
    ::close(input[1]);
    ::close(output_file);
    EXPECT_EQ(status, ExitStatus::catalog_closed);

    std::ifstream read(answers);
    std::stringstream text;
    text << read.rdbuf();
    const std::string written = text.str();
    for (int call = 1; call <= k_calls; ++call) {
        SCOPED_TRACE(call);
        // The comma after the id belongs to the prefix, so a search for id 1 could not stop at 10.
        // Searching by id also leaves the order of the answers open.
        const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", call);
        const std::size_t at = written.find(prefix);
        ASSERT_NE(at, std::string::npos) << written;
        // Cut at the line feed, so that the text of a later answer cannot satisfy the checks for
        // this one.
        const std::string answer = written.substr(at, written.find('\n', at) - at);
        EXPECT_NE(answer.find(R"("isError":true)"), std::string::npos) << answer;
        EXPECT_NE(answer.find("the catalog's host closed the connection"), std::string::npos)
            << answer;
    }
}

}  // namespace
}  // namespace palomir::helper
