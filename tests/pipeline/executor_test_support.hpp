/*
 * Builds a device and a kernel cache on demand, hands out executors over them, and compares
 * rendered pixels with reference values bit for bit. A test calls make_device before anything
 * else, because the other non-static members dereference optionals that are empty until then.
 * Rendered textures become floats through pixels, reference values take on the precision of the
 * texture format through stored_as, and same_values compares the two arrays.
 */
#pragma once

// A device, the test kernels and an executor for the executor tests, with
// helpers that read rendered textures back as CpuImages.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "palomir/gpu/device.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/kernel_cache.hpp"
#include "same_bits.hpp"
#include "test_nodes.hpp"

namespace palomir::testing {

class ExecutorFixture : public ::testing::Test {
  protected:
    // Builds the device (with `options`), the kernel cache and nothing else.
    void make_device(const gpu::DeviceOptions& options = {}) {
        // A failed ASSERT returns from this function only, so the calling test carries on unless
        // it checks for a fatal failure itself.
        Result<gpu::Device> device = gpu::create_device(options);
        ASSERT_TRUE(device.ok()) << describe_error(device.error());
        // On a second call the old cache goes before the device it was built from is replaced.
        kernels_.reset();
        device_.emplace(std::move(device).value());
        Result<gpu::KernelLibrary> library =
            device_->load_kernel_library(PALOMIR_NODE_TEST_KERNELS);
        ASSERT_TRUE(library.ok()) << describe_error(library.error());
        kernels_.emplace(*device_, std::move(library).value());
    }

    static pipeline::GpuExecutorOptions roomy() {
        pipeline::GpuExecutorOptions options;
        // The 64-bit operand is needed, since shifting a 32-bit integer by 32 is undefined.
        options.segment_budget = std::uint64_t{1} << 32;
        options.heap_limit = std::uint64_t{1} << 32;
        options.cache_budget = std::uint64_t{1} << 30;
        return options;
    }

    pipeline::GpuExecutor executor(const pipeline::GpuExecutorOptions& options = roomy()) {
        Result<pipeline::GpuExecutor> created =
            pipeline::GpuExecutor::create(*device_, *kernels_, options);
        EXPECT_TRUE(created.ok()) << describe_error(created.error());
        return std::move(created).value();
    }

    gpu::Device& device() { return *device_; }
    pipeline::KernelCache& kernels() { return *kernels_; }

    // The default shared storage is what lets pixels() read the result on the CPU.
    Result<gpu::Texture> texture(std::uint32_t width, std::uint32_t height,
                                 gpu::PixelFormat format = gpu::PixelFormat::rgba32_float,
                                 gpu::TextureUsage usage = gpu::TextureUsage::shader_read_write) {
        return device_->create_texture(
            {width, height, format, gpu::StorageMode::shared, usage, "destination"});
    }

    // The floats of a shared texture, four per pixel (half floats widened).
    static std::vector<float> pixels(const gpu::Texture& texture) {
        std::vector<std::byte> bytes(texture.pixel_bytes());
        texture.read_pixels(bytes);
        const gpu::TextureDescriptor& d = texture.descriptor();
        const std::size_t count = std::size_t{d.width} * d.height;
        // Sized for four channels and zero-filled: a 64 by 48 texture has 3072 pixels, giving
        // 12288 floats.
        std::vector<float> values(4 * count);
        switch (d.format) {
            case gpu::PixelFormat::rgba32_float:
                std::memcpy(values.data(), bytes.data(), bytes.size());
                break;
            case gpu::PixelFormat::rgba16_float: {
                std::vector<std::uint16_t> halves(4 * count);
                std::memcpy(halves.data(), bytes.data(), bytes.size());
                kernels::halves_to_floats(halves.data(), values.data(), halves.size());
                break;
            }
            case gpu::PixelFormat::r32_float:
                // One channel per pixel, so the array shrinks to one float each before the copy.
                values.resize(count);
                std::memcpy(values.data(), bytes.data(), bytes.size());
                break;
        }
        return values;
    }

    // The reference values as a texture of `format` would hold them.
    static std::vector<float> stored_as(std::vector<float> values, gpu::PixelFormat format) {
        if (format == gpu::PixelFormat::rgba16_float) {
            // The round trip drops the bits a half can't hold: 0.1 becomes 0.0999755859375.
            // Without it, exact comparison with a half-float texture would fail.
            for (float& v : values) v = kernels::half_to_float(kernels::float_to_half(v));
        }
        return values;
    }

  private:
    // Declared before the cache, so that it is destroyed after it.
    std::optional<gpu::Device> device_;
    std::optional<pipeline::KernelCache> kernels_;
};

// Bit-for-bit equality of two float arrays, reporting the first difference.
inline ::testing::AssertionResult same_values(const std::vector<float>& actual,
                                              const std::vector<float>& expected) {
    // Equal sizes are settled first because the loop indexes both arrays by the length of one.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "sizes " << actual.size() << " and " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!same_bits(actual[i], expected[i])) {
            // The pixel number supposes four values per pixel, so value 9 is reported in pixel 2.
            return ::testing::AssertionFailure() << "value " << i << " (pixel " << i / 4
                                                 << "): " << actual[i] << " vs " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace palomir::testing
