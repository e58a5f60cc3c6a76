// What the develop benchmarks share: a started backend with the Elephants
// mosaic imported, and waiting on a call from outside a coroutine.

#pragma once

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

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
void reportMedian(benchmark::State& state, const std::string& counter, std::vector<double> milliseconds);

// Milliseconds the calling thread has spent on a processor so far: read before
// and after a step, the GUI thread's own work in it, whatever the backend's
// threads do meanwhile.
double threadCpuMilliseconds();

namespace detail {
template <typename Response>
client::Task<> awaitInto(client::Call<Response> call, std::optional<client::Result<Response>>* out) {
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

    const std::shared_ptr<client::PalomirHost>& host() const { return backend_->host(); }
    client::Backend& backend() { return *backend_; }

  private:
    std::optional<std::string> start(std::string* error);

    QTemporaryDir runtime_;
    QTemporaryDir cache_;
    QTemporaryDir data_;
    QTemporaryDir photos_;
    std::unique_ptr<client::Backend> backend_;
    client::TaskScope scope_;
};

}  // namespace palomir::bench
