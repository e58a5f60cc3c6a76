/*
 * Checks a pool that takes in textures under a byte limit and hands back one that fits a
 * descriptor, or nothing. The textures are real ones, made on a device created before each test.
 * size() and bytes() show what is still held, while the name a texture was made under tells which
 * one came back, and so the order of choice and of eviction.
 */
#include "texture_pool.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "palomir/gpu/device.hpp"

namespace palomir::pipeline {
namespace {

class TexturePoolTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so device_ holds a value wherever a
    // test uses it.
    void SetUp() override {
        Result<gpu::Device> made = gpu::create_device();
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        device_.emplace(std::move(made).value());
    }

    static gpu::TextureDescriptor descriptor(std::string name, std::uint32_t width = 16,
                                             std::uint32_t height = 16) {
        return {width,
                height,
                gpu::PixelFormat::rgba32_float,
                gpu::StorageMode::gpu_private,
                gpu::TextureUsage::shader_read_write,
                std::move(name)};
    }

    gpu::Texture texture(const gpu::TextureDescriptor& wanted) {
        Result<gpu::Texture> made = device_->create_texture(wanted);
        EXPECT_TRUE(made.ok()) << describe_error(made.error());
        return std::move(made).value();
    }

    std::optional<gpu::Device> device_;
};

constexpr std::uint64_t k_bytes = 16 * 16 * 16;  // one 16 x 16 texture of four floats
constexpr std::uint64_t k_roomy = std::uint64_t{1} << 30;

TEST_F(TexturePoolTest, GivesOnlyATextureOfTheSameSizeFormatStorageAndUsage) {
    struct Case {
        const char* name;
        gpu::TextureDescriptor asked;
        bool given;
    };
    // Each of these differs from the kept texture in one field, so a failing case points to that
    // field.
    gpu::TextureDescriptor other_format = descriptor("a");
    other_format.format = gpu::PixelFormat::rgba16_float;
    gpu::TextureDescriptor other_storage = descriptor("a");
    other_storage.storage = gpu::StorageMode::shared;
    gpu::TextureDescriptor other_usage = descriptor("a");
    other_usage.usage = gpu::TextureUsage::shader_read;
    const Case cases[] = {
        {"the same", descriptor("a"), true},
        {"another name", descriptor("b"), true},
        {"another width", descriptor("a", 15, 16), false},
        {"another height", descriptor("a", 16, 17), false},
        {"another format", other_format, false},
        {"another storage", other_storage, false},
        {"another usage", other_usage, false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        TexturePool pool;
        pool.keep(texture(descriptor("a")), k_roomy);
        const std::optional<gpu::Texture> taken = pool.take(one.asked);
        EXPECT_EQ(taken.has_value(), one.given);
        EXPECT_EQ(pool.size(), one.given ? 0u : 1u);
        EXPECT_EQ(pool.bytes(), one.given ? 0u : k_bytes);
    }
}

TEST_F(TexturePoolTest, PrefersTheTextureMadeUnderTheNameThenTheLatestKept) {
    TexturePool pool;
    pool.keep(texture(descriptor("a")), k_roomy);
    pool.keep(texture(descriptor("b")), k_roomy);
    pool.keep(texture(descriptor("c")), k_roomy);
    // "a" was kept first, so recency alone would give "c": the name decides before the order.
    EXPECT_EQ(pool.take(descriptor("a"))->descriptor().name, "a");
    EXPECT_EQ(pool.take(descriptor("x"))->descriptor().name, "c");
    EXPECT_EQ(pool.take(descriptor("x"))->descriptor().name, "b");
    EXPECT_FALSE(pool.take(descriptor("x")).has_value());
}

TEST_F(TexturePoolTest, HoldsAtMostItsLimitLettingTheLongestKeptGoFirst) {
    TexturePool pool;
    pool.keep(texture(descriptor("a")), 2 * k_bytes);
    pool.keep(texture(descriptor("b")), 2 * k_bytes);
    // Three textures need 12288 bytes and the limit is 10240, so one goes; the half texture of
    // room left over stays unused.
    pool.keep(texture(descriptor("c")), 2 * k_bytes + k_bytes / 2);
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.bytes(), 2 * k_bytes);
    // "a" went: the textures left are "c" (the latest) and "b".
    EXPECT_EQ(pool.take(descriptor("a"))->descriptor().name, "c");
    pool.keep(texture(descriptor("c")), 2 * k_bytes);

    // A texture larger than the limit is not kept; the others stay.
    pool.keep(texture(descriptor("large", 32, 32)), 3 * k_bytes);
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.bytes(), 2 * k_bytes);

    pool.trim(k_bytes);
    EXPECT_EQ(pool.size(), 1u);
    // Asking for "b" and getting "c" shows that the trim dropped "b", the longer kept of the two.
    EXPECT_EQ(pool.take(descriptor("b"))->descriptor().name, "c");
    pool.keep(texture(descriptor("d")), k_roomy);
    // One byte short of a texture, so even the last one has to go.
    pool.trim(k_bytes - 1);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.bytes(), 0u);
}

}  // namespace
}  // namespace palomir::pipeline
