/*
 * Builds and tears down a Device, whose kernels run on a pool of CPU threads. create_device takes
 * capabilities from the caller's probe or, without one, from system_capabilities, and turns an
 * unmet requirement into an Error before it builds anything. It then fills one DeviceCore, holding
 * the limits, the fault settings and the worker pool, which the compiler and the device inside
 * Impl share. Thread count and timeline queries go straight to that pool.
 */
#include <fmt/format.h>

#include <fstream>
#include <string>
#include <thread>

#include "metal_objects.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/memory.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "worker_pool.hpp"

namespace palomir::gpu {

namespace {

constexpr std::uint32_t k_texture_size = 16384;
constexpr std::uint32_t k_large_texture_size = 32768;
// Host memory has no buffer limit of its own; this bound keeps sizes well
// inside what offsets and byte counts of the layer can hold.
constexpr std::uint64_t k_max_buffer_length = std::uint64_t{1} << 36;

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
std::uint64_t available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kibibytes = 0;
    std::string unit;
    // Each line is read as key, number, unit; the loop stops at the first text that does not fit
    // this, and a file that failed to open skips it, so both end in 0.
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:") return kibibytes * 1024;
    }
    return 0;
}

Error requirement_error(const std::string& device, std::string_view key, std::string_view text) {
    return Error(ErrorCode::gpu_unsupported,
                 fmt::format("GPU '{}' does not support {}", device, text))
        .with_detail("requirement", std::string(key))
        .with_detail("device", device);
}

}  // namespace

DeviceCapabilities system_capabilities() {
    DeviceCapabilities capabilities;
    capabilities.threads = processor_threads();
    capabilities.name = fmt::format("cpu ({} threads)", capabilities.threads);
    // Memory that other processes need too: half of what is free now, within
    // the process's own limit, leaves room for the rest of the engine.
    std::uint64_t usable = physical_memory_bytes();
    // Zero stands for unknown on both sides: an unreadable meminfo leaves the physical figure
    // alone, and a physical figure of 0 gives way to the available one. With 16 GiB physical and 6
    // GiB available, the working set becomes 3 GiB.
    if (const std::uint64_t available = available_memory_bytes(); available != 0) {
        usable = usable == 0 ? available : std::min(usable, available);
    }
    capabilities.recommended_working_set = usable / 2;
    capabilities.max_buffer_length = k_max_buffer_length;
    return capabilities;
}

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->device && impl_->compiler,
                  "a Device needs a compute device and compiler");
}

Device::Device(Device&& other) noexcept = default;
// The Impl held so far is destroyed here, and the source keeps a null impl_, which the destructor
// accepts.
Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}

Device::~Device() {
    if (impl_ == nullptr) return;
    // The compiler holds a reference to the shared core, so it goes first and the device's
    // reference is dropped last.
    impl_->compiler.reset();
    impl_->device.reset();
}

const DeviceInfo& Device::info() const { return detail::checked_impl(*this).info; }

unsigned Device::thread_count() const {
    return detail::checked_impl(*this).device->pool->thread_count();
}

std::vector<TimelineEntry> Device::take_timeline() {
    return detail::checked_impl(*this).device->pool->take_timeline();
}

Result<Device> create_device() { return create_device(DeviceOptions{}); }

Result<Device> create_device(const DeviceOptions& options) {
    const DeviceCapabilities capabilities = options.probe ? options.probe() : system_capabilities();
    if (!capabilities.present) {
        return Error(ErrorCode::gpu_unsupported, "the system has no compute device")
            .with_detail("requirement", "metal_device");
    }
    const std::string& name = capabilities.name;
    if (!capabilities.compute_kernels) return requirement_error(name, "metal4", "compute kernels");
    if (!capabilities.unified_memory) {
        return requirement_error(name, "unified_memory", "unified memory");
    }

    auto core = std::make_shared<detail::DeviceCore>();
    core->name = name;
    core->max_buffer_length = capabilities.max_buffer_length;
    core->faults = options.faults;
    // Asked before the pool exists, so a failure at this point has no pool to take down.
    if (std::optional<std::string> reason = core->fault(FaultPoint::compiler)) {
        return Error(ErrorCode::internal,
                     fmt::format("cannot create a kernel compiler: {}", *reason))
            .with_detail("reason", *reason);
    }
    core->pool = std::make_shared<detail::WorkerPool>(capabilities.threads, options.timeline);

    auto impl = std::make_unique<Device::Impl>();
    impl->info.name = name;
    // A size given in the options wins over the detected one, even when it is larger.
    impl->info.max_texture_size = options.max_texture_size.value_or(
        capabilities.large_textures ? k_large_texture_size : k_texture_size);
    impl->info.recommended_working_set = capabilities.recommended_working_set;
    impl->info.max_buffer_length = capabilities.max_buffer_length;
    impl->info.flag = false;
    impl->compiler = std::make_unique<detail::KernelCompiler>();
    // The compiler copies the shared pointer before the next line moves it away; swapped, the
    // compiler would get a null core.
    impl->compiler->core = core;
    impl->device = std::move(core);

    log::write(log::Category::gpu, log::Level::notice,
               fmt::format("using GPU '{}': compute kernels on the CPU, textures up to {} px, "
                           "recommended working set {} bytes",
                           impl->info.name, impl->info.max_texture_size,
                           impl->info.recommended_working_set),
               log::Privacy::public_data);
    return Device(std::move(impl));
}

}  // namespace palomir::gpu
