// Merges of camera mosaics through the real engine: one merge of each kind
// the entry combines itself, and the focus merge, over frames the DNG test
// writer made from one scene. Each merged file is read back and rendered by
// the engine as the photo it becomes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "merged_dng.hpp"
#include "mosaic_dng.hpp"
#include "palomir/engine/thumbnail_render.hpp"
#include "palomir/merge/engine_frames.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "temp_dir.hpp"
#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

// Both sides are even, so the half-scale merge has the whole size 256 x 192.
constexpr std::uint32_t kWidth = 512;
constexpr std::uint32_t kHeight = 384;

// Returns null after a failed creation, so the caller has to test the pointer before use. The
// check is an EXPECT because googletest's ASSERT macros return without a value and cannot stand in
// a function that returns one.
std::unique_ptr<engine::Engine> make_engine() {
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    // The 4 is widened before the shift, since 4 << 30 does not fit a 32-bit int.
    options.budgets = engine::memory_budgets(std::uint64_t{4} << 30);
    options.render_options.tile_size = 256;
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    EXPECT_TRUE(made.ok()) << describe_error(made.error());
    return made.ok() ? std::move(made).value() : nullptr;
}

// The mean red, green and blue of a thumbnail, from 0 to 1.
std::array<double, 3> mean_colour(const io::Thumbnail& thumbnail) {
    std::array<double, 3> sums{};
    for (std::size_t i = 0; i < thumbnail.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) sums[c] += thumbnail.rgba[i + c];
    }
    const std::size_t pixels = thumbnail.rgba.size() / 4;
    const double count = static_cast<double>(pixels) * 255.0;
    return {sums[0] / count, sums[1] / count, sums[2] / count};
}

// The photo's thumbnail with the document a new photo of it gets.
Result<io::Thumbnail> thumbnail_of(engine::Engine& engine, const std::filesystem::path& path) {
    Result<document::EditDocument> document = engine.initial_document(path);
    if (!document) return std::move(document).error();
    return engine.render_thumbnail(path, *document, {}, 128, engine::BakedStages::all);
}

// All frames hold the same picture, so whichever way a kind combines them, the result should equal
// any one of them. This is checked twice: on the light stored in the merged file, and on the
// thumbnail the engine renders from it.
TEST(MergeThroughTheEngine, EachKindMergesIdenticalFramesIntoTheReferencesLight) {
    std::unique_ptr<engine::Engine> engine = make_engine();
    ASSERT_TRUE(engine);
    EngineFrames frames_engine(*engine);
    const palomir::testing::TempDir folder;

    // One textured scene, three files of it.
    const detail::Luminance scene = testing::textured_picture(kWidth, kHeight, 5);
    const palomir::testing::LinearPicture picture = [&scene](std::uint32_t x, std::uint32_t y) {
        const float v = scene.values[std::size_t{y} * kWidth + x];
        // The three factors differ, so swapped channels would show up in the comparisons below.
        return std::array<float, 3>{0.4f * v, 0.6f * v, 0.45f * v};
    };
    palomir::testing::MosaicDng layout;
    layout.width = kWidth;
    layout.height = kHeight;
    // A warm as-shot white, far from the working space's: the merged file
    // must carry it for its photo to render as the frames do.
    layout.as_shot_neutral = {0.5, 1.0, 0.7};
    std::vector<Frame> frames;
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path path = folder / ("frame-" + std::to_string(i) + ".dng");
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        Result<document::EditDocument> document = frames_engine.initial_document(path);
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        frames.push_back(Frame{.path = path, .document = *document, .definitions = {}});
    }

    // The reference's own light at half size, for comparison.
    std::vector<float> reference;
    FrameReading reading;
    // This must equal the scale given to merge_photos below, or the two sets of values would
    // differ in size.
    reading.scale = 0.5;
    // Bands arrive with four floats a pixel, and the first three are kept to match the layout of
    // the merged file's light. They are appended as they come, so the comparison by index relies
    // on their arriving from top to bottom.
    reading.take = [&reference](pipeline::ImageSize, std::uint32_t, std::uint32_t,
                                std::span<const float> band) {
        for (std::size_t i = 0; i < band.size(); i += 4) {
            reference.insert(reference.end(), band.begin() + i, band.begin() + i + 3);
        }
        return Status();
    };
    ASSERT_TRUE(
        frames_engine.read_frame(frames[1].path, frames[1].document, {}, std::move(reading), {})
            .ok());
    const Result<io::Thumbnail> frame_thumbnail = thumbnail_of(*engine, frames[1].path);
    ASSERT_TRUE(frame_thumbnail.ok()) << describe_error(frame_thumbnail.error());
    const std::array<double, 3> frame_colour = mean_colour(*frame_thumbnail);

    // The frames, the reference light and the frame thumbnail are made once, before the loop; each
    // kind then merges the same input into a file named after it.
    for (const MergeKind kind :
         {MergeKind::noise, MergeKind::exposure, MergeKind::light_trails, MergeKind::focus}) {
        SCOPED_TRACE(std::string(merge_kind_name(kind)));
        const std::filesystem::path target = folder / (std::string(merge_kind_name(kind)) + ".dng");
        // Alignment is on although the frames already coincide, so it has to find no shift: moving
        // the picture even slightly would show in the value-by-value comparison.
        const Result<MergedPhoto> merged = merge_photos(frames_engine, frames,
                                                        MergeSettings{.kind = kind,
                                                                      .scale = 0.5,
                                                                      .removes_movement = false,
                                                                      .aligns = true,
                                                                      .keeps_edges = false,
                                                                      .projection = 0},
                                                        MergeTarget{.path = target,
                                                                    .existing = ExistingFile::keep,
                                                                    .software = "Palomir test",
                                                                    .scratch_folder = {}},
                                                        {}, {});
        ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
        EXPECT_EQ(merged->size, (pipeline::ImageSize{kWidth / 2, kHeight / 2}));
        // A frame dropped from the merge would leave the light unchanged here, as the others are
        // identical, so this has to be checked on its own.
        EXPECT_TRUE(merged->left_out.empty());
        EXPECT_EQ(merged->facts.camera.make, "Palomir");

        const auto dng = testing::read_merged_dng(target);
        ASSERT_TRUE(dng);
        // Both hold 256 x 192 x 3 = 147456 values. The loop below indexes them together, so a
        // mismatch must stop the test first.
        ASSERT_EQ(dng->light.size(), reference.size());
        double largest = 0.0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            // The error is relative, but the divisor is at least 0.05 so that tiny differences in
            // dark pixels are not blown up. A value of 0.01 that is off by 0.00005 counts as
            // 0.001, not 0.005.
            largest = std::max(largest, std::abs(double{dng->light[i]} - reference[i]) /
                                            std::max(0.05, double{reference[i]}));
        }
        // Half floats keep 11 significant bits.
        EXPECT_LT(largest, 2e-3);

        // The merged photo renders as its frames do, pixel by pixel.
        const Result<io::Thumbnail> merged_thumbnail = thumbnail_of(*engine, target);
        ASSERT_TRUE(merged_thumbnail.ok()) << describe_error(merged_thumbnail.error());
        // The merged file is half the size of a frame, yet its thumbnail must come out the same
        // size; the byte-by-byte comparison below depends on it.
        ASSERT_EQ(merged_thumbnail->width, frame_thumbnail->width);
        ASSERT_EQ(merged_thumbnail->height, frame_thumbnail->height);
        const std::array<double, 3> merged_colour = mean_colour(*merged_thumbnail);
        for (std::size_t c = 0; c < 3; ++c) {
            // The tolerance is about 2.5 steps of 255. A wrong white would shift the channel means
            // against each other and fail here.
            EXPECT_NEAR(merged_colour[c], frame_colour[c], 0.01) << "channel " << c;
        }
        double difference = 0.0;
        for (std::size_t i = 0; i < frame_thumbnail->rgba.size(); ++i) {
            difference += std::abs(int{merged_thumbnail->rgba[i]} - int{frame_thumbnail->rgba[i]});
        }
        // Means can agree while the picture has moved or changed locally, so this averages the
        // absolute difference of the bytes. Alpha bytes are in the count too: where they agree, a
        // limit of 3 lets the colour bytes differ by 4 on average.
        EXPECT_LT(difference / static_cast<double>(frame_thumbnail->rgba.size()), 3.0);
    }
}

}  // namespace
}  // namespace palomir::merge
