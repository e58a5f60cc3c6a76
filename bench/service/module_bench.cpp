// The first large response of the API, palomir.v1.ModuleService/ListAdjustments
// (the whole adjustment catalogue): calls per second over the open catalog's
// socket from one and from eight connections, one call in flight on each, with
// the host queue thread's processor time per call ("host_us_per_call"); and
// the pieces of a socket call's work on their own: building and encoding the
// response (the handler's share) and printing it as a JSON-RPC result line.
// The same calls through the C interface are in the capi benchmark.

#include <benchmark/benchmark.h>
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

#include "../host_thread_time.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/service/module_service.hpp"
#include "palomir/v1/module_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace {

using palomir::service::Host;

constexpr std::string_view k_catalog_id = "module-benchmark";
constexpr std::string_view k_list_adjustments = "palomir.v1.ModuleService/ListAdjustments";

// A host serving a catalog on its socket, for the whole run.
class ServedHost {
  public:
    ServedHost() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "palomir-module-bench-XXXXXX").string();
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
        std::promise<pid_t> queue_thread;
        host_->state().post([&] { queue_thread.set_value(::gettid()); });
        queue_thread_ = queue_thread.get_future().get();
    }
    ~ServedHost() {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& socket_path() const { return socket_path_; }
    // The host queue's thread (the endpoint's threads carry the same name).
    pid_t queue_thread() const { return queue_thread_; }

  private:
    std::filesystem::path root_;
    std::filesystem::path socket_path_;
    pid_t queue_thread_ = 0;
    std::unique_ptr<Host> host_;
};

const ServedHost& served_host() {
    static const ServedHost host;
    return host;
}

// One connection, one call at a time: writes a request line and reads until
// its whole answer line has arrived.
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

    // The length of the answer line; aborts when the answer is an error.
    std::size_t call() {
        const std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(next_id_++) +
                                 R"(,"method":"palomir.v1.ModuleService/ListAdjustments"})"
                                 "\n";
        if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size())) {
            std::abort();
        }
        std::size_t length = 0;
        bool checked = false;
        for (;;) {
            const ssize_t received = ::recv(socket_, chunk_, sizeof(chunk_), 0);
            if (received <= 0) std::abort();
            if (!checked &&
                std::string_view(chunk_, static_cast<std::size_t>(received)).find(R"("error":)") !=
                    std::string_view::npos) {
                std::fprintf(stderr, "ListAdjustments failed over the socket\n");
                std::abort();
            }
            checked = true;
            length += static_cast<std::size_t>(received);
            if (chunk_[received - 1] == '\n') return length;
        }
    }

  private:
    int socket_ = -1;
    std::uint64_t next_id_ = 1;
    char chunk_[65536];
};

void BM_SocketListAdjustments(benchmark::State& state) {
    Client client(served_host().socket_path());
    const pid_t host_thread = served_host().queue_thread();
    const std::uint64_t host_before =
        state.thread_index() == 0 ? palomir::bench::thread_cpu_ns(host_thread) : 0;
    std::size_t bytes = 0;
    for (auto _ : state) bytes += client.call();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (state.thread_index() == 0) {
        // The loop's end waits for every thread, so all their calls are counted.
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        state.counters["host_us_per_call"] =
            static_cast<double>(palomir::bench::thread_cpu_ns(host_thread) - host_before) / 1000.0 /
            calls;
    }
}
BENCHMARK(BM_SocketListAdjustments)->Threads(1)->Threads(8)->UseRealTime();

// The handler's share of a call: the response built from the catalogues and
// encoded.
void BM_ListAdjustmentsBuildAndEncode(benchmark::State& state) {
    const palomir::v1::ListAdjustmentsRequest request;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto response = palomir::service::ModuleService::list_adjustments(request);
        const auto encoded = palomir::service::serialize_message(*response);
        bytes += encoded->size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListAdjustmentsBuildAndEncode);

// The socket's share: the encoded response printed as a result line.
void BM_ListAdjustmentsPrintJson(benchmark::State& state) {
    const auto response =
        palomir::service::ModuleService::list_adjustments(palomir::v1::ListAdjustmentsRequest());
    const std::string encoded = *palomir::service::serialize_message(*response);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto json = palomir::wire::response_to_json(k_list_adjustments, encoded);
        const std::string line = palomir::wire::result_json("1", *json);
        bytes += line.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListAdjustmentsPrintJson);

}  // namespace
