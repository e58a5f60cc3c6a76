// GetInfo awaited from a coroutine of the GUI thread (encode, palomir_call, the
// host thread's copy, decoding on "palomir.client", the queued resumption)
// against a bare palomir_call round trip on the same host: the difference is
// what the client layer adds to every unary call.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::client {
namespace {

// Times one request at a time to the same method by two paths: a coroutine resumed through the Qt
// event loop, and a raw callback that wakes a blocked thread. Each benchmark creates its host
// before the timed loop and shuts it down after, so only round trips count. Both wait on a flag
// local to the iteration.
constexpr const char* kGetInfo = "palomir.v1.SystemService/GetInfo";

QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "palomir_app_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

Task<> getInfo(PalomirHost* host, bool* done) {
    Result<palomir::v1::GetInfoResponse> info =
        co_await host->call<palomir::v1::GetInfoResponse>(kGetInfo, palomir::v1::GetInfoRequest());
    *done = info.ok();
}

void BM_GetInfoAwaited(benchmark::State& state) {
    application();
    auto host = PalomirHost::create(linkedBackend(), PalomirHostOptions()).value();
    TaskScope scope;
    for (auto _ : state) {
        bool done = false;
        // The coroutine resumes on this thread, so the wait has to pump events; blocking here
        // would stall it.
        scope.start(getInfo(host.get(), &done));
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    host->close();
}
BENCHMARK(BM_GetInfoAwaited)->UseRealTime();

struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

void BM_GetInfoBareCall(benchmark::State& state) {
    const BackendFunctions& backend = linkedBackend();
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    palomir_host* host = backend.hostCreate(nullptr, &error, &errorLength);
    for (auto _ : state) {
        Waiter waiter;
        // A default request encodes to zero bytes, so null with length 0 sends the same message.
        backend.call(
            host, kGetInfo, nullptr, 0,
            [](void* user, std::uint64_t, std::int32_t, const std::uint8_t*, std::size_t) {
                auto& waiter = *static_cast<Waiter*>(user);
                std::lock_guard lock(waiter.mutex);
                waiter.done = true;
                // Notified under the lock: the waiter lives on the other thread's stack and could
                // be destroyed once the mutex is free.
                waiter.changed.notify_one();
            },
            &waiter);
        std::unique_lock lock(waiter.mutex);
        waiter.changed.wait(lock, [&] { return waiter.done; });
    }
    backend.hostDestroy(host);
}
BENCHMARK(BM_GetInfoBareCall)->UseRealTime();

}  // namespace
}  // namespace palomir::client
