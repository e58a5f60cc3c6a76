#pragma once

// A frame's work shared out between the GUI thread and the global thread
// pool without ever waiting on another thread: the calling thread makes part
// 0 while a few pool threads, as many as are free, start; each of them, and
// then the calling thread, takes the next part nobody has taken until none is
// left, so parts beyond the free threads' number are shared too rather than
// left to the calling thread. It then keeps the results that are ready and
// makes again, itself, any part still under way (whose late result is
// dropped), the last taken first, so that the earlier ones meanwhile finish.
// On a busy machine a pool thread the system has not run costs the frame
// nothing but that part's work. Inside a thread of the global pool Qt's raster
// engine blends each draw on that thread, so parts that paint pay no hand-off
// of their own.

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/map/background_thread.hpp"

namespace palomir::map::detail {

// make(part) once for each part of 0..parts-1 (twice at most, the second
// time on the calling thread), results in part order. `make` is copied and
// may run after this returns, on a pool thread: it must own what it reads.
template <typename Result>
std::vector<Result> shareOut(int parts, std::function<Result(int part)> make) {
    std::vector<Result> results(std::size_t(std::max(parts, 0)));
    if (parts <= 0) return results;
    struct Shared {
        explicit Shared(int count, std::function<Result(int)> make)
            : count(count),
              ready(std::size_t(count)),
              made(std::size_t(count)),
              make(std::move(make)) {}
        const int count;
        std::atomic<int> next{1};  // the next part nobody has taken
        std::vector<std::atomic<bool>> ready;
        std::vector<std::optional<Result>> made;  // a part's, once it is ready
        std::function<Result(int)> make;
        int take() {
            const int part = next.fetch_add(1, std::memory_order_relaxed);
            return part < count ? part : -1;
        }
    };
    auto shared = std::make_shared<Shared>(parts, std::move(make));
    QThreadPool* pool = QThreadPool::globalInstance();
    const int helpers = std::min(parts - 1, std::max(pool->maxThreadCount(), 1));
    for (int helper = 0; helper < helpers; ++helper) {
        const bool started = pool->tryStart([shared] {
            markBackgroundThread();
            for (int part = shared->take(); part >= 0; part = shared->take()) {
                shared->made[std::size_t(part)] = shared->make(part);
                shared->ready[std::size_t(part)].store(true, std::memory_order_release);
            }
        });
        if (!started) break;
    }
    results[0] = shared->make(0);
    std::vector<int> taken;  // by pool threads, in the order they took them
    int mine = shared->take();
    for (int part = 1; part < parts; ++part) {
        if (part == mine) {
            results[std::size_t(part)] = shared->make(part);
            mine = shared->take();
        } else {
            taken.push_back(part);
        }
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        const auto part = std::size_t(*it);
        if (shared->ready[part].load(std::memory_order_acquire))
            results[part] = std::move(*shared->made[part]);
        else
            results[part] = shared->make(*it);
    }
    return results;
}

}  // namespace palomir::map::detail
