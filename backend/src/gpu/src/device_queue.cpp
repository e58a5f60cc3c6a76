#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "metal_objects.hpp"
#include "worker_pool.hpp"

namespace palomir::gpu::detail {

namespace {

// Tasks per worker thread for one dispatch: enough that uneven rows, threads
// that start late and a loop's last tasks even out (the pool hands a thread
// several consecutive tasks at once while its share lasts, so their number
// adds few kernel calls), few enough that each is far more work than taking it.
constexpr std::uint64_t k_tasks_per_thread = 16;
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

// Runs threadgroups [first, last) of a dispatch, recording how it failed.
void run_groups(const kernels::KernelDescription& kernel, const kernels::DispatchRecord& record,
                std::uint64_t first, std::uint64_t last, FailureRecord& failure) {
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
}

void run_dispatch(const DeviceCore& core, const DispatchCommand& command, FailureRecord& failure) {
    const kernels::DispatchRecord& record = command.record;
    const std::uint64_t total =
        std::uint64_t{record.groups.width} * record.groups.height * record.groups.depth;
    const std::uint64_t threads = record.grid.width * record.grid.height * record.grid.depth;
    const std::uint64_t tasks =
        task_count(total, threads, k_min_threads_per_task, core.pool->thread_count());
    const std::uint64_t per_task = total / tasks + (total % tasks != 0 ? 1 : 0);
    const kernels::KernelDescription& kernel = *command.state->kernel;
    core.pool->run_ranges(
        tasks,
        [&](std::size_t first_task, std::size_t last_task) {
            if (failure.failed()) return;
            const std::uint64_t first = first_task * per_task;
            const std::uint64_t last = std::min(total, last_task * per_task);
            if (first >= last) return;
            run_groups(kernel, record, first, last, failure);
        },
        TimelineKind::dispatch, kernel.name);
}

// The bytes one binding of a dispatch covers, and whether the kernel may
// write them.
struct BoundBytes {
    const std::byte* begin = nullptr;
    const std::byte* end = nullptr;
    bool writes = false;
};

std::vector<BoundBytes> bound_bytes(const DispatchCommand& command) {
    const kernels::KernelDescription& kernel = *command.state->kernel;
    const kernels::DispatchRecord& record = command.record;
    std::vector<BoundBytes> bound;
    for (std::uint32_t i = 0; i < kernel.binding_count; ++i) {
        const kernels::BindingDeclaration& declared = kernel.bindings[i];
        const bool writes = declared.access != kernels::BindingAccess::read_only;
        if (declared.type == kernels::BindingType::texture &&
            declared.index < kernels::k_max_texture_bindings) {
            const kernels::TextureArgument& texture = record.textures[declared.index];
            if (texture.base == nullptr || texture.height == 0) continue;
            const std::uint64_t bytes =
                texture.bytes_per_row * (texture.height - 1) +
                std::uint64_t{texture.width} *
                    bytes_per_pixel(static_cast<PixelFormat>(texture.format));
            bound.push_back({texture.base, texture.base + bytes, writes});
        } else if (declared.type == kernels::BindingType::buffer &&
                   declared.index < kernels::k_max_buffer_bindings) {
            const kernels::BufferArgument& buffer = record.buffers[declared.index];
            if (buffer.address == nullptr) continue;
            bound.push_back({buffer.address, buffer.address + buffer.size, writes});
        }
    }
    return bound;
}

// Whether two dispatches touch no byte that either writes: the order between
// them, whatever barrier stands there, then changes nothing either computes.
bool independent(std::span<const BoundBytes> a, std::span<const BoundBytes> b) {
    for (const BoundBytes& x : a) {
        for (const BoundBytes& y : b) {
            if ((x.writes || y.writes) && x.begin < y.end && y.begin < x.end) return false;
        }
    }
    return true;
}

bool same_shape(const kernels::DispatchRecord& a, const kernels::DispatchRecord& b) {
    const auto same = [](const auto& x, const auto& y) {
        return x.width == y.width && x.height == y.height && x.depth == y.depth;
    };
    return same(a.grid, b.grid) && same(a.groups, b.groups) &&
           same(a.threads_per_group, b.threads_per_group);
}

// The dispatches from `first` on that run as one loop: the following
// dispatches of the same pipeline over the same grid (across the barriers
// between them) as long as each touches nothing the others write. Sibling
// dispatches (one kernel over one tile for several outputs) then read their
// common inputs block by block while those are in a core's cache, and end
// in one loop instead of one loop each.
std::vector<const DispatchCommand*> sibling_dispatches(std::span<const Command> commands,
                                                       std::size_t first, std::size_t& next) {
    const auto& lead = std::get<DispatchCommand>(commands[first]);
    std::vector<const DispatchCommand*> siblings{&lead};
    std::vector<std::vector<BoundBytes>> bound;
    next = first + 1;
    for (std::size_t i = first + 1; i < commands.size(); ++i) {
        if (std::holds_alternative<BarrierCommand>(commands[i])) continue;
        const auto* dispatch = std::get_if<DispatchCommand>(&commands[i]);
        if (dispatch == nullptr || dispatch->state != lead.state ||
            !same_shape(dispatch->record, lead.record)) {
            break;
        }
        if (bound.empty()) bound.push_back(bound_bytes(lead));
        std::vector<BoundBytes> own = bound_bytes(*dispatch);
        const bool alone = std::ranges::all_of(
            bound, [&](const std::vector<BoundBytes>& other) { return independent(own, other); });
        if (!alone) break;
        bound.push_back(std::move(own));
        siblings.push_back(dispatch);
        next = i + 1;
    }
    return siblings;
}

// Runs sibling dispatches as one loop: each task runs its threadgroups of
// every dispatch in turn.
void run_siblings(const DeviceCore& core, std::span<const DispatchCommand* const> siblings,
                  FailureRecord& failure) {
    const kernels::DispatchRecord& lead = siblings.front()->record;
    const std::uint64_t total =
        std::uint64_t{lead.groups.width} * lead.groups.height * lead.groups.depth;
    const std::uint64_t threads =
        lead.grid.width * lead.grid.height * lead.grid.depth * siblings.size();
    const std::uint64_t tasks =
        task_count(total, threads, k_min_threads_per_task, core.pool->thread_count());
    const std::uint64_t per_task = total / tasks + (total % tasks != 0 ? 1 : 0);
    const kernels::KernelDescription& kernel = *siblings.front()->state->kernel;
    std::string label;
    if (core.pool->records_timeline()) label = fmt::format("{} x{}", kernel.name, siblings.size());
    core.pool->run_ranges(
        tasks,
        [&](std::size_t first_task, std::size_t last_task) {
            for (std::size_t task = first_task; task < last_task; ++task) {
                const std::uint64_t first = task * per_task;
                const std::uint64_t last = std::min(total, first + per_task);
                for (const DispatchCommand* dispatch : siblings) {
                    if (failure.failed() || first >= last) return;
                    run_groups(kernel, dispatch->record, first, last, failure);
                }
            }
        },
        TimelineKind::dispatch, label);
}

// About the bytes of one band of the widest image of a row pass: a band of
// each image the pass reads and writes then stays in a core's cache from one
// dispatch to the next.
constexpr std::uint64_t k_band_bytes = 96 * 1024;
constexpr std::uint64_t k_most_band_rows = 64;
constexpr std::size_t k_band_alignment = 64;

// The band memory of this thread's transient rows, kept from pass to pass so
// that it is touched once.
std::byte* band_memory(std::size_t bytes) {
    thread_local std::unique_ptr<std::byte[]> memory;
    thread_local std::size_t size = 0;
    if (size < bytes) {
        memory = std::make_unique_for_overwrite<std::byte[]>(bytes + k_band_alignment);
        size = bytes;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(memory.get());
    return reinterpret_cast<std::byte*>((address + k_band_alignment - 1) &
                                        ~std::uintptr_t{k_band_alignment - 1});
}

// Runs a row pass band by band: each task takes a band of rows of the pass's
// row space through every dispatch in order, with the transient textures'
// rows in band memory of its thread. Threadgroups become single rows, which
// the pass's dispatches allow (their threads compute on their own), so every
// dispatch starts and ends its part of a band at the band's edges.
void run_row_pass(const DeviceCore& core, const RowPassCommand& pass, FailureRecord& failure) {
    std::int64_t top = std::numeric_limits<std::int64_t>::max();
    std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    std::uint64_t widest = 1;
    for (std::size_t i = 0; i < pass.dispatches.size(); ++i) {
        const kernels::DispatchRecord& record = pass.dispatches[i].record;
        top = std::min(top, pass.origins[i]);
        bottom = std::max(bottom, pass.origins[i] + static_cast<std::int64_t>(record.grid.height));
        widest = std::max<std::uint64_t>(widest, record.grid.width * 4 * sizeof(float));
    }
    const std::uint64_t band_rows =
        std::clamp<std::uint64_t>(k_band_bytes / widest, 1, k_most_band_rows);
    const auto rows = static_cast<std::uint64_t>(bottom - top);
    const std::uint64_t bands = rows / band_rows + (rows % band_rows != 0 ? 1 : 0);
    // Each slot of band memory as large as its largest transient's band.
    std::vector<std::size_t> slot_bytes;
    for (const TransientRows& transient : pass.transients) {
        if (slot_bytes.size() <= transient.slot) slot_bytes.resize(transient.slot + 1, 0);
        slot_bytes[transient.slot] =
            std::max(slot_bytes[transient.slot],
                     align_up(transient.bytes_per_row * band_rows, k_band_alignment));
    }
    std::vector<std::size_t> slot_offsets;
    std::size_t band_bytes = 0;
    for (const std::size_t bytes : slot_bytes) {
        slot_offsets.push_back(band_bytes);
        band_bytes += bytes;
    }
    std::vector<std::size_t> offsets;
    for (const TransientRows& transient : pass.transients) {
        offsets.push_back(slot_offsets[transient.slot]);
    }
    std::string label;
    if (core.pool->records_timeline()) {
        label = fmt::format("{} +{}", pass.dispatches.front().state->kernel->name,
                            pass.dispatches.size() - 1);
    }
    core.pool->run(
        bands,
        [&](std::size_t band) {
            if (failure.failed()) return;
            const std::int64_t y0 = top + static_cast<std::int64_t>(band * band_rows);
            const std::int64_t y1 = std::min(bottom, y0 + static_cast<std::int64_t>(band_rows));
            std::byte* memory = band_bytes > 0 ? band_memory(band_bytes) : nullptr;
            kernels::DispatchRecord record;
            for (std::size_t i = 0; i < pass.dispatches.size() && !failure.failed(); ++i) {
                const DispatchCommand& command = pass.dispatches[i];
                const auto height = static_cast<std::int64_t>(command.record.grid.height);
                const std::int64_t r0 = std::max<std::int64_t>(0, y0 - pass.origins[i]);
                const std::int64_t r1 = std::min(height, y1 - pass.origins[i]);
                if (r0 >= r1) continue;
                record = command.record;
                record.threads_per_group.height = 1;
                record.groups.height = static_cast<std::uint32_t>(command.record.grid.height);
                for (const TransientBinding& binding : pass.transient_bindings) {
                    if (binding.dispatch != i) continue;
                    const TransientRows& transient = pass.transients[binding.transient];
                    // Texel row y of the transient lands in band memory at row
                    // y - (y0 - origin): every row the band touches is in it.
                    const std::int64_t first_row = y0 - transient.origin;
                    const auto address =
                        reinterpret_cast<std::intptr_t>(memory + offsets[binding.transient]) -
                        first_row * static_cast<std::int64_t>(transient.bytes_per_row);
                    record.textures[binding.texture_index].base =
                        reinterpret_cast<std::byte*>(address);
                }
                const std::uint64_t groups_x = record.groups.width;
                run_groups(*command.state->kernel, record,
                           static_cast<std::uint64_t>(r0) * groups_x,
                           static_cast<std::uint64_t>(r1) * groups_x, failure);
            }
        },
        TimelineKind::row_pass, label);
}

void run_copy(const DeviceCore& core, const CopyCommand& copy) {
    const std::size_t pixel = bytes_per_pixel(copy.from->format);
    const std::size_t row_bytes = pixel * copy.region.width;
    const std::uint32_t rows = copy.region.height;
    const std::size_t tasks = task_count(rows, std::uint64_t{rows} * row_bytes,
                                         k_min_bytes_per_task, core.pool->thread_count());
    const std::size_t per_task = rows / tasks + (rows % tasks != 0 ? 1 : 0);
    core.pool->run_ranges(
        tasks,
        [&](std::size_t first_task, std::size_t last_task) {
            const std::size_t end = std::min<std::size_t>(rows, last_task * per_task);
            for (std::size_t v = first_task * per_task; v < end; ++v) {
                const std::byte* source = copy.from->base +
                                          (copy.region.y + v) * copy.from->bytes_per_row +
                                          copy.region.x * pixel;
                std::byte* target = copy.to->base +
                                    (copy.destination_y + v) * copy.to->bytes_per_row +
                                    copy.destination_x * pixel;
                std::memmove(target, source, row_bytes);
            }
        },
        TimelineKind::copy, "copy");
}

// Settles the scratch of every kernel library the commands dispatched to,
// once each, after all of them ran.
void settle_scratch(std::span<const Command> commands) {
    std::vector<kernels::SettleFunction> settles;
    const auto note = [&settles](const DispatchCommand& dispatch) {
        const kernels::SettleFunction settle = dispatch.state->library->table->settle_scratch;
        if (settle != nullptr && std::ranges::find(settles, settle) == settles.end()) {
            settles.push_back(settle);
        }
    };
    for (const Command& command : commands) {
        if (const auto* dispatch = std::get_if<DispatchCommand>(&command)) {
            note(*dispatch);
        } else if (const auto* pass = std::get_if<RowPassCommand>(&command)) {
            for (const DispatchCommand& dispatch : pass->dispatches) note(dispatch);
        }
    }
    for (const kernels::SettleFunction settle : settles) settle();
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
    for (std::size_t i = 0; i < commands.size();) {
        const Command& command = commands[i];
        std::size_t next = i + 1;
        // Every command finishes before the next starts, which orders whatever a
        // barrier orders; sibling dispatches that share no written byte run
        // together.
        if (const auto* dispatch = std::get_if<DispatchCommand>(&command)) {
            const std::vector<const DispatchCommand*> siblings =
                sibling_dispatches(commands, i, next);
            if (siblings.size() == 1) {
                run_dispatch(core, *dispatch, failure);
            } else {
                run_siblings(core, siblings, failure);
            }
        } else if (const auto* copy = std::get_if<CopyCommand>(&command)) {
            run_copy(core, *copy);
        } else if (const auto* pass = std::get_if<RowPassCommand>(&command)) {
            run_row_pass(core, *pass, failure);
        }
        if (failure.failed()) break;
        i = next;
    }
    settle_scratch(commands);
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
