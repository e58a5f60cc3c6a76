// Calls per second over the open catalog's socket: JSON-RPC round trips of a
// cheap READ method (palomir.v1.SystemService/GetInfo) from one and from eight
// connections, each keeping one call in flight, and each keeping sixteen. One
// host serves every run; each benchmark thread is one client with its own
// connection.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"

namespace {

using palomir::service::Host;

constexpr std::string_view k_catalog_id = "socket-benchmark";

// A host serving a catalog on its socket, for the whole run.
class ServedHost {
  public:
    ServedHost() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "palomir-socket-bench-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) std::abort();
        root_ = folder;
        palomir::service::HostOptions options;
        options.socket_directory = root_;
        host_ = std::make_unique<Host>(palomir::service::HostMode::headless, options);
        std::promise<palomir::Status> started;
        host_->state().post(
            [&] { started.set_value(host_->state().start_socket_endpoint(root_, k_catalog_id)); });
        if (!started.get_future().get().ok()) {
            std::fprintf(stderr, "the benchmark's socket cannot be served\n");
            std::abort();
        }
        socket_path_ = palomir::service::detail::socket_path_for(root_, k_catalog_id);
    }
    ~ServedHost() {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& socket_path() const { return socket_path_; }

  private:
    std::filesystem::path root_;
    std::filesystem::path socket_path_;
    std::unique_ptr<Host> host_;
};

const ServedHost& served_host() {
    static const ServedHost host;
    return host;
}

// One connection: writes request lines and counts reply lines.
class Client {
  public:
    explicit Client(const std::filesystem::path& path) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (socket_ < 0 ||
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            std::perror("connect");
            std::abort();
        }
    }
    ~Client() { ::close(socket_); }

    void send_requests(int count) {
        std::string lines;
        for (int i = 0; i < count; ++i) {
            lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(next_id_++) +
                     R"(,"method":"palomir.v1.SystemService/GetInfo"})" + "\n";
        }
        std::string_view rest(lines);
        while (!rest.empty()) {
            const ssize_t sent = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) std::abort();
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Waits for at least one reply line; returns how many whole lines arrived.
    int receive_replies() {
        int lines = 0;
        while (lines == 0) {
            const ssize_t received = ::recv(socket_, chunk_, sizeof(chunk_), 0);
            if (received <= 0) std::abort();
            for (ssize_t i = 0; i < received; ++i) lines += chunk_[i] == '\n' ? 1 : 0;
        }
        return lines;
    }

  private:
    int socket_ = -1;
    std::uint64_t next_id_ = 1;
    char chunk_[65536];
};

// Each iteration completes one call; `in_flight` calls are kept outstanding.
void run_calls(benchmark::State& state, int in_flight) {
    Client client(served_host().socket_path());
    client.send_requests(in_flight);
    std::int64_t completed = 0;
    std::int64_t pending_replies = 0;  // replies received ahead of their iteration
    for (auto _ : state) {
        if (pending_replies == 0) {
            const int replies = client.receive_replies();
            pending_replies += replies;
            client.send_requests(replies);
        }
        --pending_replies;
        ++completed;
    }
    // Every receive was matched by as many new requests, so `in_flight` calls
    // are still out; drain them so the host is idle for the next run.
    for (int outstanding = in_flight; outstanding > 0;) outstanding -= client.receive_replies();
    state.SetItemsProcessed(completed);
}

void BM_SocketGetInfo_OneInFlight(benchmark::State& state) { run_calls(state, 1); }
void BM_SocketGetInfo_SixteenInFlight(benchmark::State& state) { run_calls(state, 16); }

BENCHMARK(BM_SocketGetInfo_OneInFlight)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SocketGetInfo_SixteenInFlight)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
