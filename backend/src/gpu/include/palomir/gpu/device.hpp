#pragma once

// The compute device: the one entry point to palomir::gpu and the factory of
// every other object of the layer. This layer executes on the CPU: kernels run
// on a pool of worker threads over page-aligned host memory, with the classes,
// lifecycles, contracts and errors that the render pipeline relies on.
//
// Ownership: the engine creates one Device at start-up. Objects made by the
// device hold what they need of it (its worker pool among others) and never
// refer back to the Device handle, so they may outlive it.
// Threads: the device takes no lock; its factories may be called from any
// thread, and each returned object is used as its own header says.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/gpu/command_list.hpp"
#include "palomir/gpu/command_queue.hpp"
#include "palomir/gpu/kernel_library.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/gpu/objects.hpp"
#include "palomir/gpu/residency_set.hpp"
#include "palomir/gpu/timeline.hpp"

namespace palomir::gpu {

struct DeviceInfo {
    std::string name;                           // "cpu (8 threads)"
    std::uint32_t max_texture_size = 0;         // largest width or height in pixels
    std::uint64_t recommended_working_set = 0;  // bytes
    std::uint64_t max_buffer_length = 0;        // bytes
    bool flag = false;  // false as created; read by the render pipeline's executor
};

// What the machine offers, as the capability probe reports it.
struct DeviceCapabilities {
    bool present = true;          // a compute device exists at all
    std::string name;             // the device's name
    bool compute_kernels = true;  // runs the kernels of the kernel library
    bool unified_memory = true;   // kernels and the CPU share memory
    bool large_textures = false;  // textures up to 32768 px instead of 16384
    std::uint64_t recommended_working_set = 0;
    std::uint64_t max_buffer_length = 0;
    unsigned threads = 1;  // worker threads, the calling thread included
};

// Places where tests make the layer fail as a real device can.
enum class FaultPoint : int {
    compiler,           // creating the device's kernel compiler
    command_queue,      // creating a command queue
    command_allocator,  // creating a command list's parts, in order
    command_buffer,
    argument_table,
    constants_set,
    constant_memory,  // growing a command list's constant memory
    residency_set,
    texture,
    surface,          // the memory of a surface texture
    surface_texture,  // the texture over a surface
    buffer,
    wrap_buffer,
    heap,
    heap_texture,
    library_load,
    pipeline_compile,
    pipeline_reflection,
    execution,  // running a submitted command list
};

// Returns the error description to fail with at a point, or nothing to go on.
using FaultHook = std::function<std::optional<std::string>(FaultPoint)>;

struct DeviceOptions {
    // Replaces the system probe (tests of unsupported machines).
    std::function<DeviceCapabilities()> probe;
    // Replaces the maximum texture size (tests that force tiling).
    std::optional<std::uint32_t> max_texture_size;
    FaultHook faults;
    // Records a timeline of every loop and list the device runs (take_timeline).
    bool timeline = false;
};

// What this machine offers: every requirement met, one worker per hardware
// thread, half the memory available to the process as working set.
DeviceCapabilities system_capabilities();

class Device {
  public:
    struct Impl;
    explicit Device(std::unique_ptr<Impl> impl);
    Device(Device&& other) noexcept;
    Device& operator=(Device&& other) noexcept;
    ~Device();

    const DeviceInfo& info() const;
    // The worker threads, the calling one included.
    unsigned thread_count() const;
    // The timeline recorded since the last call, in order of the loops' and
    // lists' ends; empty unless the device was created with a timeline.
    std::vector<TimelineEntry> take_timeline();

    // A new texture's pixels are undefined until written (its memory may be
    // a released texture's); a new buffer's bytes are zeros.
    Result<Texture> create_texture(const TextureDescriptor& descriptor);
    // A shared, four-channel float texture over a new Surface, for frames that
    // go to the application without a copy.
    Result<Texture> create_surface_texture(const TextureDescriptor& descriptor);
    Result<Buffer> create_buffer(std::size_t size, std::string name);
    // Buffers over existing page-aligned memory, without a copy; the memory
    // stays mapped while the buffer or any other owner holds it.
    Result<Buffer> wrap_buffer(PageAlignedBuffer memory, std::string name);
    Result<Buffer> wrap_shared_buffer(std::shared_ptr<const PageAlignedBuffer> memory,
                                      std::string name);
    // The bytes and alignment a gpu_private texture takes in a placement heap.
    Result<HeapAllocation> heap_texture_allocation(const TextureDescriptor& descriptor) const;
    Result<Heap> create_heap(const HeapDescriptor& descriptor);
    Result<ResidencySet> create_residency_set(std::string name);
    Result<KernelLibrary> load_kernel_library(const std::filesystem::path& path);
    Result<ComputePipeline> create_compute_pipeline(const KernelLibrary& library,
                                                    const ComputePipelineDescriptor& descriptor);
    Result<CommandQueue> create_command_queue(std::string name);
    Result<CommandList> create_command_list(std::string name);

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

// The machine's device. Errors: GPU_UNSUPPORTED naming the first requirement
// the machine misses; INTERNAL when the kernel compiler cannot be made.
Result<Device> create_device();
Result<Device> create_device(const DeviceOptions& options);

}  // namespace palomir::gpu
