/*
 * Checks that a kernel cache compiles each distinct pipeline once and hands out the same pointer
 * from then on. The key text built from a kernel name and its constants decides what counts as
 * distinct. The fixture creates a device whose fault hook counts compilations and can slow them
 * down or make them fail, then loads a small kernel library and gives both to the cache. The tests
 * steer the hook through atomic fields and read its counter to tell a cached answer from a new
 * compilation.
 */
#include "palomir/pipeline/kernel_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "palomir/gpu/device.hpp"

namespace palomir::pipeline {
namespace {

using gpu::ComputePipelineDescriptor;
using gpu::FunctionConstant;

struct KeyCase {
    const char* name;
    ComputePipelineDescriptor descriptor;
    std::string expected;
};

TEST(PipelineKey, WritesTheKernelNameAndEveryConstantInOrder) {
    // A key is the kernel name, then for each constant a bar, its index, an equals sign, a type
    // letter and the value. Floats are written as their bits in hexadecimal, so 2.0f becomes
    // f40000000, and 0.0f and -0.0f get different keys although they compare equal.
    const KeyCase cases[] = {
        {"no constants", {"k", {}}, "k"},
        {"bool and float", {"k", {{0, true}, {1, 2.0f}}}, "k|0=b1|1=f40000000"},
        {"false", {"k", {{7, false}}}, "k|7=b0"},
        {"float one", {"k", {{0, 1.0f}}}, "k|0=f3f800000"},
        {"float zero", {"k", {{0, 0.0f}}}, "k|0=f00000000"},
        {"negative zero", {"k", {{0, -0.0f}}}, "k|0=f80000000"},
        {"negative int", {"k", {{2, std::int32_t{-17}}}}, "k|2=i-17"},
        {"largest uint", {"k", {{3, std::uint32_t{4294967295u}}}}, "k|3=u4294967295"},
        {"order kept", {"blur", {{1, std::uint32_t{5}}, {0, true}}}, "blur|1=u5|0=b1"},
        {"large index", {"k", {{4294967295u, std::int32_t{0}}}}, "k|4294967295=i0"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(pipeline_key(c.descriptor), c.expected) << c.name;
    }
}

// A device whose compilations are counted, take a while when asked to, and fail
// while `failures` is above zero.
class KernelCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu::DeviceOptions options;
        // The hook captures the fixture, whose atomic fields are declared before the device and so
        // are destroyed after it. Returning nullopt lets the operation go ahead; returning a
        // string makes it fail with that text.
        options.faults = [this](gpu::FaultPoint point) -> std::optional<std::string> {
            // Other fault points must pass uncounted, or setting up the device and library could
            // disturb the counts the tests compare.
            if (point != gpu::FaultPoint::pipeline_compile) return std::nullopt;
            compilations.fetch_add(1);
            if (slow_compilations.load()) {
                // Keeps a compilation running while other threads arrive.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Each injected failure uses up one unit, so setting the field to 1 fails exactly the
            // next compilation and lets the one after it through.
            if (failures.load() > 0) {
                failures.fetch_sub(1);
                return "injected compiler failure";
            }
            return std::nullopt;
        };
        Result<gpu::Device> device = gpu::create_device(options);
        ASSERT_TRUE(device.ok()) << describe_error(device.error());
        // The device and cache are optionals because they can only be built here, once creation
        // has succeeded; a failed ASSERT leaves SetUp before they are used.
        device_.emplace(std::move(device).value());
        Result<gpu::KernelLibrary> library =
            device_->load_kernel_library(PALOMIR_CACHE_TEST_KERNELS);
        ASSERT_TRUE(library.ok()) << describe_error(library.error());
        cache_.emplace(*device_, std::move(library).value());
    }

    KernelCache& cache() { return *cache_; }

    // These are atomic because the hook can run on a thread other than the one that reads or sets
    // them.
    std::atomic<int> compilations{0};
    std::atomic<int> failures{0};
    std::atomic<bool> slow_compilations{false};

  private:
    // Declared before the cache, which was built from this device, so the cache is destroyed
    // first.
    std::optional<gpu::Device> device_;
    std::optional<KernelCache> cache_;
};

const ComputePipelineDescriptor k_plain{"cache_test_plain", {}};

TEST_F(KernelCacheTest, CompilesAPipelineOnceAndReturnsTheSamePointerAfterwards) {
    Result<const gpu::ComputePipeline*> first = cache().pipeline(k_plain);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    ASSERT_NE(*first, nullptr);
    EXPECT_EQ((*first)->name(), "cache_test_plain");

    Result<const gpu::ComputePipeline*> second = cache().pipeline(k_plain);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(compilations.load(), 1);
}

TEST_F(KernelCacheTest, EveryKeyHasAPipelineOfItsOwn) {
    const ComputePipelineDescriptor descriptors[] = {
        {"cache_test_specialised", {}},
        {"cache_test_specialised", {{1, 0.0f}}},
        {"cache_test_specialised", {{1, -0.0f}}},
        {"cache_test_specialised", {{0, true}, {3, std::uint32_t{2}}}},
        // The same constants in another order: another key, a second pipeline.
        {"cache_test_specialised", {{3, std::uint32_t{2}}, {0, true}}},
        {"cache_test_plain", {}},
    };
    // Keeps the pointers in descriptor order, so each new one can be compared with all earlier
    // ones and the second round can match them by index.
    std::vector<const gpu::ComputePipeline*> pipelines;
    for (const ComputePipelineDescriptor& descriptor : descriptors) {
        Result<const gpu::ComputePipeline*> pipeline = cache().pipeline(descriptor);
        ASSERT_TRUE(pipeline.ok()) << describe_error(pipeline.error());
        for (const gpu::ComputePipeline* earlier : pipelines) {
            EXPECT_NE(*pipeline, earlier) << pipeline_key(descriptor);
        }
        pipelines.push_back(*pipeline);
    }
    // Asked again, each comes from the cache.
    for (std::size_t i = 0; i < std::size(descriptors); ++i) {
        EXPECT_EQ(cache().pipeline(descriptors[i]).value(), pipelines[i]);
    }
    // The second round must add nothing: six descriptors asked for twice still make six
    // compilations.
    EXPECT_EQ(compilations.load(), static_cast<int>(std::size(descriptors)));
}

TEST_F(KernelCacheTest, ReturnsTheDevicesErrorUnchanged) {
    Result<const gpu::ComputePipeline*> missing = cache().pipeline({"no_such_kernel", {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::internal);
    EXPECT_EQ(missing.error().message(),
              "cannot create a compute pipeline for kernel 'no_such_kernel': the kernel library "
              "has no function with this name");

    // The test library declares constant 1 as a 32-bit float, so passing an integer is a type
    // mismatch, and the error details must name that index.
    Result<const gpu::ComputePipeline*> wrong_type =
        cache().pipeline({"cache_test_specialised", {{1, std::int32_t{1}}}});
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error().code(), ErrorCode::internal);
    EXPECT_EQ(wrong_type.error().details().at("constant_index"), DetailValue(std::int64_t{1}));
}

TEST_F(KernelCacheTest, AFailedCompilationIsTriedAgainOnTheNextRequest) {
    failures = 1;
    Result<const gpu::ComputePipeline*> failed = cache().pipeline(k_plain);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::internal);
    EXPECT_NE(failed.error().message().find("injected compiler failure"), std::string::npos);

    Result<const gpu::ComputePipeline*> retried = cache().pipeline(k_plain);
    ASSERT_TRUE(retried.ok()) << describe_error(retried.error());
    // One failed and one successful compilation make two. The request after them is answered from
    // the cache, so the count stays at two.
    EXPECT_EQ(compilations.load(), 2);
    EXPECT_EQ(cache().pipeline(k_plain).value(), *retried);
    EXPECT_EQ(compilations.load(), 2);
}

TEST_F(KernelCacheTest, ThreadsAskingAtOnceForANewPipelineShareOneCompilation) {
    constexpr int k_threads = 8;
    const ComputePipelineDescriptor descriptor{"cache_test_specialised", {{1, 0.5f}}};
    // Each thread writes only its own element, so no lock is needed, and the elements are read
    // after every thread has been joined. A failed request leaves its null pointer in place, which
    // the comparisons below then catch.
    std::vector<const gpu::ComputePipeline*> results(k_threads, nullptr);
    slow_compilations = true;
    // Releases all eight threads together, so that they tend to ask while the slowed compilation
    // is still running.
    std::barrier start(k_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        // The index is captured by value because the loop variable changes while the threads run;
        // the rest outlives them and is captured by reference.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            Result<const gpu::ComputePipeline*> pipeline = cache().pipeline(descriptor);
            if (pipeline.ok()) results[t] = *pipeline;
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(compilations.load(), 1);
    ASSERT_NE(results[0], nullptr);
    for (const gpu::ComputePipeline* result : results) {
        EXPECT_EQ(result, results[0]);
    }
}

}  // namespace
}  // namespace palomir::pipeline
