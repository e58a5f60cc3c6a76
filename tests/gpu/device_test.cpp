/*
 * Creates devices from made-up capabilities and injected faults, and checks the description or
 * error that comes back. A DeviceOptions carries the two hooks: `probe` replaces what the machine
 * reports, and `faults` is asked at named points of creation and may answer with a failure.
 * Requirements are judged before the first fault point is reached, then come the compiler and, on
 * a finished device, its queues and lists. One test uses the real machine and so checks mostly
 * bounds.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

namespace palomir::gpu {
namespace {

using testing::small_machine;

// What the probe claims about the machine, followed by the "requirement" detail and the message
// expected in the refusal.
struct RequirementCase {
    bool present;
    bool compute_kernels;
    bool unified_memory;
    const char* requirement;
    const char* message;
};

TEST(CreateDevice, RefusesTheFirstMissingRequirementWithoutMakingACompiler) {
    // The order is device, compute kernels, unified memory, and the first one missing is reported.
    // The second row lacks both of the latter but names kernels; the third gets as far as memory.
    const RequirementCase cases[] = {
        {false, false, false, "metal_device", "the system has no compute device"},
        {true, false, false, "metal4", "GPU 'test cpu' does not support compute kernels"},
        {true, true, false, "unified_memory", "GPU 'test cpu' does not support unified memory"},
        {true, false, true, "metal4", "GPU 'test cpu' does not support compute kernels"},
    };
    for (const RequirementCase& c : cases) {
        // Notes each fault point that is asked about. The hook below never injects a failure, so
        // it serves purely as a record of how far creation got.
        std::vector<FaultPoint> asked;
        DeviceOptions options;
        options.probe = [&] {
            DeviceCapabilities capabilities = small_machine();
            capabilities.present = c.present;
            capabilities.compute_kernels = c.compute_kernels;
            capabilities.unified_memory = c.unified_memory;
            return capabilities;
        };
        options.faults = [&](FaultPoint point) -> std::optional<std::string> {
            asked.push_back(point);
            return std::nullopt;
        };
        const Result<Device> device = create_device(options);
        ASSERT_FALSE(device.ok()) << c.requirement;
        EXPECT_EQ(device.error().code(), ErrorCode::gpu_unsupported);
        EXPECT_EQ(device.error().message(), c.message);
        EXPECT_EQ(device.error().details().at("requirement"), DetailValue(c.requirement));
        // The "device" detail is there just when a device was found to name, so the first row has
        // none.
        EXPECT_EQ(device.error().details().contains("device"), c.present);
        EXPECT_TRUE(asked.empty()) << "a refused device never gets a compiler";
    }
}

TEST(CreateDevice, DescribesTheMachine) {
    const Device device = testing::make_device();
    const DeviceInfo& info = device.info();
    EXPECT_EQ(info.name, "test cpu");
    EXPECT_EQ(info.max_texture_size, 16384u);
    EXPECT_EQ(info.recommended_working_set, std::uint64_t{1} << 30);
    EXPECT_EQ(info.max_buffer_length, std::uint64_t{1} << 24);
    EXPECT_FALSE(info.flag);
}

TEST(CreateDevice, LargeTextureDevicesAndInjectedSizesSetTheTextureLimit) {
    DeviceOptions large;
    // Starts from the small test machine and changes one capability, so the doubled limit can come
    // from nothing else.
    large.probe = [] {
        DeviceCapabilities capabilities = small_machine();
        capabilities.large_textures = true;
        return capabilities;
    };
    EXPECT_EQ(testing::make_device(large).info().max_texture_size, 32768u);

    DeviceOptions forced;
    // An explicit size wins over the limit the capabilities would give, here 64 instead of 16384.
    forced.max_texture_size = 64;
    EXPECT_EQ(testing::make_device(forced).info().max_texture_size, 64u);
}

// Runs on whatever machine executes the tests, so thread count and memory are checked as lower
// bounds, and the name is rebuilt from the reported thread count.
TEST(CreateDevice, TheSystemProbeMeetsEveryRequirement) {
    const DeviceCapabilities capabilities = system_capabilities();
    EXPECT_TRUE(capabilities.present && capabilities.compute_kernels &&
                capabilities.unified_memory);
    EXPECT_GE(capabilities.threads, 1u);
    EXPECT_EQ(capabilities.name, fmt::format("cpu ({} threads)", capabilities.threads));
    EXPECT_GT(capabilities.recommended_working_set, 0u);
    const Result<Device> device = create_device();
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->info().max_texture_size, 16384u);
}

TEST(CreateDevice, ACompilerFailureIsInternal) {
    DeviceOptions options;
    // A machine that meets the requirements is needed here, or creation would be refused before
    // the compiler is tried.
    options.probe = [] { return small_machine(); };
    options.faults = testing::fail_at({FaultPoint::compiler});
    const Result<Device> device = create_device(options);
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error().code(), ErrorCode::internal);
    EXPECT_EQ(device.error().message(), "cannot create a kernel compiler: injected fault");
    // The text given by the fault hook appears twice: at the end of the message and by itself as
    // the "reason" detail.
    EXPECT_EQ(device.error().details().at("reason"), DetailValue("injected fault"));
}

TEST(Device, CreatesNamedQueuesAndListsOrReportsWhyNot) {
    Device device = testing::make_device();
    Result<CommandQueue> queue = device.create_command_queue("frames");
    ASSERT_TRUE(queue.ok());
    EXPECT_EQ(queue->name(), "frames");
    Result<CommandList> list = device.create_command_list("frame commands");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->name(), "frame commands");
    // Creating a list doesn't start a recording; that takes a separate begin().
    EXPECT_FALSE(list->is_recording());

    DeviceOptions options;
    // Fails at the queue alone, so the device itself is still created and the error belongs to the
    // queue request.
    options.faults = testing::fail_at({FaultPoint::command_queue});
    Device failing = testing::make_device(options);
    const Result<CommandQueue> refused = failing.create_command_queue("frames");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "cannot create command queue 'frames': injected fault");
    EXPECT_EQ(refused.error().details().at("command_queue"), DetailValue("frames"));
}

TEST(Device, ListCreationFailuresNameWhatWasMissing) {
    // One fault per row, so the steps before it succeed and the message names the step that
    // failed. A list allocates its first 65536 bytes of constant memory while being created, which
    // is why running out of memory can already happen here and has its own error code.
    const struct {
        FaultPoint point;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {FaultPoint::command_allocator, ErrorCode::internal,
         "cannot create a command allocator for command list 'l': the device returned no "
         "allocator"},
        {FaultPoint::command_buffer, ErrorCode::internal,
         "cannot create a command buffer for command list 'l': the device returned no command "
         "buffer"},
        {FaultPoint::argument_table, ErrorCode::internal,
         "cannot create an argument table for command list 'l': injected fault"},
        {FaultPoint::constants_set, ErrorCode::internal,
         "cannot create a residency set for command list 'l': injected fault"},
        {FaultPoint::constant_memory, ErrorCode::out_of_memory,
         "cannot allocate 65536 bytes of constant memory for command list 'l'"},
    };
    for (const auto& c : cases) {
        DeviceOptions options;
        options.faults = testing::fail_at({c.point});
        // The device is made without trouble in every row: these faults are first asked about when
        // the list is created.
        Device device = testing::make_device(options);
        const Result<CommandList> list = device.create_command_list("l");
        ASSERT_FALSE(list.ok());
        EXPECT_EQ(list.error().code(), c.code);
        EXPECT_EQ(list.error().message(), c.message);
    }
}

TEST(DeviceDeathTest, UseOfAMovedFromDeviceIsAContractFailure) {
    Device device = testing::make_device();
    // Moving leaves the source without an implementation. `other` keeps it alive, so the failure
    // below comes from the empty source and not from a destroyed device.
    Device other = std::move(device);
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from device is what is checked
    EXPECT_DEATH((void)device.info(),
                 "assertion failed: impl != nullptr: use of a moved-from palomir::gpu object");
}

}  // namespace
}  // namespace palomir::gpu
