/*
 * Tests how a device loads kernel libraries and turns their functions into compute pipelines,
 * mostly through the exact code, message and details of each refusal. The fixture holds a plain
 * device and the test kernel library; refusal() returns the error of a pipeline that must not be
 * made, and reason() takes the text out of it for the table-driven tests. The expected names,
 * indices and types mirror the declarations in the test library, so the two must change together.
 * Tests of injected faults make a second device, which leaves the fixture's own device without
 * faults.
 */
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"
#include "temp_dir.hpp"

namespace palomir::gpu {
namespace {

// gtest builds a new fixture for each test, so no device or library is shared between tests. The
// library is declared after the device because it is loaded from it.
class KernelLibraryTest : public ::testing::Test {
  protected:
    Device device = testing::make_device();
    KernelLibrary library = testing::load(device, PALOMIR_TEST_KERNELS_PATH);

    // If the pipeline is made after all, the test is marked as failed and a placeholder error
    // comes back, so the caller's comparisons still run and error() is not called on a success.
    Error refusal(std::string kernel, std::vector<FunctionConstant> constants = {}) {
        Result<ComputePipeline> made =
            device.create_compute_pipeline(library, {std::move(kernel), std::move(constants)});
        EXPECT_FALSE(made.ok());
        return made.ok() ? Error(ErrorCode::internal, "made") : made.error();
    }

    // A missing "reason" detail gives an empty string, which then fails the caller's comparison
    // with the kernel's name printed. The code must be `internal` for each refusal read this way.
    std::string reason(std::string kernel, std::vector<FunctionConstant> constants = {}) {
        const Error error = refusal(std::move(kernel), std::move(constants));
        EXPECT_EQ(error.code(), ErrorCode::internal);
        const auto match = error.details().find("reason");
        return match == error.details().end() ? "" : std::get<std::string>(match->second);
    }
};

TEST_F(KernelLibraryTest, TheProductLibraryHoldsTheCopyKernel) {
    const KernelLibrary product = testing::load(device, PALOMIR_KERNELS_PATH);
    // The path comes back as it was given to the load call.
    EXPECT_EQ(product.path(), PALOMIR_KERNELS_PATH);
    const std::vector<std::string> names = product.function_names();
    EXPECT_TRUE(std::ranges::find(names, "pipeline_copy_convert") != names.end());
    const ComputePipeline copy = testing::pipeline(device, product, "pipeline_copy_convert");
    EXPECT_EQ(copy.name(), "pipeline_copy_convert");
}

// The library lists its kernels out of order, with "test" last, so sorted names show that the
// layer sorts them. "test" is a prefix of the other names and comes first; "test_array_unused"
// precedes "test_array_used" because 'n' sorts before 's'.
TEST_F(KernelLibraryTest, FunctionNamesComeSortedWithPrefixesFirst) {
    const std::vector<std::string> names = library.function_names();
    EXPECT_TRUE(std::ranges::is_sorted(names));
    // Fatal, because the two lines after it index into the vector.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "test");
    EXPECT_EQ(names[1], "test_array_unused");
}

// An absent file has an error code of its own, file_missing, while a file that exists but cannot
// be loaded gives `internal` with the cause in the "reason" detail.
TEST_F(KernelLibraryTest, LoadingRefusesMissingAndUnloadableFiles) {
    palomir::testing::TempDir dir;
    const Result<KernelLibrary> missing = device.load_kernel_library(dir / "absent.so");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);
    EXPECT_EQ(missing.error().message(),
              fmt::format("kernel library '{}' does not exist", (dir / "absent.so").string()));
    EXPECT_EQ(missing.error().details().at("path"), DetailValue((dir / "absent.so").string()));

    palomir::testing::write_text_file(dir / "text.so", "not a shared object");
    const Result<KernelLibrary> garbage = device.load_kernel_library(dir / "text.so");
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().code(), ErrorCode::internal);
    // Only the start of the message is compared: what follows is the system loader's own text,
    // which differs between systems. The next check just asks that some reason was recorded.
    EXPECT_TRUE(garbage.error().message().starts_with(
        fmt::format("cannot load kernel library '{}': ", (dir / "text.so").string())));
    EXPECT_NE(std::get<std::string>(garbage.error().details().at("reason")), "");

    // A shared object without a kernel table.
    const Result<KernelLibrary> no_table = device.load_kernel_library("libm.so.6");
    EXPECT_FALSE(no_table.ok());

    // A library of another table version is refused when it loads, not when a
    // render first binds one of its kernels.
    const Result<KernelLibrary> stale = device.load_kernel_library(PALOMIR_STALE_KERNELS_PATH);
    // The stale library reports k_table_version + 1 with no kernels and a null list, so the
    // version is the only thing in its table to report on.
    ASSERT_FALSE(stale.ok());
    const std::string reason = fmt::format("the library's kernel table has version {}, not {}",
                                           kernels::k_table_version + 1, kernels::k_table_version);
    EXPECT_EQ(stale.error().message(), fmt::format("cannot load kernel library '{}': {}",
                                                   PALOMIR_STALE_KERNELS_PATH, reason));
    EXPECT_EQ(stale.error().details().at("reason"), DetailValue(reason));
}

// test_constants declares indices 0, 1, 3, 5 and 7, and only 'gain' at index 0 is required. Most
// cases therefore give a valid gain first, so that the refusal comes from the constant under test
// and not from a missing gain.
TEST_F(KernelLibraryTest, ConstantsAreCheckedAgainstTheDeclarations) {
    using C = FunctionConstant;
    // The second case gives index 4 twice and expects the undeclared index to be reported, not the
    // repetition. Types must match exactly: the int 1 is refused for a float, and `true` for a
    // uint. `index` is the constant each error must name in its details.
    const struct {
        std::vector<FunctionConstant> constants;
        const char* reason;
        std::int64_t index;
    } cases[] = {
        {{C{0, 1.0f}, C{3, 2}, C{3, 2}}, "constant index 3 is given more than once", 3},
        {{C{0, 1.0f}, C{4, 2}, C{4, 2}}, "the function declares no constant at index 4", 4},
        {{C{0, 1}}, "constant 'gain' at index 0 has type float, but the value is a int", 0},
        {{C{0, 1.0f}, C{7, 1.0f}},
         "constant 'softness' at index 7 has type an unsupported type, but the value is a float",
         7},
        {{C{0, 1.0f}, C{5, true}},
         "constant 'mask' at index 5 has type uint, but the value is a bool",
         5},
        {{}, "required constant 'gain' at index 0 has no value", 0},
    };
    for (const auto& c : cases) {
        const Error error = refusal("test_constants", c.constants);
        EXPECT_EQ(error.message(),
                  fmt::format("cannot create a compute pipeline for kernel 'test_constants': {}",
                              c.reason));
        EXPECT_EQ(error.details().at("function"), DetailValue("test_constants"));
        EXPECT_EQ(error.details().at("constant_index"), DetailValue(c.index)) << c.reason;
    }
    // Optional constants may be left out.
    (void)testing::pipeline(device, library, "test_constants", {C{0, 1.0f}});
}

// Each of these kernels has one trait that pipeline creation refuses. The index cases sit right at
// the limits: 128 is the first texture index refused and 31 the first buffer index, so the highest
// ones allowed are 127 and 30.
TEST_F(KernelLibraryTest, ReflectionRefusesWhatTheLayerCannotBind) {
    const struct {
        const char* kernel;
        const char* reason;
    } cases[] = {
        {"absent", "the kernel library has no function with this name"},
        {"test_vertex", "the function is not a kernel function"},
        {"test_array_used", "texture argument 'layers' is not a single 2D texture"},
        {"test_integer_texture", "texture argument 'labels' is not a floating-point texture"},
        {"test_texture_128", "texture argument 'far' has index 128, beyond the limit of 128"},
        {"test_buffer_31", "buffer argument 'far' has index 31, beyond the limit of 31"},
        {"test_sampler_used",
         "argument 'filter' has a binding kind palomir::gpu does not support (binding type 3)"},
        {"test_threadgroup_used",
         "argument 'shared_sums' has a binding kind palomir::gpu does not support (binding type "
         "1)"},
        {"test_no_reflection", "the kernel has no reflection data"},
        {"test_no_entry", "the pipeline could not be compiled: the kernel has no entry point"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason(c.kernel), c.reason) << c.kernel;
        // The detail belongs to errors about constants only, so callers can use its presence to
        // tell the two kinds of refusal apart.
        EXPECT_FALSE(refusal(c.kernel).details().contains("constant_index"));
    }
}

// An argument the kernel declares but does not use cannot cause a refusal. Textures of an odd type
// are still recorded, with `used` false, while an unused sampler is dropped and the texture
// declared after it is kept.
TEST_F(KernelLibraryTest, UnusedOddArgumentsAreRecordedOrSkipped) {
    const struct {
        const char* kernel;
        std::vector<KernelBinding> bindings;
    } cases[] = {
        {"test_array_unused", {{BindingKind::texture, 0, BindingAccess::read, false, 0, "layers"}}},
        {"test_integer_texture_unused",
         {{BindingKind::texture, 0, BindingAccess::read, false, 0, "labels"}}},
        {"test_texture_127", {{BindingKind::texture, 127, BindingAccess::read, true, 0, "far"}}},
        {"test_sampler_unused",
         {{BindingKind::texture, 0, BindingAccess::read, true, 0, "source"}}},
        {"test_count_threads",
         {{BindingKind::buffer, 0, BindingAccess::read_write, true, 4, "counts"}}},
    };
    for (const auto& c : cases) {
        const ComputePipeline made = testing::pipeline(device, library, c.kernel);
        // Whole vectors are compared, so an extra binding, another order or a changed name fails
        // as well.
        EXPECT_EQ(detail::checked_impl(made).bindings, c.bindings) << c.kernel;
    }
    const ComputePipeline copy = testing::pipeline(
        device, testing::load(device, PALOMIR_KERNELS_PATH), "pipeline_copy_convert");
    EXPECT_EQ(detail::checked_impl(copy).find_binding(BindingKind::texture, 1)->access,
              BindingAccess::write);
    EXPECT_EQ(detail::checked_impl(copy).find_binding(BindingKind::buffer, 0)->data_size, 24u);
    // Looking up a kind and index the kernel does not declare gives null, not an error.
    EXPECT_EQ(detail::checked_impl(copy).find_binding(BindingKind::buffer, 1), nullptr);
}

// The width is the kernel's execution width and the height is the thread limit divided by it,
// rounded down: 1024 / 32 = 32, and 1000 / 32 = 31.25 gives 31. The depth stays 1.
TEST_F(KernelLibraryTest, TheDefaultThreadgroupFollowsTheKernelsLimits) {
    const struct {
        const char* kernel;
        std::uint64_t width;
        std::uint64_t height;
    } cases[] = {{"test_width_32_max_1024", 32, 32}, {"test_width_32_max_1000", 32, 31}};
    for (const auto& c : cases) {
        const ComputePipeline made = testing::pipeline(device, library, c.kernel);
        const detail::ThreadgroupShape shape = detail::checked_impl(made).threadgroup;
        EXPECT_EQ(shape.width, c.width);
        EXPECT_EQ(shape.height, c.height);
        EXPECT_EQ(shape.depth, 1u);
    }
}

// Only pipeline_compile fails, so the library still loads on the failing device. test_fail
// compiles on a device without faults, which leaves the hook as the only cause.
TEST_F(KernelLibraryTest, CompilerFaultsAreReported) {
    DeviceOptions options;
    options.faults = testing::fail_at({FaultPoint::pipeline_compile});
    Device failing = testing::make_device(options);
    const KernelLibrary own = testing::load(failing, PALOMIR_TEST_KERNELS_PATH);
    const Result<ComputePipeline> made = failing.create_compute_pipeline(own, {"test_fail", {}});
    ASSERT_FALSE(made.ok());
    // The injected text follows the same prefix that a kernel without an entry point gets. A load
    // fault, tested next, has the injected text alone as its reason.
    EXPECT_EQ(made.error().details().at("reason"),
              DetailValue("the pipeline could not be compiled: injected fault"));
}

TEST_F(KernelLibraryTest, LoadFaultsAreReported) {
    DeviceOptions options;
    options.faults = testing::fail_at({FaultPoint::library_load});
    Device failing = testing::make_device(options);
    const Result<KernelLibrary> loaded = failing.load_kernel_library(PALOMIR_KERNELS_PATH);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().details().at("reason"), DetailValue("injected fault"));
}

TEST_F(KernelLibraryTest, PipelinesOutliveTheirLibraryHandle) {
    // The optional lets the pipeline be declared outside the block, so it is still there after the
    // library handle has been destroyed at the block's end.
    std::optional<ComputePipeline> kept;
    {
        const KernelLibrary own = testing::load(device, PALOMIR_TEST_KERNELS_PATH);
        kept = testing::pipeline(device, own, "test_fail");
    }
    EXPECT_EQ(kept->name(), "test_fail");
}

using KernelLibraryDeathTest = KernelLibraryTest;

// A kernel that reports nonsense about itself ends the process through an assertion instead of
// returning an Error. EXPECT_DEATH runs each call in a child process and matches its stderr, so
// the test itself goes on. The two cases are the access value 9 and a limit of 16 threads for an
// execution width of 32.
TEST_F(KernelLibraryDeathTest, ImpossibleDeclarationsAreContractFailures) {
    EXPECT_DEATH((void)device.create_compute_pipeline(library, {"test_unknown_access", {}}),
                 "assertion failed: false: the kernel reported an unknown binding access");
    EXPECT_DEATH((void)device.create_compute_pipeline(library, {"test_width_32_max_16", {}}),
                 "assertion failed: execution_width > 0 && max_threads >= execution_width: the "
                 "kernel reported invalid threadgroup limits");
}

}  // namespace
}  // namespace palomir::gpu
