// The built-in catalogue: lookups, tile functions, installation records, and
// agreement with the wire table schema/data/models.json.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "death_pattern.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

TEST(ModelCatalogue, FindsEntriesOnlyByTheirExactIdentifier) {
    const auto catalogue = model_catalogue();
    ASSERT_EQ(catalogue.size(), 8u);
    EXPECT_EQ(find_model("big-lama"), &catalogue.front());
    EXPECT_EQ(find_model("vision-person-instances"), &catalogue.back());
    for (const ModelManifest& entry : catalogue) EXPECT_EQ(find_model(entry.id), &entry);
    for (const std::string_view missing : {"big", "big-lama ", "", "realplksr-x2", "zzz"}) {
        EXPECT_EQ(find_model(missing), nullptr) << missing;
    }
}

TEST(ModelCatalogue, RetiredIdentifiersAreNotInTheCatalogue) {
    const auto retired = retired_model_ids();
    ASSERT_EQ(retired.size(), 2u);
    EXPECT_EQ(retired[0], "realplksr-x2");
    EXPECT_EQ(retired[1], "seedvr2-3b");
    for (const std::string_view id : retired) EXPECT_EQ(find_model(id), nullptr);
}

TEST(ModelCatalogue, TileFunctionsFollowTheTileSizes) {
    const ModelManifest& lama = *find_model("big-lama");
    EXPECT_EQ(tile_function(lama, 512), "tile_512");
    EXPECT_EQ(tile_function(lama, 1024), "tile_1024");
    const ModelManifest& esrgan = *find_model("realesrgan-x2");
    for (const std::uint32_t size : {256u, 512u, 768u}) EXPECT_EQ(tile_function(esrgan, size), "");
    EXPECT_EQ(tile_options(esrgan), (TileOptions{.tile_size = 512, .overlap = 32}));
    EXPECT_EQ(tile_options(lama), (TileOptions{}));
}

TEST(ModelCatalogueDeathTest, ASizeWithoutAFunctionBreaksTheContract) {
    EXPECT_DEATH(
        (void)tile_function(*find_model("big-lama"), 768),
        palomir::testing::contract_report("found != model.input.tile_sizes.end() && "
                                          "model.input.functions.size() == "
                                          "model.input.tile_sizes.size()",
                                          "the model has a function for each of its tile sizes"));
    EXPECT_DEATH((void)task_name(static_cast<ModelTask>(7)),
                 palomir::testing::contract_report("false", "every ModelTask value has a name"));
}

TEST(ModelCatalogue, TasksHaveNamesAndSegmentationsAreKnown) {
    const struct {
        ModelTask task;
        std::string_view name;
        bool segmentation;
    } cases[] = {
        {ModelTask::super_resolution, "super_resolution", false},
        {ModelTask::denoise_rgb, "denoise_rgb", false},
        {ModelTask::denoise_raw, "denoise_raw", false},
        {ModelTask::segmentation_subject, "segmentation_subject", true},
        {ModelTask::segmentation_person, "segmentation_person", true},
        {ModelTask::segmentation_scene, "segmentation_scene", true},
        {ModelTask::inpaint, "inpaint", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(task_name(c.task), c.name);
        EXPECT_EQ(is_segmentation(c.task), c.segmentation) << c.name;
    }
}

TEST(ModelCatalogue, TheInstallationRecordIsFourLines) {
    EXPECT_EQ(install_record(*find_model("big-lama")),
              "format 1\nid big-lama\nversion 1\npackage_sha256 "
              "f1b358ca24093b93a106183b98a3dea6e8ed09f3b43ea7251eb2c81e7b4575f6\n");
    const std::string digest(64, 'a');
    const ModelManifest model{.id = "m", .version = 12, .package_sha256 = digest};
    EXPECT_EQ(install_record(model), "format 1\nid m\nversion 12\npackage_sha256 " + digest + "\n");
}

TEST(ModelCatalogue, DownloadableModelsKeepTheirPublishedFiles) {
    for (const ModelManifest& entry : model_catalogue()) {
        EXPECT_TRUE(entry.compiled_folder.ends_with(".ptmodel")) << entry.id;
        if (entry.backend == ModelBackend::vision) {
            // Carried with the program: nothing to download.
            EXPECT_TRUE(entry.files.empty()) << entry.id;
            EXPECT_EQ(entry.name, "Segmentation");
            EXPECT_TRUE(is_segmentation(entry.task)) << entry.id;
            continue;
        }
        // Installing leaves the published files as they are.
        ASSERT_EQ(entry.files.size(), entry.sources.size()) << entry.id;
        for (std::size_t i = 0; i < entry.files.size(); ++i) {
            EXPECT_EQ(entry.files[i].path, entry.sources[i].path) << entry.id;
            EXPECT_EQ(entry.files[i].bytes, entry.sources[i].bytes) << entry.id;
        }
        EXPECT_EQ(entry.package_sha256, entry.sources[0].sha256) << entry.id;
        EXPECT_EQ(entry.compute_units, ComputeUnits::cpu_and_gpu) << entry.id;
        if (entry.tiles.tile_size != 0) {
            EXPECT_LT(2 * entry.tiles.overlap, entry.tiles.tile_size) << entry.id;
        }
    }
}

// The wire table that clients read is the same catalogue.
TEST(ModelCatalogue, AgreesWithTheWireTable) {
    const std::string json = palomir::testing::read_text_file(
        std::filesystem::path(PALOMIR_SCHEMA_DIR) / "data" / "models.json");
    v1::ListModelsResponse table;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(json, &table).ok());
    const auto catalogue = model_catalogue();
    ASSERT_EQ(table.models_size(), static_cast<int>(catalogue.size()));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const v1::Model& wire = table.models(static_cast<int>(i));
        const ModelManifest& entry = catalogue[i];
        EXPECT_EQ(wire.model_id(), entry.id);
        EXPECT_EQ(wire.name(), entry.name);
        EXPECT_EQ(wire.version(), entry.version);
        EXPECT_EQ(static_cast<int>(wire.task()), static_cast<int>(entry.task) + 1) << entry.id;
        EXPECT_EQ(static_cast<int>(wire.backend()), static_cast<int>(entry.backend) + 1)
            << entry.id;
        EXPECT_EQ(wire.memory_estimate_bytes(), entry.memory_estimate_bytes) << entry.id;
    }
}

}  // namespace
}  // namespace palomir::ai
