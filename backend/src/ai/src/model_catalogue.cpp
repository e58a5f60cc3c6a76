#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

// No package of these models is published for this platform yet: their
// sizes are 0 and their digests empty, and installing one is refused before
// anything is fetched (see ModelStore::install). A release fills them from
// the packages its model source serves.
constexpr std::array<ModelFile, 2> k_unpublished_files = {{
    {.path = "model.pt", .url = {}, .sha256 = {}, .bytes = 0},
    {.path = "model.json", .url = {}, .sha256 = {}, .bytes = 0},
}};

constexpr std::array<std::uint32_t, 2> k_lama_tiles = {512, 1024};
constexpr std::array<std::string_view, 2> k_lama_functions = {"tile_512", "tile_1024"};
constexpr std::array<std::uint32_t, 2> k_realesrgan_tiles = {256, 512};
constexpr std::array<std::uint32_t, 1> k_tiles_512 = {512};
constexpr std::array<std::uint32_t, 1> k_tiles_256 = {256};

constexpr std::array<ModelManifest, 7> k_catalogue = {{
    {
        .id = "big-lama",
        .name = "LaMa",
        .version = 1,
        .task = ModelTask::inpaint,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 2115585080,
        .compiled_folder = "BigLaMa.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image",
                  .channels = 4,
                  .tile_sizes = k_lama_tiles,
                  .functions = k_lama_functions},
        .output = {.name = "fill", .channels = 3, .scale = 1},
        .tiles = {.tile_size = 0, .overlap = 0},
        .files = k_unpublished_files,
    },
    {
        .id = "realesrgan-x2",
        .name = "Real-ESRGAN",
        .version = 1,
        .task = ModelTask::super_resolution,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 934000000,
        .compiled_folder = "RealESRGAN_x2.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image", .channels = 3, .tile_sizes = k_realesrgan_tiles},
        .output = {.name = "upscaled", .channels = 3, .scale = 2},
        .tiles = {.tile_size = 512, .overlap = 32},
        .files = k_unpublished_files,
    },
    {
        .id = "scunet-color-real",
        .name = "SCUNet",
        .version = 1,
        .task = ModelTask::denoise_rgb,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 1518027808,
        .compiled_folder = "SCUNetColorReal.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image", .channels = 3, .tile_sizes = k_tiles_512},
        .output = {.name = "denoised", .channels = 3, .scale = 1},
        .tiles = {.tile_size = 512, .overlap = 32},
        .files = k_unpublished_files,
    },
    {
        .id = "swinir-real-x2",
        .name = "SwinIR",
        .version = 1,
        .task = ModelTask::super_resolution,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 2276000000,
        .compiled_folder = "SwinIR_real_x2.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image", .channels = 3, .tile_sizes = k_tiles_256},
        .output = {.name = "upscaled", .channels = 3, .scale = 2},
        .tiles = {.tile_size = 256, .overlap = 16},
        .files = k_unpublished_files,
    },
    {
        .id = "upernet-convnext-tiny-scene",
        .name = "UperNet ConvNeXt",
        .version = 1,
        .task = ModelTask::segmentation_scene,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 634143680,
        .max_long_edge = 2048,
        .max_short_edge = 512,
        .compiled_folder = "UperNetConvNeXtTinyScene.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image", .channels = 3, .tile_sizes = k_tiles_512},
        .output = {.name = "regions", .channels = 2, .scale = 1},
        .tiles = {.tile_size = 512, .overlap = 85},
        .files = k_unpublished_files,
    },
    // The two segmentations the program carries (see carried_models.hpp):
    // nothing to download, so no files.
    {
        .id = "vision-foreground-instances",
        .name = "Segmentation",
        .version = 1,
        .task = ModelTask::segmentation_subject,
        .backend = ModelBackend::vision,
        .memory_estimate_bytes = 113606656,
        .max_long_edge = 2048,
        .max_short_edge = 0,
        .compiled_folder = "ForegroundInstances.ptmodel",
        .compute_units = ComputeUnits::cpu_only,
        .output = {.name = {}, .channels = 0, .scale = 1},
    },
    {
        .id = "vision-person-instances",
        .name = "Segmentation",
        .version = 1,
        .task = ModelTask::segmentation_person,
        .backend = ModelBackend::vision,
        .memory_estimate_bytes = 113606656,
        .max_long_edge = 2048,
        .max_short_edge = 0,
        .compiled_folder = "PersonInstances.ptmodel",
        .compute_units = ComputeUnits::cpu_only,
        .output = {.name = {}, .channels = 0, .scale = 1},
    },
}};

constexpr std::array<std::string_view, 2> k_retired = {"realplksr-x2", "seedvr2-3b"};

constexpr bool sorted_by_id() {
    for (std::size_t i = 1; i < k_catalogue.size(); ++i) {
        if (!(k_catalogue[i - 1].id < k_catalogue[i].id)) return false;
    }
    return true;
}
static_assert(sorted_by_id(), "find_model searches the catalogue in byte order of its ids");

}  // namespace

std::span<const ModelManifest> model_catalogue() { return k_catalogue; }

const ModelManifest* find_model(std::string_view id) {
    // string_view compares as unsigned bytes, shorter first on a common prefix.
    const auto found = std::lower_bound(
        k_catalogue.begin(), k_catalogue.end(), id,
        [](const ModelManifest& entry, std::string_view wanted) { return entry.id < wanted; });
    if (found == k_catalogue.end() || found->id != id) return nullptr;
    return &*found;
}

std::span<const std::string_view> retired_model_ids() { return k_retired; }

std::string_view task_name(ModelTask task) {
    switch (task) {
        case ModelTask::super_resolution:
            return "super_resolution";
        case ModelTask::denoise_rgb:
            return "denoise_rgb";
        case ModelTask::denoise_raw:
            return "denoise_raw";
        case ModelTask::segmentation_subject:
            return "segmentation_subject";
        case ModelTask::segmentation_person:
            return "segmentation_person";
        case ModelTask::segmentation_scene:
            return "segmentation_scene";
        case ModelTask::inpaint:
            return "inpaint";
    }
    PALOMIR_CHECK(false, "every ModelTask value has a name");
    return {};
}

bool is_segmentation(ModelTask task) {
    return task == ModelTask::segmentation_subject || task == ModelTask::segmentation_person ||
           task == ModelTask::segmentation_scene;
}

std::string_view tile_function(const ModelManifest& model, std::uint32_t tile_size) {
    if (model.input.functions.empty()) return {};
    const auto found =
        std::find(model.input.tile_sizes.begin(), model.input.tile_sizes.end(), tile_size);
    PALOMIR_CHECK(found != model.input.tile_sizes.end() &&
                      model.input.functions.size() == model.input.tile_sizes.size(),
                  "the model has a function for each of its tile sizes");
    return model.input.functions[static_cast<std::size_t>(found - model.input.tile_sizes.begin())];
}

TileOptions tile_options(const ModelManifest& model) { return model.tiles; }

std::string install_record(const ModelManifest& model) {
    return fmt::format("format 1\nid {}\nversion {}\npackage_sha256 {}\n", model.id, model.version,
                       model.package_sha256);
}

}  // namespace palomir::ai
