// What the develop benchmarks share: a started backend with the Elephants
// mosaic imported, and waiting on a call from outside a coroutine.

#pragma once

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"

namespace palomir::bench {

// Processes events until `done`, sleeping while none comes.
void runUntil(const std::function<bool()>& done);

// Reports the median of the times as the counter "median_ms" (none without
// times).
void reportMedian(benchmark::State& state, std::vector<double> milliseconds);
// The same under another counter name.
void reportMedian(benchmark::State& state, const std::string& counter,
                  std::vector<double> milliseconds);

// Milliseconds the calling thread has spent on a processor so far: read before
// and after a step, the GUI thread's own work in it, whatever the backend's
// threads do meanwhile.
double threadCpuMilliseconds();

namespace detail {
template <typename Response>
client::Task<> awaitInto(client::Call<Response> call,
                         std::optional<client::Result<Response>>* out) {
    client::Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}
}  // namespace detail

// The call's answer, the events processed until it comes.
template <typename Response>
client::Result<Response> wait(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(detail::awaitInto(std::move(call), &out));
    runUntil([&] { return out.has_value(); });
    return std::move(*out);
}

// A started backend with the Elephants mosaic imported, in private folders.
class ElephantsLibrary {
  public:
    ElephantsLibrary();
    ~ElephantsLibrary();
    ElephantsLibrary(const ElephantsLibrary&) = delete;
    ElephantsLibrary& operator=(const ElephantsLibrary&) = delete;

    // Starts the backend and imports the mosaic: the version id, or, with the
    // benchmark skipped with the reason, nothing.
    std::optional<std::string> start(benchmark::State& state);
    // The same with `photo` imported in place of the mosaic.
    std::optional<std::string> start(benchmark::State& state, const std::string& photo);

    const std::shared_ptr<client::PalomirHost>& host() const { return backend_->host(); }
    client::Backend& backend() { return *backend_; }

  private:
    std::optional<std::string> start(const std::string& photo, std::string* error);

    QTemporaryDir runtime_;
    QTemporaryDir cache_;
    QTemporaryDir data_;
    QTemporaryDir photos_;
    std::unique_ptr<client::Backend> backend_;
    client::TaskScope scope_;
};

// The bare side of the develop benchmarks' pairs: a render session opened
// through the typed client at the viewport the model sent, its frames read as
// they come, and drafts sent and waited for up to the frame that carries them.
// Closed when it goes.
class BareSession {
  public:
    explicit BareSession(std::shared_ptr<client::PalomirHost> host);
    ~BareSession();
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;

    // Opens a session of the version at the viewport and waits for its first
    // frame: false, with the benchmark skipped, when a call is refused.
    bool open(benchmark::State& state, const std::string& version,
              const palomir::v1::Viewport& viewport);
    // Sends the draft (for this session) and waits for the frame that carries
    // it: its number, or nothing with the benchmark skipped.
    std::optional<std::uint64_t> draft(benchmark::State& state, palomir::v1::SetDraftRequest draft);
    // The render of the frame the last draft waited for: its milliseconds
    // (the main render and the analysis, as the host measured them) and the
    // nodes it computed. What a step takes beyond them is the host's and the
    // wire's.
    double shownRenderMilliseconds() const { return shown_.renderMilliseconds; }
    std::uint32_t shownNodes() const { return shown_.nodes; }
    // The open session, for other calls on it.
    const std::string& sessionID() const { return session_; }
    // Closes the open session, so that another may be opened.
    void close();

  private:
    struct Shown {
        std::string session;
        std::uint64_t number = 0;
        double renderMilliseconds = 0;
        std::uint32_t nodes = 0;
    };
    static client::Task<> readFrames(client::Stream<client::PalomirFrame>* frames, Shown* shown);

    std::shared_ptr<client::PalomirHost> host_;
    client::RenderServiceClient render_;
    std::string session_;
    Shown shown_;
    // Last, so that the reading ends before what it writes into goes.
    client::TaskScope reading_;
};

// The bare side of the opening benchmarks: each iteration times a render
// session of the Elephants mosaic opened at the viewport up to its first
// frame; the session is closed after its time is taken.
void timeBareSessionOpenings(benchmark::State& state, const palomir::v1::Viewport& viewport);

}  // namespace palomir::bench
