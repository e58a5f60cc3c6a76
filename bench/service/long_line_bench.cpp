// What long request lines cost the host behind the open catalog's socket:
// for lines of 8, 32 and 64 MiB, the time until the client has its answer, the
// process's peak memory above what it held before the line (the client's own
// copy of the line is held before and not counted), the memory still held
// afterwards, and the longest GetInfo round trip of another client meanwhile.
// Two shapes of line: millions of small values (an array of event types, the
// cheapest text per value), and one long string (a preset file's text, whose
// tables and lens profiles are base64, as a real import sends). A further run
// sends four 32 MiB lines of small values on four connections at once, and
// one four 32 MiB lines of one string each.
//
// Each run is one iteration: the figures are the counters, not the time per
// iteration. Peak memory is the kernel's high-water mark of resident memory
// (VmHWM), reset before each run through /proc/self/clear_refs.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../resident_memory.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"

namespace {

using palomir::service::Host;
using Clock = std::chrono::steady_clock;

constexpr std::string_view k_catalog_id = "long-line-benchmark";
constexpr double k_mebibyte = 1024.0 * 1024.0;

// A host serving a catalog on its socket, for the whole run.
class ServedHost {
  public:
    ServedHost() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "palomir-long-line-bench-XXXXXX").string();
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

class Client {
  public:
    Client() {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, served_host().socket_path().c_str(),
                     sizeof(address.sun_path) - 1);
        if (socket_ < 0 ||
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            std::perror("connect");
            std::abort();
        }
    }
    ~Client() { ::close(socket_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // False once the host has closed the connection.
    bool send(std::string_view text) {
        while (!text.empty()) {
            const ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // The next line; empty when the connection ended first.
    std::string read_line() {
        for (;;) {
            if (const std::size_t feed = buffer_.find('\n'); feed != std::string::npos) {
                std::string line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t received = ::recv(socket_, chunk, sizeof(chunk), 0);
            if (received <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(received));
        }
    }

  private:
    int socket_ = -1;
    std::string buffer_;
};

using palomir::bench::reset_peak_memory;
using palomir::bench::status_bytes;

// Another client's GetInfo round trips, one after another, until stopped.
class Observer {
  public:
    Observer() : thread_([this] { run(); }) {}
    ~Observer() {
        stop_ = true;
        thread_.join();
    }
    // The longest round trip so far, in milliseconds.
    double longest_ms() const { return longest_ms_.load(); }

  private:
    void run() {
        Client client;
        for (std::uint64_t id = 1; !stop_; ++id) {
            const auto start = Clock::now();
            if (!client.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                             R"(,"method":"palomir.v1.SystemService/GetInfo"})" + "\n") ||
                client.read_line().empty()) {
                std::abort();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest_ms_.store(std::max(longest_ms_.load(), ms));
        }
    }

    std::atomic<bool> stop_ = false;
    std::atomic<double> longest_ms_ = 0.0;
    std::thread thread_;
};

// A line of `bytes` bytes (its line feed included): a Subscribe request whose
// event types are 1, 1, 1 ...
std::string line_of_small_values(std::size_t bytes) {
    const std::string head =
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.EventService/Subscribe",)"
        R"("params":{"types":[1)";
    const std::string tail = "]}}\n";
    std::string line = head;
    line.reserve(bytes);
    while (line.size() + 2 + tail.size() <= bytes) line += ",1";
    line.append(bytes - line.size() - tail.size(), ' ');
    return line + tail;
}

// A line of `bytes` bytes: a preset import whose file text is one string of
// base64 letters, as the tables and lens profiles of a preset file are.
std::string line_of_one_string(std::size_t bytes) {
    const std::string head =
        R"({"jsonrpc":"2.0","id":1,"method":"palomir.v1.PresetService/ImportPreset",)"
        R"("params":{"content":")";
    const std::string tail = "}}\n";
    std::size_t letters = bytes - head.size() - 1 - tail.size();
    letters -= letters % 4;
    std::string line = head + std::string(letters, 'A') + '"';
    line.append(bytes - line.size() - tail.size(), ' ');
    return line + tail;
}

void record(benchmark::State& state, double baseline, Clock::time_point start,
            const Observer& observer) {
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["peak_MiB"] = (status_bytes("VmHWM") - baseline) / k_mebibyte;
    state.counters["getinfo_max_ms"] = observer.longest_ms();
}

void send_lines(benchmark::State& state, const std::vector<std::string>& lines) {
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < lines.size(); ++i) clients.push_back(std::make_unique<Client>());
    for (auto _ : state) {
        const double baseline = status_bytes("VmRSS");
        reset_peak_memory();
        Observer observer;
        const auto start = Clock::now();
        std::atomic<bool> unanswered = false;
        std::vector<std::thread> senders;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            senders.emplace_back([&, i] {
                clients[i]->send(lines[i]);
                if (clients[i]->read_line().empty()) unanswered = true;
            });
        }
        for (std::thread& sender : senders) sender.join();
        record(state, baseline, start, observer);
        if (unanswered) state.SkipWithError("a line got no answer");
        // Closing the connections ends a call that a line may have started.
        clients.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.counters["retained_MiB"] = (status_bytes("VmRSS") - baseline) / k_mebibyte;
    }
}

void BM_SocketLineOfSmallValues(benchmark::State& state) {
    send_lines(state, {line_of_small_values(static_cast<std::size_t>(state.range(0)) << 20)});
}

void BM_SocketLineOfOneString(benchmark::State& state) {
    send_lines(state, {line_of_one_string(static_cast<std::size_t>(state.range(0)) << 20)});
}

void BM_SocketLinesOfSmallValuesOnFourConnections(benchmark::State& state) {
    const std::string line = line_of_small_values(static_cast<std::size_t>(state.range(0)) << 20);
    send_lines(state, {line, line, line, line});
}

void BM_SocketLinesOfOneStringOnFourConnections(benchmark::State& state) {
    const std::string line = line_of_one_string(static_cast<std::size_t>(state.range(0)) << 20);
    send_lines(state, {line, line, line, line});
}

BENCHMARK(BM_SocketLineOfSmallValues)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketLineOfOneString)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocketLinesOfSmallValuesOnFourConnections)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SocketLinesOfOneStringOnFourConnections)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
