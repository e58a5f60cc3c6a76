// The bakes of a render: request_all's single outcome, the lookups that turn
// stored results into the operators' inputs over GPU buffers, and their caches.

#include "palomir/engine/engine_bakes.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "bake_rig.hpp"

namespace palomir::engine {
namespace {

using testing::BakeRig;
using testing::catalogue_model;
using testing::image_description;
using testing::k_identity;
using testing::Outcome;
using testing::Outcomes;
using testing::TestPackage;

using Bakes = BakeRig;

// Byte i holds i + 1, cut to eight bits, so a test can work out a sample from its position: byte
// 12 holds 13, and byte 255 wraps to 0. The image returned is the very object handed to the store.
std::shared_ptr<const BakedImage> stored(detail::EngineBakes& bakes, const Hash128& key,
                                         std::uint32_t width, std::uint32_t height,
                                         std::uint32_t channels, BakedFormat format) {
    std::shared_ptr<BakedImage> image = make_baked_image(width, height, channels, format).value();
    for (std::uint64_t i = 0; i < image->byte_count(); ++i) {
        image->samples.data()[i] = static_cast<std::byte>(i + 1);
    }
    EXPECT_TRUE(bakes.store().insert(key, image).ok());
    return image;
}

// With an empty list the completion runs inside request_all, so the outcome is read with now() and
// no wait. The thread check pins this down: a completion posted to a worker would carry another
// thread's id.
TEST_F(Bakes, NoBakesSucceedAtOnceOnTheCallersThread) {
    Outcomes outcomes;
    bakes_->request_all({}, RenderPriority::interactive, outcomes.completion("none"), {});
    const std::vector<Outcome> now = outcomes.now();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_TRUE(now[0].status.ok());
    EXPECT_EQ(now[0].thread, std::this_thread::get_id());
}

TEST_F(Bakes, AllBakesEndInOneOutcomeWithTheFirstErrorThatArrived) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    // Of the three models asked for below, this is the one whose package gets installed, so the
    // first bake can succeed while the other two must fail.
    denoise.install(models_folder());
    const ai::ModelManifest& missing = catalogue_model("swinir-real-x2");
    const std::vector<PendingBake> bakes = {bake_of(denoise.manifest(), 8, 8, 1),
                                            bake_of(missing, 8, 8, 2),
                                            bake_of(catalogue_model("realesrgan-x2"), 8, 8, 3)};
    Outcomes outcomes;
    bakes_->request_all(bakes, RenderPriority::interactive, outcomes.completion("all"), {});
    // Two bakes fail but one completion is expected. It carries the error of the second bake, and
    // the failure of the third adds no outcome of its own.
    const std::vector<Outcome> done = outcomes.wait_for(1);
    ASSERT_EQ(done.size(), 1u);
    ASSERT_FALSE(done[0].status.ok());
    EXPECT_EQ(done[0].status.error().code(), ErrorCode::model_not_installed);
    EXPECT_EQ(palomir::testing::text_detail(done[0].status.error(), "model_id"), "swinir-real-x2");
    EXPECT_NE(bakes_->find(bakes[0].key), nullptr);  // the first one was baked all the same
    EXPECT_EQ(outcomes.now().size(), 1u);
}

TEST_F(Bakes, MasksOfAnyChannelCountAndChangesOfThree) {
    const Hash128 key{.high = 1, .low = 5};
    // Five channels suit the masks, which take whatever count is stored, but not a change, which
    // needs three. The same key therefore succeeds in the one lookup and fails in the other.
    stored(*bakes_, key, 4, 3, 5, BakedFormat::unorm8);
    const BakedResults results = bakes_->results();

    const Result<std::shared_ptr<const operators::MaskRaster>> masks = results.masks(key);
    ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
    ASSERT_NE(masks.value(), nullptr);
    EXPECT_EQ(masks.value()->channels, 5u);
    EXPECT_EQ(masks.value()->width, 4u);
    EXPECT_EQ(masks.value()->identity, key);
    EXPECT_EQ(masks.value()->plane(1)[0], 13u);            // plane 1 starts at byte 12
    EXPECT_EQ(results.masks(key).value(), masks.value());  // from the cache

    // A wrong shape is an error that names the count found and the lookup, unlike an absent key,
    // which gives ok with null.
    const Result<std::shared_ptr<const operators::ModelChange>> change = results.change(key);
    ASSERT_FALSE(change.ok());
    EXPECT_EQ(change.error().code(), ErrorCode::internal);
    EXPECT_EQ(change.error().message(),
              "a baked result does not have the shape of its model's output");
    EXPECT_EQ(change.error().details().at("channels"), DetailValue(std::int64_t{5}));
    EXPECT_EQ(palomir::testing::text_detail(change.error(), "result"), "baked change");
}

// No channels means no sample bytes, yet the lookup succeeds and its buffer has a size of 1 rather
// than 0, so users of the masks find a buffer there even when it has nothing to read.
TEST_F(Bakes, MasksWithoutChannelsHaveAOneByteBuffer) {
    const Hash128 key{.high = 1, .low = 6};
    stored(*bakes_, key, 4, 3, 0, BakedFormat::unorm8);
    const auto masks = bakes_->results().masks(key);
    ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
    ASSERT_NE(masks.value(), nullptr);
    EXPECT_EQ(masks.value()->channels, 0u);
    ASSERT_NE(masks.value()->samples, nullptr);
    EXPECT_EQ(masks.value()->samples->size(), 1u);
}

// Two changes fit in the cache. After first and second are built, the repeated lookup of first
// leaves second as the oldest, so building third pushes second out. Without that repeated lookup,
// first would be the one to go.
TEST_F(Bakes, AThirdChangeEvictsTheLeastRecentlyUsed) {
    const BakedResults results = bakes_->results();
    const Hash128 first{.high = 2, .low = 1};
    const Hash128 second{.high = 2, .low = 2};
    const Hash128 third{.high = 2, .low = 3};
    for (const Hash128& key : {first, second, third}) {
        stored(*bakes_, key, 3, 2, 3, BakedFormat::float16);
    }
    const auto a = results.change(first).value();
    const auto b = results.change(second).value();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(results.change(first).value(), a);  // first is now the most recent
    EXPECT_NE(results.change(third).value(), nullptr);
    EXPECT_EQ(results.change(first).value(), a);
    // `b` still owns the evicted object, so its address cannot be reused, and a different pointer
    // proves that a new one was built.
    EXPECT_NE(results.change(second).value(), b);  // evicted, built afresh
    EXPECT_EQ(a->width, 3u);
    // The first two bytes are 1 and 2, which a little-endian 16-bit read turns into 0x0201.
    EXPECT_EQ(a->planes()[0], 0x0201u);
}

TEST_F(Bakes, AFillCarriesTheBoxItWasFirstBuiltWith) {
    const Hash128 key{.high = 3, .low = 1};
    stored(*bakes_, key, 6, 4, 3, BakedFormat::float16);
    const BakedResults results = bakes_->results();
    const auto fill = results.removal_fill(key, 0.1, 0.2, 0.3, 0.4);
    ASSERT_TRUE(fill.ok());
    ASSERT_NE(fill.value(), nullptr);
    EXPECT_EQ(fill.value()->change.width, 6u);
    EXPECT_EQ(fill.value()->right, 0.3);
    // The key alone decides what the cache returns: the new box is ignored and the first fill
    // comes back with its right edge of 0.3. A key must therefore stand for one box.
    EXPECT_EQ(results.removal_fill(key, 0.5, 0.5, 0.6, 0.6).value(), fill.value());

    const Hash128 flat{.high = 3, .low = 2};
    // An image of zero width is stored without trouble, but building a fill from it is an error.
    stored(*bakes_, flat, 0, 4, 3, BakedFormat::float16);
    EXPECT_FALSE(results.removal_fill(flat, 0, 0, 1, 1).ok());
}

TEST_F(Bakes, AKeyNotStoredGivesNullAndIsNotCached) {
    const Hash128 key{.high = 4, .low = 1};
    const BakedResults results = bakes_->results();
    // A miss is a success with a null value, so callers have to check both. It must not be
    // remembered, or the lookup after the image is stored would still give null.
    const auto none = results.masks(key);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), nullptr);
    stored(*bakes_, key, 2, 2, 1, BakedFormat::unorm8);
    const auto later = results.masks(key);
    ASSERT_TRUE(later.ok());
    EXPECT_NE(later.value(), nullptr);
    EXPECT_EQ(results.change(Hash128{.high = 4, .low = 2}).value(), nullptr);
}

TEST_F(Bakes, MemoryTrimsAndClearingReachTheStore) {
    const Hash128 key{.high = 5, .low = 1};
    stored(*bakes_, key, 8, 8, 1, BakedFormat::unorm8);
    // 8 x 8 samples of one byte make 64 bytes. Trimming to 0 empties the memory, while the file
    // stays and serves the next find.
    EXPECT_EQ(bakes_->store().memory_bytes(), 64u);
    bakes_->trim_memory(0);
    EXPECT_EQ(bakes_->store().memory_bytes(), 0u);
    EXPECT_NE(bakes_->find(key), nullptr);  // read back from its file
    // Clearing reports 112 bytes, which counts the 64 sample bytes once although they were also
    // read back by the find above. The key must then be gone from both memory and disk.
    EXPECT_EQ(engine_->clear_baked_results(), 48u + 64u);
    EXPECT_EQ(bakes_->find(key), nullptr);
}

}  // namespace
}  // namespace palomir::engine
