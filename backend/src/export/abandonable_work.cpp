#include "palomir/export/abandonable_work.hpp"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace palomir::exporting {
namespace {

using Work = std::function<Result<std::vector<std::uint8_t>>()>;

struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Result<std::vector<std::uint8_t>>> result;
};

struct Running {
    std::thread thread;
    std::shared_ptr<Outcome> outcome;
};

// Every thread started and not yet joined; joined as they are found ended,
// and all of them when the library's statics go.
class Threads {
  public:
    ~Threads() {
        std::list<Running> left;
        {
            const std::lock_guard lock(mutex_);
            left.swap(running_);
        }
        for (Running& running : left) running.thread.join();
    }

    // Starts `work` on a thread of its own; false when no thread can be had.
    bool start(std::shared_ptr<Outcome> outcome, const std::shared_ptr<const Work>& work) {
        reap();
        const std::lock_guard lock(mutex_);
        try {
            std::thread thread([outcome, work] {
                Result<std::vector<std::uint8_t>> result = (*work)();
                const std::lock_guard held(outcome->mutex);
                outcome->result.emplace(std::move(result));
                outcome->ended.notify_all();
            });
            running_.push_back(Running{std::move(thread), std::move(outcome)});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

  private:
    void reap() {
        std::list<Running> ended;
        {
            const std::lock_guard lock(mutex_);
            for (auto at = running_.begin(); at != running_.end();) {
                const auto next = std::next(at);
                const std::lock_guard held(at->outcome->mutex);
                if (at->outcome->result.has_value()) ended.splice(ended.end(), running_, at);
                at = next;
            }
        }
        for (Running& running : ended) running.thread.join();
    }

    std::mutex mutex_;
    std::list<Running> running_;
};

Threads& threads() {
    static Threads all;
    return all;
}

Error stopped() { return Error(ErrorCode::cancelled, "the export was stopped"); }

}  // namespace

Result<std::vector<std::uint8_t>> run_abandonable(
    std::stop_token stop, std::function<Result<std::vector<std::uint8_t>>()> work) {
    if (stop.stop_requested()) return stopped();
    auto outcome = std::make_shared<Outcome>();
    auto shared = std::make_shared<const Work>(std::move(work));
    // Without a thread nothing can be abandoned: the work runs here.
    if (!threads().start(outcome, shared)) return (*shared)();
    // Before the lock: a stop already requested runs the callback at once.
    const std::stop_callback wake(stop, [&outcome] {
        const std::lock_guard held(outcome->mutex);
        outcome->ended.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    outcome->ended.wait(lock, [&] { return outcome->result.has_value() || stop.stop_requested(); });
    if (outcome->result.has_value()) return std::move(*outcome->result);
    return stopped();
}

}  // namespace palomir::exporting
