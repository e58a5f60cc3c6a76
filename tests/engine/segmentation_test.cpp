#include "palomir/engine/segmentation.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// 8-bit masks of the given planes (each width x height bytes).
BakedImage masks_of(std::uint32_t width, std::uint32_t height,
                    const std::vector<std::vector<std::uint8_t>>& planes) {
    // The sizes are set before byte_count() is asked for the buffer's length, and the maximum with
    // 1 keeps an empty image from asking for zero bytes.
    BakedImage masks;
    masks.width = width;
    masks.height = height;
    masks.channels = static_cast<std::uint32_t>(planes.size());
    Result<PageAlignedBuffer> buffer =
        PageAlignedBuffer::allocate(std::max<std::size_t>(masks.byte_count(), 1));
    // A fatal assertion cannot be used here, since it returns without a value and this function
    // returns an image.
    EXPECT_TRUE(buffer.ok());
    masks.samples = std::move(buffer).value();
    // Planes lie one after another, plane p starting at p * width * height. The copy takes its
    // length from the vector, so a plane must hold exactly width * height bytes.
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
        std::memcpy(masks.samples.data() + plane * width * height, planes[plane].data(),
                    planes[plane].size());
    }
    return masks;
}

TEST(DescribeInstances, CoverageBoundsAndAnOwnedPoint) {
    // 4 x 2 pixels. Plane 0: a block of 200 on the left. Plane 1: 200 on the
    // same block's right column too (so it loses there) and 255 at the right.
    // Plane 2: never reaches 128.
    const BakedImage masks = masks_of(4, 2,
                                      {{200, 200, 0, 0, 200, 200, 0, 0},
                                       {0, 200, 0, 255, 0, 200, 0, 0},
                                       {100, 100, 100, 100, 0, 0, 0, 0}});
    const std::vector<std::uint32_t> chosen{0, 1, 2};
    const std::vector<SegmentedInstance> described = describe_instances(masks, chosen);
    ASSERT_EQ(described.size(), 3U);

    // Coverage is the mean of the soft values, not a count of pixels: four times 200 over eight
    // pixels of 255, about 0.39.
    EXPECT_DOUBLE_EQ(described[0].coverage, 800.0 / (8 * 255.0));
    ASSERT_TRUE(described[0].bounds.has_value());
    EXPECT_DOUBLE_EQ(described[0].bounds->left, 0.0);
    // Edges are fractions of the picture: the block ends after column 1, so its right edge is 2 /
    // 4.
    EXPECT_DOUBLE_EQ(described[0].bounds->right, 0.5);
    EXPECT_DOUBLE_EQ(described[0].bounds->bottom, 1.0);
    // Weighted centre (1, 1): the owned pixels are equally near; the first wins.
    ASSERT_TRUE(described[0].point.has_value());
    // Points are pixel centres: column 0 of 4 gives 0.5 / 4 and row 0 of 2 gives 0.5 / 2.
    EXPECT_DOUBLE_EQ(described[0].point->x, 0.125);
    EXPECT_DOUBLE_EQ(described[0].point->y, 0.25);

    // Plane 1 owns only the pixel at the right.
    ASSERT_TRUE(described[1].bounds.has_value());
    // The box starts at column 1, 1 / 4, although plane 0 wins that column: bounds follow the
    // plane's own values, while the point needs an owned pixel. That pixel is column 3, so x is
    // 3.5 / 4.
    EXPECT_DOUBLE_EQ(described[1].bounds->left, 0.25);
    ASSERT_TRUE(described[1].point.has_value());
    EXPECT_DOUBLE_EQ(described[1].point->x, 0.875);

    // Values under 128 still count towards coverage, here 400 / 2040, but give neither box nor
    // point, even at the third pixel, where the other planes are 0.
    EXPECT_GT(described[2].coverage, 0.0);
    EXPECT_FALSE(described[2].bounds.has_value());
    EXPECT_FALSE(described[2].point.has_value());

    // Beaten everywhere by an earlier plane: a box but no point.
    const std::vector<std::uint32_t> reversed{0, 1};
    const BakedImage tied = masks_of(2, 1, {{200, 200}, {200, 200}});
    const std::vector<SegmentedInstance> both = describe_instances(tied, reversed);
    EXPECT_TRUE(both[0].point.has_value());
    EXPECT_TRUE(both[1].bounds.has_value());
    EXPECT_FALSE(both[1].point.has_value());
}

// Each 2 x 2 block is averaged and a half rounds up: 1 / 4 gives 0, 2 / 4 gives 1 and 765 / 4 =
// 191.25 gives 191. Enlarging copies each source pixel into a 2 x 2 block without blending.
TEST(ReducedMaskPlane, AveragesBlocksWithRoundingAndRepeatsToEnlarge) {
    const BakedImage masks = masks_of(4, 4,
                                      {{0, 0, 0, 0,      //
                                        0, 1, 1, 1,      //
                                        255, 255, 0, 0,  //
                                        255, 0, 0, 0}});
    EXPECT_EQ(reduced_mask_plane(masks, 0, 2, 2), (std::vector<std::uint8_t>{0, 1, 191, 0}));
    const BakedImage small = masks_of(2, 2, {{10, 20, 30, 40}});
    EXPECT_EQ(reduced_mask_plane(small, 0, 4, 4),
              (std::vector<std::uint8_t>{10, 10, 20, 20, 10, 10, 20, 20,  //
                                         30, 30, 40, 40, 30, 30, 40, 40}));
}

// Bakes every requested key into masks of two planes.
class MaskBakes final : public detail::Bakes {
  public:
    BakedResults results() override { return {}; }
    std::shared_ptr<const BakedImage> find(Hash128 key) override {
        std::lock_guard lock(mutex_);
        // The two key halves are folded into one map key; request_all must fold them the same way
        // or a stored image would not be found.
        const auto found = baked_.find(key.high ^ key.low);
        return found == baked_.end() ? nullptr : found->second;
    }
    // Works on the calling thread and ignores priority and stop token. The inner scope releases
    // the mutex before the completion runs, so that the completion may call find() without
    // deadlocking.
    void request_all(std::span<const PendingBake> bakes, RenderPriority, Completion completion,
                     std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            for (const PendingBake& bake : bakes) {
                ++computed;
                // Plane 0 fills the left pixel and plane 1 the right, so the plane a task picks
                // shows in the result, and either has coverage 0.5.
                baked_[bake.key.high ^ bake.key.low] =
                    std::make_shared<const BakedImage>(masks_of(2, 1, {{255, 0}, {0, 255}}));
            }
        }
        completion(Status());
    }
    // Trimming and clearing drop nothing, so a baked image stays findable as long as this object
    // lives.
    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override { return std::nullopt; }
    void release_models() override {}
    void stop() override {}

    // Counts baked keys, not calls to request_all.
    int computed = 0;

  private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<const BakedImage>> baked_;
};

TEST(Segment, BakesTheMasksOnceAndDescribesTheTasksPlanes) {
    // Borrowed: the engine takes ownership of the baker, so this pointer is good only while the
    // engine in made lives.
    MaskBakes* bakes = nullptr;
    EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.budgets = memory_budgets(std::uint64_t{8} << 30);
    options.render_options.tile_size = 256;
    Result<std::unique_ptr<Engine>> made = detail::create_engine(
        options,
        [&](gpu::Device&, pipeline::GpuExecutor&, RenderScheduler&, const EngineOptions&,
            const MemoryBudgets&) -> Result<std::unique_ptr<detail::Bakes>> {
            auto owned = std::make_unique<MaskBakes>();
            bakes = owned.get();
            return std::unique_ptr<detail::Bakes>(std::move(owned));
        });
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    Engine& engine = *made.value();

    palomir::testing::TempDir folder;
    const fs::path picture = folder.path() / "grey.png";
    const std::vector<std::uint8_t> grey(32 * 16, 90);
    const Result<std::vector<std::uint8_t>> png = io::encode_grey_png(grey, 32, 16);
    ASSERT_TRUE(png.ok());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the engine opens it.
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()),
               static_cast<std::streamsize>(png.value().size()));
    const Result<document::EditDocument> document = engine.initial_document(picture);
    ASSERT_TRUE(document.ok());

    const Result<Segmentation> sky =
        engine.segment(picture, document.value(), {}, document::AiSelectionTask::sky, {});
    ASSERT_TRUE(sky.ok()) << describe_error(sky.error());
    EXPECT_EQ(sky.value().model->id, "upernet-convnext-tiny-scene");
    EXPECT_EQ(sky.value().planes, (std::vector<std::uint32_t>{0}));
    ASSERT_EQ(sky.value().instances.size(), 1U);
    EXPECT_DOUBLE_EQ(sky.value().instances[0].coverage, 0.5);
    EXPECT_EQ(bakes->computed, 1);

    // The same photo again: read back, nothing computed.
    const Result<Segmentation> ground =
        engine.segment(picture, document.value(), {}, document::AiSelectionTask::ground, {});
    ASSERT_TRUE(ground.ok());
    EXPECT_EQ(ground.value().planes, (std::vector<std::uint32_t>{1}));
    // Still 1: the other task reads a different plane of the same baked image.
    EXPECT_EQ(bakes->computed, 1);

    // Cancelled before it runs: the render's not-finished status.
    std::stop_source stop;
    // The sky masks are already stored by now, yet a stopped token must still end the request as
    // cancelled.
    stop.request_stop();
    const Result<Segmentation> cancelled = engine.segment(
        picture, document.value(), {}, document::AiSelectionTask::sky, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(testing::reason_of(cancelled.error()), "cancelled");
}

}  // namespace
}  // namespace palomir::engine
