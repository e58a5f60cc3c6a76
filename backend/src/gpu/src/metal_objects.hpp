#pragma once

// The implementation objects of every handle of palomir::gpu, and the device
// objects they own: the CPU stand-ins for a GPU API's device, memory, residency
// sets, pipeline states, command buffers and queue. Every source of the layer
// reads the fields of any class's implementation through this one header
// (command lists read a pipeline's bindings, queues read residency sets).

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/gpu/command_list.hpp"
#include "palomir/gpu/command_queue.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/gpu/kernel_library.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/gpu/residency_set.hpp"
#include "palomir/kernels/kernel_table.hpp"

// A contract check that quotes `text` as its condition: for conditions stated
// with std::ranges::contains and std::ranges::count, which this standard
// library lacks or which read better than the helper that stands in.
#define PALOMIR_GPU_CHECK(text, condition, message)                               \
    do {                                                                          \
        if (!(condition)) [[unlikely]] {                                          \
            ::palomir::report_assertion_failure((text), (message),                \
                                                std::source_location::current()); \
        }                                                                         \
    } while (false)

namespace palomir::gpu::detail {

class WorkerPool;

// std::ranges::contains of C++23.
template <typename Range, typename Value, typename Projection = std::identity>
bool contains(const Range& range, const Value& value, Projection projection = {}) {
    return std::ranges::find(range, value, projection) != std::ranges::end(range);
}

struct ImplAccess {
    template <typename Handle>
    static typename Handle::Impl* get(const Handle& handle) {
        return handle.impl_.get();
    }
};

// The implementation object of a handle; a moved-from handle is a contract
// failure.
template <typename Handle>
typename Handle::Impl& checked_impl(const Handle& handle) {
    typename Handle::Impl* impl = ImplAccess::get(handle);
    PALOMIR_CHECK(impl != nullptr, "use of a moved-from palomir::gpu object");
    return *impl;
}

// ----- device

// What every object made by one device shares of it.
struct DeviceCore {
    std::string name;
    std::uint64_t max_buffer_length = 0;
    FaultHook faults;
    std::shared_ptr<WorkerPool> pool;

    // The description to fail with at `point`, when a test injected a fault.
    std::optional<std::string> fault(FaultPoint point) const {
        return faults ? faults(point) : std::nullopt;
    }
};

// Builds pipelines; holds nothing but the device it belongs to.
struct KernelCompiler {
    std::shared_ptr<const DeviceCore> core;
};

// ----- memory

// What a residency set holds: the memory of one buffer, texture or heap.
struct Allocation {
    virtual ~Allocation() = default;
    std::string label;
};

struct HeapMemory : Allocation {
    PageAlignedBuffer memory;
    std::size_t size = 0;  // the bytes asked for; the mapping may be longer
};

struct BufferMemory : Allocation {
    // Wrapped memory is shared with its other owners; allocated memory is
    // owned here alone.
    std::shared_ptr<const PageAlignedBuffer> memory;
    std::byte* contents = nullptr;
    std::size_t mapped = 0;  // whole pages
    std::size_t length() const { return mapped; }
};

struct TextureMemory : Allocation {
    std::shared_ptr<HeapMemory> heap;  // the heap it is placed in, or null
    PageAlignedBuffer own;             // memory of a texture outside heaps and surfaces
    SurfaceRef surface;                // memory of a surface texture
    std::byte* base = nullptr;
    std::uint64_t bytes_per_row = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::rgba32_float;
    // A view's: the texture whose memory it covers (never a view itself).
    std::shared_ptr<const TextureMemory> viewed;

    // The allocation that residency sets hold for this texture: its own, or
    // the viewed texture's (a view is never added to a set itself).
    const Allocation* resident() const { return viewed ? viewed.get() : this; }
    // What ordering between commands goes by: the heap's memory, which
    // aliased textures share, or the resident allocation.
    const void* tracked() const {
        return heap ? static_cast<const void*>(heap.get()) : static_cast<const void*>(resident());
    }
};

// The footprint of a texture in a placement heap: rows back to back, the whole
// rounded up to the placement alignment.
inline constexpr std::size_t k_heap_alignment = 256;

// Memory for `bytes` bytes (at least one page), or nothing when the system
// refuses it. Fresh zeros, or, for memory written whole before it is read,
// possibly the memory of a released texture with its bytes; on huge pages
// where it is written and read over and over, a heap's (see bulk_memory.hpp).
std::optional<PageAlignedBuffer> allocate_device_memory(std::size_t bytes,
                                                        BulkContent content = BulkContent::fresh,
                                                        BulkPages pages = BulkPages::small);

// The texture size test: width, then height, in [1, maximum].
Status check_texture_size(const TextureDescriptor& descriptor, std::uint32_t maximum);

// The buffer size test: `value` in [1, maximum]; `what` is the thing sized.
Status check_buffer_size(std::string_view what, std::string_view argument, std::uint64_t value,
                         std::uint64_t maximum);

// Ends the process for a storage mode or usage outside its enumeration (the
// format is tested by bytes_per_pixel).
void check_descriptor_values(const TextureDescriptor& descriptor);

// The bytes of a texture's pixels, rows back to back.
std::uint64_t texture_bytes(const TextureDescriptor& descriptor);

struct DeviceResidencySet {
    std::string label;
    std::unordered_map<const Allocation*, std::shared_ptr<const Allocation>> allocations;
};

}  // namespace palomir::gpu::detail

namespace palomir::gpu {

struct Buffer::Impl {
    std::shared_ptr<detail::BufferMemory> buffer;
    std::size_t size = 0;
    std::string name;
};

struct Texture::Impl {
    std::shared_ptr<detail::TextureMemory> texture;
    TextureDescriptor descriptor;
    SurfaceRef surface;  // null unless made over a surface
};

struct Heap::Impl {
    std::shared_ptr<detail::HeapMemory> heap;
    std::uint32_t max_texture_size = 0;
    std::string name;
    std::shared_ptr<const detail::DeviceCore> device;  // for injected faults only
};

struct ResidencySet::Impl {
    std::unique_ptr<detail::DeviceResidencySet> set;
    std::string name;
    mutable std::mutex mutex;
    bool uncommitted_changes = false;
    mutable std::atomic<int> attachments{0};  // changed through const pointers by queues and lists

    bool has_uncommitted_changes() const;
    // Whether the set holds `allocation`; takes the mutex.
    bool contains(const detail::Allocation* allocation) const;
};

}  // namespace palomir::gpu

namespace palomir::gpu::detail {

// ----- kernels and pipelines

struct LoadedLibrary {
    void* handle = nullptr;  // from dlopen; closed when the last user goes
    const kernels::KernelTable* table = nullptr;
    LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    const kernels::KernelDescription* find(std::string_view name) const;
};

struct PipelineState {
    std::shared_ptr<const LoadedLibrary> library;  // keeps the code loaded
    const kernels::KernelDescription* kernel = nullptr;
    std::vector<kernels::ConstantArgument> constants;
    std::uint32_t execution_width = 0;
    std::uint32_t max_threads = 0;
    std::string label;
};

struct ThreadgroupShape {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
};

Result<ComputePipeline> create_compute_pipeline(const KernelCompiler& compiler,
                                                const KernelLibrary& library,
                                                const ComputePipelineDescriptor& descriptor);

}  // namespace palomir::gpu::detail

namespace palomir::gpu {

struct KernelLibrary::Impl {
    std::shared_ptr<const detail::LoadedLibrary> library;
    std::filesystem::path path;
};

struct ComputePipeline::Impl {
    std::shared_ptr<const detail::PipelineState> state;
    std::string name;
    std::vector<KernelBinding> bindings;
    detail::ThreadgroupShape threadgroup;

    // The first binding of that kind and index, or null.
    const KernelBinding* find_binding(BindingKind kind, std::uint32_t index) const;
};

}  // namespace palomir::gpu

namespace palomir::gpu::detail {

// ----- commands

struct DispatchCommand {
    std::shared_ptr<const PipelineState> state;
    kernels::DispatchRecord record;
};

struct CopyCommand {
    std::shared_ptr<const TextureMemory> from;
    std::shared_ptr<const TextureMemory> to;
    TextureRegion region;
    std::uint32_t destination_x = 0;
    std::uint32_t destination_y = 0;
};

// Orders everything before it against everything after it.
struct BarrierCommand {
    std::uint32_t visibility = 0;  // 1: device memory; 3: also aliased heap memory
};

// A texture of a row pass that lives only in band memory: its rows, the row
// of the pass's row space its texel row 0 is, and its slot of band memory,
// which it shares with transients whose dispatches come wholly before or
// after its own.
struct TransientRows {
    std::uint64_t bytes_per_row = 0;
    std::uint32_t height = 0;
    std::int64_t origin = 0;
    std::uint32_t slot = 0;
};

// Where a dispatch of a row pass binds a transient texture.
struct TransientBinding {
    std::uint32_t dispatch = 0;
    std::uint32_t texture_index = 0;
    std::uint32_t transient = 0;
};

// The dispatches of one row pass (CommandList::begin_row_pass), in order, each
// with the row of the pass's row space its thread row 0 is.
struct RowPassCommand {
    std::vector<DispatchCommand> dispatches;
    std::vector<std::int64_t> origins;
    std::vector<TransientRows> transients;
    std::vector<TransientBinding> transient_bindings;
};

using Command = std::variant<DispatchCommand, CopyCommand, BarrierCommand, RowPassCommand>;

// The memory of recorded commands; reset by every begin.
struct CommandAllocator {
    std::vector<Command> commands;
};

struct CommandBuffer {
    std::string label;
    CommandAllocator* allocator = nullptr;  // while open
    bool open = false;
    // The sets named for this command buffer at submission.
    std::vector<const DeviceResidencySet*> residency_sets;
};

// The bindings every dispatch of a list goes through. Entries stay until
// overwritten, as the dispatches of one list are encoded one after another.
struct ArgumentTable {
    kernels::TextureArgument textures[kernels::k_max_texture_bindings] = {};
    kernels::BufferArgument buffers[kernels::k_max_buffer_bindings] = {};
};

// Appends commands to an open command buffer.
struct ComputeEncoder {
    CommandBuffer* buffer = nullptr;
    const ArgumentTable* table = nullptr;
    std::shared_ptr<const PipelineState> state;

    void dispatch(kernels::Size3 groups, kernels::Size3 threads, kernels::Extent3 grid);
    void barrier(std::uint32_t visibility);
    void copy(const CopyCommand& copy);
    void end_encoding() { buffer = nullptr; }
};

struct ConstantChunk {
    std::shared_ptr<BufferMemory> buffer;
    std::size_t used = 0;
};

struct UsedResource {
    const Allocation* resource = nullptr;
    const Allocation* heap = nullptr;  // the heap the resource lies in, or null
    std::string_view kind;             // "texture" or "buffer"
    std::string_view name;             // a view of the handle's name
};

struct ResourceAccess {
    const void* tracked = nullptr;
    bool reads = false;
    bool writes = false;
    bool via_heap = false;
};

Result<CommandList> create_command_list(const std::shared_ptr<const DeviceCore>& device,
                                        std::string name);

// ----- queue

// How a submission ended, as the device reports it to its feedback handler.
struct CommitFeedback {
    double gpu_start = 0.0;
    double gpu_end = 0.0;
    bool failed = false;
    std::string reason;
    std::string domain;
    std::int64_t code = 0;
};

// Runs committed command buffers in the order of their commits, each on the
// thread that committed it, with each command's work spread over the device's
// workers. A submitter waits for the device anyway, so its thread runs the
// work: no hand-over to another thread and back per submission.
class DeviceQueue {
  public:
    DeviceQueue(std::shared_ptr<const DeviceCore> core, std::string label);
    ~DeviceQueue();

    void add_residency_set(const DeviceResidencySet* set);
    void remove_residency_set(const DeviceResidencySet* set);
    // The buffer's place in the queue; taken under the command queue's lock, so
    // places follow the order of the commits.
    std::uint64_t commit();
    // Waits until every buffer committed before `ticket` has run, runs
    // `buffer`'s commands and returns how it went, with its times.
    CommitFeedback run(std::uint64_t ticket, const CommandBuffer& buffer);

  private:
    std::shared_ptr<const DeviceCore> core_;
    std::string label_;
    std::vector<const DeviceResidencySet*> residency_sets_;
    std::uint64_t committed_ = 0;  // under the command queue's lock
    std::mutex turn_mutex_;
    std::condition_variable turn_;
    std::uint64_t running_ = 0;  // the ticket whose turn it is; under turn_mutex_
};

// Runs the commands in order; returns how it went (without times).
CommitFeedback execute_commands(const DeviceCore& core, std::span<const Command> commands);

// The error domain of device execution failures, and its codes.
inline constexpr std::string_view k_execution_domain = "palomir.gpu.execution";
inline constexpr std::int64_t k_kernel_failed = 1;
inline constexpr std::int64_t k_kernel_threw = 2;
inline constexpr std::int64_t k_injected_fault = 3;

}  // namespace palomir::gpu::detail

namespace palomir::gpu {

struct CommandList::Impl {
    std::unique_ptr<detail::CommandAllocator> allocator;
    std::unique_ptr<detail::CommandBuffer> command_buffer;
    std::unique_ptr<detail::ArgumentTable> argument_table;
    std::unique_ptr<detail::DeviceResidencySet> constants_set;
    std::vector<detail::ConstantChunk> constant_chunks;
    std::size_t current_chunk = 0;
    std::string name;
    bool recording = false;
    std::unique_ptr<detail::ComputeEncoder> encoder;
    std::vector<const ResidencySet::Impl*> residency_sets;
    std::vector<detail::UsedResource> used_resources;
    std::vector<const void*> read_since_barrier;
    std::vector<const void*> written_since_barrier;
    std::shared_ptr<const detail::DeviceCore> core;
    // While a row pass is open: the index of its first command, and the
    // textures each of its dispatches binds (index, memory, written).
    struct PassBinding {
        std::uint32_t dispatch = 0;
        std::uint32_t index = 0;
        const detail::TextureMemory* memory = nullptr;
        bool writes = false;
    };
    std::optional<std::size_t> row_pass_start;
    std::uint32_t row_pass_dispatches = 0;
    std::vector<PassBinding> row_pass_bindings;
    // When the recording began, for the device's timeline.
    double began = 0.0;

    // Ends the encoder's encoding and releases it.
    void end_encoding();
    // Closes the recording after its submission: sets released, tracking emptied.
    void finish_submission();
};

struct CommandQueue::Impl {
    std::unique_ptr<detail::DeviceQueue> queue;
    std::string name;
    std::mutex mutex;
    std::vector<const ResidencySet::Impl*> residency_sets;

    // Detaches every set; the caller holds `mutex`.
    void detach_all();
};

struct Device::Impl {
    std::shared_ptr<const detail::DeviceCore> device;
    std::unique_ptr<detail::KernelCompiler> compiler;
    DeviceInfo info;
};

}  // namespace palomir::gpu
