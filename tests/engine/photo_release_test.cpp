/*
 * Exports RAW photos through one long-lived engine, gives each photo up, and checks that nothing
 * left behind changes a later picture or outstays its release. One test waits for each release and
 * compares the exported samples with those of an engine made for that photo alone. The other
 * leaves the release running and queues a render behind it, then looks at what the engine still
 * holds. Both ask for the same sixteen-bit sRGB output at scale 1, and both are skipped without
 * the RAW fixtures.
 */
#include "palomir/engine/photo_release.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <utility>

#include "engine_fixture.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/export_render.hpp"
#include "raw_fixtures.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// Plans from the document the engine itself proposes for the photo, so two engines asked for the
// same path start from the same edits. An error of either step is handed back to the caller rather
// than failing here. Sixteen bits let differences show that rounding to eight bits could hide.
Result<ExportedPicture> export_of(Engine& engine, const fs::path& photo) {
    Result<document::EditDocument> document = engine.initial_document(photo);
    if (!document.ok()) return document.error();
    PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 16;
    return engine.render_export(photo, document.value(), {}, 1.0, output, {});
}

TEST(PhotoRelease, PhotosExportedOneAfterAnotherInKeptMemoryGiveTheBytesOfFreshEngines) {
    // An export releases each photo before the next: the next one's cells
    // may render into textures the photo before left, which hold its pixels.
    // Mosaics of two kinds in turn, each picture equal to what an engine
    // that rendered nothing before gives, and the kept memory within what
    // the photo's cells held.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_xtrans_1200.dng");
    const fs::path bayer = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    const fs::path xtrans = palomir::testing::raw_fixture_path("synthetic_xtrans_1200.dng");
    // The reused engine and the fresh ones get the same value, so a difference in the samples
    // cannot come from how they were set up.
    constexpr std::uint32_t k_tile = 128;
    palomir::testing::EngineRig rig = palomir::testing::make_engine(k_tile);
    ASSERT_NE(rig.engine, nullptr);
    pipeline::GpuExecutor& executor = *rig.engine->impl().executor;

    std::map<fs::path, ExportedPicture> fresh_exports;
    // The Bayer photo comes round again after the X-Trans one, so its second export runs after a
    // photo of the other mosaic was released, and is compared with the reference stored in the
    // first pass.
    for (const fs::path& photo : {bayer, xtrans, bayer}) {
        SCOPED_TRACE(photo.filename().string());
        const Result<ExportedPicture> exported = export_of(*rig.engine, photo);
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        // Read before the release, since that empties the node cache: what the cache holds plus
        // what is already kept bounds what may be kept afterwards.
        const std::uint64_t cells = executor.node_cache().used() + executor.kept_texture_bytes();
        release_photo(*rig.engine, photo);
        EXPECT_EQ(executor.node_cache().size(), 0U);
        EXPECT_LE(executor.kept_texture_bytes(), cells);

        // Each path gets its reference once, so the third pass finds the one of the first. The
        // picture is moved into the map because the fresh engine ends with this block.
        if (!fresh_exports.contains(photo)) {
            palomir::testing::EngineRig fresh = palomir::testing::make_engine(k_tile);
            ASSERT_NE(fresh.engine, nullptr);
            Result<ExportedPicture> made = export_of(*fresh.engine, photo);
            ASSERT_TRUE(made.ok()) << describe_error(made.error());
            fresh_exports.emplace(photo, std::move(made).value());
        }
        const ExportedPicture& expected = fresh_exports.at(photo);
        EXPECT_EQ(exported->picture.width, expected.picture.width);
        EXPECT_EQ(exported->picture.height, expected.picture.height);
        // Two empty pictures would compare equal, so emptiness is ruled out on its own.
        EXPECT_FALSE(exported->picture.samples.empty());
        // Compared inside EXPECT_TRUE so that a failure does not print the sample buffers.
        EXPECT_TRUE(exported->picture.samples == expected.picture.samples);
    }
}

TEST(PhotoRelease, AReleaseLeftRunningPrecedesTheRenderQueuedAfterIt) {
    // A batch queues the next photo's render without waiting for the release
    // of the one before: that render finds the photo before forgotten.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_xtrans_1200.dng");
    const fs::path bayer = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    const fs::path xtrans = palomir::testing::raw_fixture_path("synthetic_xtrans_1200.dng");
    palomir::testing::EngineRig rig = palomir::testing::make_engine(128);
    ASSERT_NE(rig.engine, nullptr);
    // Made before the release starts, so that the render is the next thing asked of the engine
    // after it. It also leaves this photo among the sources, which with the exported Bayer photo
    // makes the two counted below.
    const Result<document::EditDocument> document = rig.engine->initial_document(xtrans);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    ASSERT_TRUE(export_of(*rig.engine, bayer).ok());
    ASSERT_EQ(rig.engine->impl().sources->size(), 2U);

    const std::shared_future<void> released = start_photo_release(*rig.engine, bayer);
    PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 16;
    const Result<ExportedPicture> next =
        rig.engine->render_export(xtrans, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(next.ok()) << describe_error(next.error());
    // A wait of zero seconds only asks for the state: a release still pending after the render has
    // returned fails the test instead of being waited for.
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(rig.engine->impl().sources->size(), 1U) << "only the next photo is held";
}

}  // namespace
}  // namespace palomir::engine
