#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "metal_objects.hpp"
#include "worker_pool.hpp"

namespace palomir::gpu::detail {

namespace {

// Tasks per worker thread for one dispatch: enough that uneven rows even out,
// few enough that handing them out costs nothing next to the work.
constexpr std::uint64_t k_tasks_per_thread = 4;
// The least work of one task: below it, handing a piece of a dispatch to
// another thread costs more than running it, so small dispatches (a tile's
// corner, a reduced image) run on fewer threads, down to the calling one.
constexpr std::uint64_t k_min_threads_per_task = 1024;
constexpr std::uint64_t k_min_bytes_per_task = 64 * 1024;

// How many tasks `units` pieces (threadgroups, rows) are cut into when they
// hold `work` (threads, bytes) in all and a task should hold `least_work`.
std::uint64_t task_count(std::uint64_t units, std::uint64_t work, std::uint64_t least_work,
                         unsigned threads) {
    const std::uint64_t by_work = std::max<std::uint64_t>(1, work / least_work);
    return std::min({units, k_tasks_per_thread * threads, by_work});
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first failure of a command; later ones are dropped.
class FailureRecord {
public:
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    void record(std::string reason, std::int64_t code) {
        const std::lock_guard lock(mutex_);
        if (failed_.load(std::memory_order_relaxed)) return;
        reason_ = std::move(reason);
        code_ = code;
        failed_.store(true, std::memory_order_relaxed);
    }

    void fill(CommitFeedback& feedback) {
        const std::lock_guard lock(mutex_);
        feedback.failed = true;
        feedback.reason = reason_;
        feedback.domain = std::string(k_execution_domain);
        feedback.code = code_;
    }

private:
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string reason_;
    std::int64_t code_ = 0;
};

void run_dispatch(const DeviceCore& core, const DispatchCommand& command, FailureRecord& failure) {
    const kernels::DispatchRecord& record = command.record;
    const std::uint64_t total = std::uint64_t{record.groups.width} * record.groups.height *
                                record.groups.depth;
    const std::uint64_t threads = record.grid.width * record.grid.height * record.grid.depth;
    const std::uint64_t tasks =
        task_count(total, threads, k_min_threads_per_task, core.pool->thread_count());
    const std::uint64_t per_task = total / tasks + (total % tasks != 0 ? 1 : 0);
    const kernels::KernelDescription& kernel = *command.state->kernel;
    core.pool->run(tasks, [&](std::size_t task) {
        if (failure.failed()) return;
        const std::uint64_t first = task * per_task;
        const std::uint64_t last = std::min(total, first + per_task);
        if (first >= last) return;
        try {
            if (const int status = kernel.run(record, first, last); status != 0) {
                failure.record(fmt::format("kernel '{}' failed with status {}", kernel.name, status),
                               k_kernel_failed);
            }
        } catch (const std::exception& e) {
            failure.record(fmt::format("kernel '{}' failed: {}", kernel.name, e.what()),
                           k_kernel_threw);
        } catch (...) {
            failure.record(fmt::format("kernel '{}' failed with an unknown exception", kernel.name),
                           k_kernel_threw);
        }
    });
}

void run_copy(const DeviceCore& core, const CopyCommand& copy) {
    const std::size_t pixel = bytes_per_pixel(copy.from->format);
    const std::size_t row_bytes = pixel * copy.region.width;
    const std::uint32_t rows = copy.region.height;
    const std::size_t tasks = task_count(rows, std::uint64_t{rows} * row_bytes,
                                         k_min_bytes_per_task, core.pool->thread_count());
    const std::size_t per_task = rows / tasks + (rows % tasks != 0 ? 1 : 0);
    core.pool->run(tasks, [&](std::size_t task) {
        const std::size_t end = std::min<std::size_t>(rows, (task + 1) * per_task);
        for (std::size_t v = task * per_task; v < end; ++v) {
            const std::byte* source = copy.from->base + (copy.region.y + v) * copy.from->bytes_per_row +
                                      copy.region.x * pixel;
            std::byte* target = copy.to->base + (copy.destination_y + v) * copy.to->bytes_per_row +
                                copy.destination_x * pixel;
            std::memmove(target, source, row_bytes);
        }
    });
}

}  // namespace

CommitFeedback execute_commands(const DeviceCore& core, std::span<const Command> commands) {
    CommitFeedback feedback;
    if (std::optional<std::string> reason = core.fault(FaultPoint::execution)) {
        feedback.failed = true;
        feedback.reason = *reason;
        feedback.domain = std::string(k_execution_domain);
        feedback.code = k_injected_fault;
        return feedback;
    }
    FailureRecord failure;
    for (const Command& command : commands) {
        // Every command finishes before the next starts, which orders whatever a
        // barrier orders.
        if (const auto* dispatch = std::get_if<DispatchCommand>(&command)) {
            run_dispatch(core, *dispatch, failure);
        } else if (const auto* copy = std::get_if<CopyCommand>(&command)) {
            run_copy(core, *copy);
        }
        if (failure.failed()) break;
    }
    if (failure.failed()) failure.fill(feedback);
    return feedback;
}

DeviceQueue::DeviceQueue(std::shared_ptr<const DeviceCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

DeviceQueue::~DeviceQueue() = default;

void DeviceQueue::add_residency_set(const DeviceResidencySet* set) {
    residency_sets_.push_back(set);
}

void DeviceQueue::remove_residency_set(const DeviceResidencySet* set) {
    std::erase(residency_sets_, set);
}

std::uint64_t DeviceQueue::commit() { return committed_++; }

CommitFeedback DeviceQueue::run(std::uint64_t ticket, const CommandBuffer& buffer) {
    {
        std::unique_lock lock(turn_mutex_);
        turn_.wait(lock, [&] { return running_ == ticket; });
    }
    // The next buffer's turn comes however this one ends.
    struct PassTurn {
        DeviceQueue& queue;
        ~PassTurn() {
            {
                const std::lock_guard lock(queue.turn_mutex_);
                ++queue.running_;
            }
            queue.turn_.notify_all();
        }
    } pass_turn{*this};
    const double start = now_seconds();
    CommitFeedback feedback = execute_commands(*core_, buffer.allocator->commands);
    feedback.gpu_start = start;
    feedback.gpu_end = now_seconds();
    return feedback;
}

}  // namespace palomir::gpu::detail
