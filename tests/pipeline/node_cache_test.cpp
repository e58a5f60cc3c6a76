/*
 * Checks which images NodeCache lets go of, in what order, and how cache_key forms its hash.
 * insert, set_budget and remove hand back the images they release as shared pointers, so the tests
 * compare pointers to see exactly which ones left. An image's priority is the cache's floor plus
 * its cost per byte; eviction takes the lowest priority first and lifts the floor to it, and a
 * find recomputes the priority from the current floor. Images of 100 bytes keep the sums easy: a
 * cost of 500 puts one 5 above the floor.
 */
#include "palomir/pipeline/node_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "palomir/gpu/device.hpp"
#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::contract_report;

// Different n give different keys, so a test can name its entries 1, 2, 3 without hashing a real
// node.
Hash128 key(std::uint64_t n) { return Hash128{n, n * 31}; }

// Images of r32_float textures one pixel high: `bytes` must be a multiple of 4.
class NodeCacheTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so image() can rely on device_
    // holding a device.
    void SetUp() override {
        Result<gpu::Device> device = gpu::create_device();
        ASSERT_TRUE(device.ok()) << describe_error(device.error());
        device_.emplace(std::move(device).value());
    }

    // One r32_float pixel takes 4 bytes, so 100 bytes become a texture of 25 by 1. The cost is
    // stored as given; divided by the bytes it yields the priority the tests reason with.
    NodeCache::Image image(std::uint32_t bytes, std::uint64_t cost) {
        Result<gpu::Texture> texture = device_->create_texture(
            {bytes / 4, 1, gpu::PixelFormat::r32_float, gpu::StorageMode::shared,
             gpu::TextureUsage::shader_read, "cached"});
        EXPECT_TRUE(texture.ok());
        return std::make_shared<const CachedImage>(
            CachedImage{std::move(texture).value(), PixelRegion{0, 0, bytes / 4, 1}, cost});
    }

  private:
    // Empty until SetUp fills it. It outlives the images of a test, which are locals of the test
    // body and gone before the fixture is destroyed.
    std::optional<gpu::Device> device_;
};

TEST_F(NodeCacheTest, ABudgetOfZeroKeepsNothing) {
    NodeCache cache(0);
    const NodeCache::Image a = image(100, 1000);
    // An image that does not fit comes straight back to the caller as released, so insert can
    // return the very image it was given.
    const std::vector<NodeCache::Image> released = cache.insert(key(1), a);
    EXPECT_EQ(released, std::vector<NodeCache::Image>{a});
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_EQ(cache.used(), 0u);
}

TEST_F(NodeCacheTest, ReplacingAKeyReturnsThePreviousImage) {
    NodeCache cache(1000);
    const NodeCache::Image old_image = image(100, 10);
    const NodeCache::Image new_image = image(200, 10);
    EXPECT_TRUE(cache.insert(key(1), old_image).empty());
    // The old 100 bytes are taken off before the new 200 count, which leaves 200 in use and not
    // 300.
    EXPECT_EQ(cache.insert(key(1), new_image), std::vector<NodeCache::Image>{old_image});
    EXPECT_EQ(cache.find(key(1)), new_image);
    EXPECT_EQ(cache.used(), 200u);

    // A replacement too large for the budget leaves neither image cached.
    const NodeCache::Image huge = image(2000, 10);
    // The replaced image comes first, then the one that did not fit. The outer parentheses keep
    // the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(cache.insert(key(1), huge), (std::vector<NodeCache::Image>{new_image, huge}));
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_EQ(cache.used(), 0u);
}

TEST_F(NodeCacheTest, EvictsTheLowestCostPerByteAndRaisesTheFloor) {
    NodeCache cache(150);
    const NodeCache::Image a = image(100, 1000);  // priority 10
    const NodeCache::Image b = image(100, 100);   // priority 1
    EXPECT_TRUE(cache.insert(key(1), a).empty());
    // Together a and b need 200 of 150 bytes. The newcomer competes like any other entry and, at 1
    // against 10, is the one to go.
    EXPECT_EQ(cache.insert(key(2), b), std::vector<NodeCache::Image>{b});
    EXPECT_TRUE(cache.contains(key(1)));

    // The floor is now 1, so the find raises a from 10 to 1 + 10 = 11: c, at
    // 1 + 9.5 = 10.5, now goes first (it would have outlived a unfound).
    EXPECT_EQ(cache.find(key(1)), a);
    const NodeCache::Image c = image(100, 950);
    EXPECT_EQ(cache.insert(key(3), c), std::vector<NodeCache::Image>{c});
    // The floor rose to 10.5: d at 10.5 + 1 = 11.5 outlives a at 11.
    const NodeCache::Image d = image(100, 100);
    // The risen floor lets a cheap new image push out one with ten times its cost per byte that
    // has not been found since the floor was 1.
    EXPECT_EQ(cache.insert(key(4), d), std::vector<NodeCache::Image>{a});
    EXPECT_TRUE(cache.contains(key(4)));
}

// All three images have a cost per byte of 1, so only the order of insertions and finds can decide
// who leaves.
TEST_F(NodeCacheTest, EqualPrioritiesLeaveInTheOrderTheyWereGiven) {
    NodeCache cache(300);
    const NodeCache::Image a = image(100, 100);
    const NodeCache::Image b = image(100, 100);
    const NodeCache::Image c = image(100, 100);
    (void)cache.insert(key(1), a);
    (void)cache.insert(key(2), b);
    (void)cache.insert(key(3), c);
    // contains is no use; find is.
    EXPECT_TRUE(cache.contains(key(1)));
    EXPECT_EQ(cache.set_budget(200), std::vector<NodeCache::Image>{a});
    (void)cache.find(key(2));
    // The find made b the more recently used of the two, so c leaves although it was inserted
    // after b.
    EXPECT_EQ(cache.set_budget(100), std::vector<NodeCache::Image>{c});
    EXPECT_TRUE(cache.contains(key(2)));
}

// The priorities are 9 for dear, 1 for cheap and 5 for middle, inserted out of order so that age
// cannot explain the result.
TEST_F(NodeCacheTest, LoweringTheBudgetEvictsLowestPriorityFirst) {
    NodeCache cache(1000);
    const NodeCache::Image cheap = image(100, 100);
    const NodeCache::Image dear = image(100, 900);
    const NodeCache::Image middle = image(100, 500);
    (void)cache.insert(key(1), dear);
    (void)cache.insert(key(2), cheap);
    (void)cache.insert(key(3), middle);
    EXPECT_TRUE(cache.set_budget(5000).empty());
    // From 300 bytes down to 100 two images must go, and they are returned in the order of
    // eviction: 1, then 5.
    EXPECT_EQ(cache.set_budget(100), (std::vector<NodeCache::Image>{cheap, middle}));
    EXPECT_EQ(cache.used(), 100u);
    EXPECT_EQ(cache.find(key(1)), dear);
    EXPECT_EQ(cache.find(key(2)), nullptr);
}

TEST_F(NodeCacheTest, RemovingAKeyHandsItsImageBackWithoutEvicting) {
    NodeCache cache(300);
    const NodeCache::Image a = image(100, 100);
    (void)cache.insert(key(1), a);
    const NodeCache::Image b = image(100, 100);
    (void)cache.insert(key(2), b);
    EXPECT_EQ(cache.remove(key(1)), a);
    // Removing a key that is not there yields null and changes nothing, as the byte and entry
    // counts below confirm.
    EXPECT_EQ(cache.remove(key(1)), nullptr);
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_EQ(cache.used(), 100u);
    EXPECT_EQ(cache.size(), 1u);
    // No floor was raised: c, inserted last, still outlives b.
    const NodeCache::Image c = image(100, 100);
    (void)cache.insert(key(3), c);
    EXPECT_EQ(cache.set_budget(100), std::vector<NodeCache::Image>{b});
    EXPECT_TRUE(cache.contains(key(3)));
}

TEST(CacheKey, DependsOnTheNodeHashAndEveryFieldOfTheRegion) {
    const Hash128 node{0x0123456789abcdefu, 0xfedcba9876543210u};
    const PixelRegion region{512, 256, 256, 128};
    Hasher expected;
    // The expected key is built by hand: the node hash, then x, y, width and height as 32-bit
    // values. Changing this order in cache_key changes every key and fails the comparison below.
    expected.add_hash(node).add_uint32(512).add_uint32(256).add_uint32(256).add_uint32(128);
    EXPECT_EQ(cache_key(node, region), expected.finish());
    EXPECT_EQ(cache_key(node, region), cache_key(node, region));
    EXPECT_NE(cache_key(node, region), cache_key(node, PixelRegion{512, 256, 256, 129}));
    // The same numbers with x and y exchanged: a hash that ignored the order of the fields would
    // not tell these regions apart.
    EXPECT_NE(cache_key(node, region), cache_key(node, PixelRegion{256, 512, 256, 128}));
    EXPECT_NE(cache_key(node, region), cache_key(Hash128{node.high, 0}, region));
}

using NodeCacheDeathTest = ::testing::Test;

// The fixture is the plain gtest one, so no GPU device is created; a null image needs none. The
// suite name ends in DeathTest, which makes gtest run it ahead of the ordinary suites.
TEST_F(NodeCacheDeathTest, InsertNeedsAnImage) {
    NodeCache cache(100);
    EXPECT_DEATH((void)cache.insert(key(1), nullptr),
                 contract_report("image != nullptr", "NodeCache::insert needs an image"));
}

}  // namespace
}  // namespace palomir::pipeline
