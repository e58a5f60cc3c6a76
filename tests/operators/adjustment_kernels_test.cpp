/*
 * Opens the GPU device, loads the kernel library from PALOMIR_KERNELS_PATH and asks one pipeline
 * cache for each adjustment kernel by name; nothing is dispatched.
 */
#include <gtest/gtest.h>

#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::operators {
namespace {

TEST(AdjustmentKernels, TheProductLibraryHoldsThem) {
    Result<gpu::Device> device = gpu::create_device();
    ASSERT_TRUE(device.ok()) << describe_error(device.error());
    Result<gpu::KernelLibrary> library = device->load_kernel_library(PALOMIR_KERNELS_PATH);
    ASSERT_TRUE(library.ok()) << describe_error(library.error());
    pipeline::KernelCache cache(*device, std::move(library).value());
    // EXPECT rather than ASSERT keeps the loop going, so one run reports each kernel that fails.
    for (const char* kernel : {"exposure", "color_balance", "curves", "hsl", "dither"}) {
        const Result<const gpu::ComputePipeline*> made = cache.pipeline({kernel, {}});
        EXPECT_TRUE(made.ok()) << kernel << ": " << describe_error(made.error());
    }
}

}  // namespace
}  // namespace palomir::operators
