// The merges' view of the real engine: a camera mosaic read as light through
// the same interface the merges use with their fake engine.

#include "palomir/merge/engine_frames.hpp"

#include <gtest/gtest.h>

#include "mosaic_dng.hpp"
#include "temp_dir.hpp"

namespace palomir::merge {
namespace {

TEST(EngineFrames, ReadsAFrameAndItsDocumentThroughTheEngine) {
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.budgets = engine::memory_budgets(std::uint64_t{4} << 30);
    options.render_options.tile_size = 256;
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    // The engine stays owned by made, which has to live for as long as frames is used.
    EngineFrames frames(*made.value());

    const palomir::testing::TempDir folder;
    const std::filesystem::path path = folder / "frame.dng";
    palomir::testing::MosaicDng layout;
    layout.width = 64;
    layout.height = 48;
    // Every pixel gets the same colour, as the test checks sizes and the order of rows but no
    // pixel values.
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(path, layout, [](std::uint32_t, std::uint32_t) {
                    return std::array<float, 3>{0.2F, 0.3F, 0.4F};
                }).ok());
    const Result<document::EditDocument> document = frames.initial_document(path);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());

    // Counts the rows delivered so far. The callback captures it by reference, so it must outlive
    // the call to read_frame.
    std::uint32_t rows = 0;
    FrameReading reading;
    reading.scale = 0.5;
    reading.take = [&](pipeline::ImageSize size, std::uint32_t first, std::uint32_t count,
                       std::span<const float> pixels) {
        // Each band has to start where the last one ended. Together with the final count of 24,
        // this rules out gaps, overlaps and missing rows, however the bands are divided.
        EXPECT_EQ(first, rows);
        EXPECT_EQ(pixels.size(), std::size_t{size.width} * count * 4);
        rows += count;
        return Status();
    };
    const Result<FrameDescription> read =
        frames.read_frame(path, document.value(), {}, std::move(reading), {});
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    // The full size ignores the scale of 0.5, while the size read follows it: 64 x 48 becomes 32 x
    // 24.
    EXPECT_EQ(read.value().full_size, (pipeline::ImageSize{64, 48}));
    EXPECT_EQ(read.value().size, (pipeline::ImageSize{32, 24}));
    EXPECT_EQ(rows, 24U);
}

}  // namespace
}  // namespace palomir::merge
