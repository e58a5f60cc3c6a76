/*
 * Builds the devices, libraries, pipelines and textures that GPU tests start from, and reads back
 * what a test recorded or rendered. The helpers that create something check the Result with
 * EXPECT_TRUE, print its error message on failure, and then move the value out. Others look
 * through detail::checked_impl at implementation state, such as the commands of a recording or the
 * attachment count of a residency set. SubmittingTest joins these parts into a fixture whose queue
 * already has its residency set attached.
 */
#pragma once

// Helpers for the GPU layer's tests: devices with injected capabilities and
// faults, the two kernel libraries, and textures filled from floats.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "metal_objects.hpp"
#include "palomir/gpu/device.hpp"

namespace palomir::gpu::testing {

// The value of a result that must have succeeded.
template <typename T>
T take(Result<T> result) {
    // A fatal ASSERT_TRUE would not compile here, because it returns without a value and this
    // function must return a T. The same holds for the other helpers below that return what they
    // made.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    return std::move(result).value();
}

// Fixed limits keep results independent of the host: a working set of 1 GiB (1 << 30), buffers up
// to 16 MiB (1 << 24) and four threads unless the test asks for another number.
inline DeviceCapabilities small_machine(unsigned threads = 4) {
    DeviceCapabilities capabilities;
    capabilities.name = "test cpu";
    capabilities.recommended_working_set = std::uint64_t{1} << 30;
    capabilities.max_buffer_length = std::uint64_t{1} << 24;
    capabilities.threads = threads;
    return capabilities;
}

// Injects the description `reason` at the points in `failing`.
inline FaultHook fail_at(std::set<FaultPoint> failing, std::string reason = "injected fault") {
    // The hook owns its set and text, so it may outlive the call that made it. It returns a copy
    // of the reason, so a point in the set fails each time it is reached; nullopt means no fault.
    return [failing = std::move(failing),
            reason = std::move(reason)](FaultPoint point) -> std::optional<std::string> {
        if (failing.contains(point)) return reason;
        return std::nullopt;
    };
}

// The options are taken by value so that the default probe can be filled in without touching the
// caller's copy. A probe the caller set is kept.
inline Device make_device(DeviceOptions options = {}) {
    if (!options.probe) options.probe = [] { return small_machine(); };
    Result<Device> device = create_device(options);
    EXPECT_TRUE(device.ok()) << (device.ok() ? "" : device.error().message());
    return std::move(device).value();
}

inline KernelLibrary load(Device& device, const char* path) {
    Result<KernelLibrary> library = device.load_kernel_library(path);
    EXPECT_TRUE(library.ok()) << (library.ok() ? "" : library.error().message());
    return std::move(library).value();
}

inline ComputePipeline pipeline(Device& device, const KernelLibrary& library, std::string kernel,
                                std::vector<FunctionConstant> constants = {}) {
    Result<ComputePipeline> made =
        device.create_compute_pipeline(library, {std::move(kernel), std::move(constants)});
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message());
    return std::move(made).value();
}

inline TextureDescriptor shared_texture(std::uint32_t width, std::uint32_t height, std::string name,
                                        PixelFormat format = PixelFormat::rgba32_float,
                                        TextureUsage usage = TextureUsage::shader_read_write) {
    return {width, height, format, StorageMode::shared, usage, std::move(name)};
}

inline TextureDescriptor private_texture(std::uint32_t width, std::uint32_t height,
                                         std::string name,
                                         PixelFormat format = PixelFormat::rgba32_float) {
    return {
        width,          height, format, StorageMode::gpu_private, TextureUsage::shader_read_write,
        std::move(name)};
}

inline Texture texture(Device& device, const TextureDescriptor& descriptor) {
    Result<Texture> made = device.create_texture(descriptor);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message());
    return std::move(made).value();
}

inline std::vector<float> read_floats(const Texture& texture) {
    // The bytes are copied into the floats as they are, with no conversion here, so the values
    // only make sense for formats with 32-bit float channels.
    std::vector<float> values(texture.pixel_bytes() / sizeof(float));
    texture.read_pixels(std::as_writable_bytes(std::span(values)));
    return values;
}

inline void write_floats(Texture& texture, const std::vector<float>& values) {
    texture.write_pixels(std::as_bytes(std::span(values)));
}

template <typename T>
std::span<const std::byte> bytes_of(const T& value) {
    // The span points into `value` and owns nothing, so `value` must outlive it. A temporary lasts
    // only to the end of the full expression that makes the call.
    return std::as_bytes(std::span(&value, 1));
}

// The recorded commands of a list's open recording.
inline const std::vector<detail::Command>& recorded(const CommandList& list) {
    // This is a reference to the allocator's own vector, not a snapshot, so commands recorded
    // later show up in it too.
    return detail::checked_impl(list).allocator->commands;
}

inline std::vector<std::uint32_t> barriers(const CommandList& list) {
    std::vector<std::uint32_t> visibilities;
    for (const detail::Command& command : recorded(list)) {
        // get_if gives null for the other kinds of command, which are skipped, so the result holds
        // only barrier visibilities, in the order they were recorded.
        if (const auto* barrier = std::get_if<detail::BarrierCommand>(&command)) {
            visibilities.push_back(barrier->visibility);
        }
    }
    return visibilities;
}

inline int attachments(const ResidencySet& set) {
    return detail::checked_impl(set).attachments.load();
}

// A device with the test kernels, and a queue with a residency set and a
// command list to submit through.
class SubmittingTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the device exists before all
    // that is created from it and goes last.
    Device device = make_device();
    KernelLibrary library = load(device, PALOMIR_TEST_KERNELS_PATH);
    // Declared before the queue, so the queue detaches it before it goes.
    ResidencySet resident = take(device.create_residency_set("resident"));
    CommandQueue queue = take(device.create_command_queue("queue"));
    CommandList list = take(device.create_command_list("commands"));

    // A derived fixture that overrides SetUp must call this one, or its queue has no residency
    // set.
    void SetUp() override { queue.add_residency_set(resident); }
};

}  // namespace palomir::gpu::testing
