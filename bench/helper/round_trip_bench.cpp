// The helper's own cost: an agent's find-and-read round trip (find_photos,
// then get_photo of the first photo found) through the helper, beside the
// same two calls (QueryVersions, GetVersion) made on the catalog's socket
// directly, interleaved in one run over one host holding the catalog. The
// counters give each path's median and 90th percentile and what the helper
// adds at the median (aim: at most 2 ms).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "palomir/helper/socket_client.hpp"
#include "palomir/wire/discovery.hpp"

namespace {

namespace fs = std::filesystem;
using palomir::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Everything the benchmark talks to, in a temporary folder of its own: a holder process with the
// catalog open, the helper started on that catalog, and a direct client to the holder's socket.
// Setup stops at the first problem and leaves the reason in failure, which must be empty before
// ask or direct is used.
struct Rig {
    fs::path top;
    fs::path catalog;
    std::map<std::string, std::string> environment;
    std::unique_ptr<ChildProcess> holder;
    std::unique_ptr<ChildProcess> helper;
    std::unique_ptr<palomir::helper::SocketClient> direct;
    int next_id = 0;
    std::string failure;

    Rig() {
        // mkdtemp replaces the X's in place, so the name has to be a writable array.
        char folder[] = "/tmp/palomir-helper-bench-XXXXXX";
        top = ::mkdtemp(folder);
        catalog = top / "Library.palomircatalog";
        const fs::path sockets = top / "run" / "palomir";
        fs::create_directories(sockets);
        fs::create_directories(top / "home");
        ::chmod((top / "run").c_str(), 0700);
        ::chmod(sockets.c_str(), 0700);
        // Home and runtime folder both point below top, which keeps the child processes away from
        // the user's own files and sockets.
        environment = {{"HOME", (top / "home").string()},
                       {"XDG_RUNTIME_DIR", (top / "run").string()},
                       {"PALOMIR_LOG_LEVEL", "error"}};
        ChildProcess maker({PALOMIR_HELPER_CATALOG_MAKER, catalog.string(), PALOMIR_HELPER_PHOTOS,
                            PALOMIR_HELPER_KERNELS},
                           environment);
        // The maker's output is read to its end before the wait, so that it cannot stall on lines
        // nobody takes.
        while (maker.read_line()) {
        }
        if (maker.wait() != 0) {
            failure = "the catalog could not be made: " + maker.errors();
            return;
        }
        holder = std::make_unique<ChildProcess>(
            std::vector<std::string>{PALOMIR_HELPER_CATALOG_MAKER, "hold", catalog.string(),
                                     PALOMIR_HELPER_KERNELS, sockets.string()},
            environment);
        // Blocks until the holder reports ready; only after that is the discovery file looked for.
        if (holder->read_line() != "ready") {
            failure = "the catalog could not be held";
            return;
        }
        const auto discovery = palomir::wire::read_discovery_file(catalog);
        // Two different cases end here: the discovery file could not be read, or the read went
        // well but gave no value.
        if (!discovery.ok() || !discovery->has_value()) {
            failure = "the holder announced no socket";
            return;
        }
        auto connected = palomir::helper::SocketClient::connect((*discovery)->socket_path, {});
        if (!connected.ok()) {
            failure = "the socket could not be reached";
            return;
        }
        direct = std::move(connected).value();
        helper = std::make_unique<ChildProcess>(
            std::vector<std::string>{PALOMIR_HELPER_PROGRAM, "mcp", "--catalog", catalog.string()},
            environment);
        const std::string initialized =
            ask("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                              R"("clientInfo":{"name":"bench","version":"1"}})");
        // A proper answer to initialize repeats the protocolVersion field; an error reply or an
        // empty string does not contain it.
        if (initialized.find("protocolVersion") == std::string::npos) {
            failure = "the helper did not start: " + initialized;
        }
    }

    // Runs after a failed setup too, because the constructor returns rather than throws; hence the
    // null checks. The helper ends first, then the direct connection, then the holder that serves
    // them, and the folder goes last, when no process uses it any more.
    ~Rig() {
        if (helper) {
            // The end of its input is the signal to finish; without it the wait could last for
            // ever.
            helper->close_input();
            helper->wait();
        }
        direct.reset();
        if (holder) {
            holder->close_input();
            holder->wait();
        }
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }

    // Sends one request and takes the next line as its answer without comparing ids, so requests
    // must go out one at a time. A missing line becomes an empty string. The params text is pasted
    // in as it is and must already be valid JSON.
    std::string ask(std::string_view method, std::string_view params) {
        const int id = ++next_id;
        helper->write_line(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})",
                                       id, method, params));
        return helper->read_line().value_or("");
    }
};

Rig& rig() {
    // Built at the first call, which the benchmark makes before its timed loop, and taken down at
    // program exit.
    static Rig made;
    return made;
}

// The processor time a process has used so far, in microseconds.
double processor_microseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 1 to 11 are read only to be passed over; the loop also ends early if the text runs
    // out.
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12) ticks += std::stod(field);
    }
    // The clock is coarse: at 100 ticks a second one tick is 10,000 microseconds, which over 2000
    // round trips still resolves 5 microseconds each.
    return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Takes a copy so that sorting leaves the caller's samples in order. The list must not be empty.
// For an even count this is the upper of the two middle values: index 1000 of 2000.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile_90(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With 2000 samples this is index 1800, so 1800 samples sort before it.
    return values[values.size() * 9 / 10];
}

void BM_FindAndReadRoundTrip(benchmark::State& state) {
    Rig& made = rig();
    if (!made.failure.empty()) {
        state.SkipWithError(made.failure.c_str());
        return;
    }
    std::vector<double> through_helper;
    std::vector<double> on_socket;
    const double helper_processor_before = processor_microseconds(made.helper->pid());
    for (auto _ : state) {
        const auto helper_start = Clock::now();
        const std::string found =
            made.ask("tools/call", R"({"name":"find_photos","arguments":{"limit":1}})");
        // The backslashes are meant literally: the tool's result is JSON inside a JSON string, so
        // its quotes arrive escaped.
        constexpr std::string_view key = R"(\"versionId\":\")";
        const std::size_t at = found.find(key);
        if (at == std::string::npos) {
            state.SkipWithError("find_photos found nothing");
            return;
        }
        const std::size_t start = at + key.size();
        // The id runs up to the backslash of its escaped closing quote: from \"versionId\":\"abc\"
        // this takes abc.
        const std::string id = found.substr(start, found.find('\\', start) - start);
        const std::string read = made.ask(
            "tools/call",
            fmt::format(
                R"({{"name":"get_photo","arguments":{{"version_id":"{}","include_document":false}}}})",
                id));
        benchmark::DoNotOptimize(read);
        // The helper's sample includes finding the id in the reply, as an agent would have to do
        // between its two calls.
        through_helper.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - helper_start).count());

        const auto socket_start = Clock::now();
        // Asks for the same single photo and reuses the id found above, so both paths do the same
        // work on the catalog.
        const auto queried =
            made.direct->call_json("palomir.v1.CatalogService/QueryVersions", R"({"limit":1})");
        const auto version = made.direct->call_json("palomir.v1.CatalogService/GetVersion",
                                                    fmt::format(R"({{"versionId":"{}"}})", id));
        if (!queried.ok() || !version.ok()) {
            state.SkipWithError("the socket's calls failed");
            return;
        }
        on_socket.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - socket_start).count());
    }
    // What the helper itself computes per round trip, whatever else the
    // machine runs meanwhile.
    state.counters["helper_cpu_us"] =
        (processor_microseconds(made.helper->pid()) - helper_processor_before) /
        static_cast<double>(through_helper.size());
    state.counters["helper_median_us"] = median(through_helper);
    state.counters["helper_p90_us"] = percentile_90(through_helper);
    state.counters["socket_median_us"] = median(on_socket);
    state.counters["socket_p90_us"] = percentile_90(on_socket);
    // The difference of the two medians, not the median of the pairwise differences.
    state.counters["added_median_us"] = median(through_helper) - median(on_socket);
}
// A fixed count gives the percentiles a known number of samples. The reported time per iteration
// covers both paths together; the counters tell them apart.
BENCHMARK(BM_FindAndReadRoundTrip)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
