#pragma once

// A frame's work shared out between the GUI thread and the global thread
// pool without ever waiting on another thread: each part that a pool thread
// takes is made into a result of its own; the calling thread makes part 0
// and every part no pool thread has taken, then keeps the results that are
// ready and makes again, itself, any part still under way (whose late result
// is dropped). On a busy machine a pool thread the system has not run costs
// the frame nothing but that part's work. Inside a thread of the global pool
// Qt's raster engine blends each draw on that thread, so parts that paint pay
// no hand-off of their own.

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace palomir::map::detail {

// make(part) once for each part of 0..parts-1 (twice at most, the second
// time on the calling thread), results in part order. `make` is copied and
// may run after this returns, on a pool thread: it must own what it reads.
template <typename Result>
std::vector<Result> shareOut(int parts, std::function<Result(int part)> make) {
    std::vector<Result> results(std::size_t(std::max(parts, 0)));
    if (parts <= 0) return results;
    enum : int { kFree, kTaken, kReady };
    struct Shared {
        explicit Shared(int count, std::function<Result(int)> make)
            : states(std::size_t(count)), made(std::size_t(count)), make(std::move(make)) {}
        std::vector<std::atomic<int>> states;
        std::vector<std::optional<Result>> made;  // a part's, once its state is ready
        std::function<Result(int)> make;
    };
    auto shared = std::make_shared<Shared>(parts, std::move(make));
    for (int part = 1; part < parts; ++part) {
        QThreadPool::globalInstance()->tryStart([shared, part] {
            std::atomic<int>& state = shared->states[std::size_t(part)];
            int expected = kFree;
            if (!state.compare_exchange_strong(expected, kTaken)) return;
            shared->made[std::size_t(part)] = shared->make(part);
            state.store(kReady, std::memory_order_release);
        });
    }
    std::vector<int> under;
    for (int part = 0; part < parts; ++part) {
        int expected = kFree;
        if (shared->states[std::size_t(part)].compare_exchange_strong(expected, kTaken))
            results[std::size_t(part)] = shared->make(part);
        else
            under.push_back(part);
    }
    for (const int part : under) {
        if (shared->states[std::size_t(part)].load(std::memory_order_acquire) == kReady)
            results[std::size_t(part)] = std::move(*shared->made[std::size_t(part)]);
        else
            results[std::size_t(part)] = shared->make(part);
    }
    return results;
}

}  // namespace palomir::map::detail
