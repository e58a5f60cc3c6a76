#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

// The weights each model was trained to, where their authors (or, for LaMa
// and UperNet, the publisher the authors point to) keep them, with the sizes
// and SHA-256 digests published for those files. Installing fetches exactly
// these files and keeps them as they are; a file whose size or digest is not
// known is never fetched (an unchecked download could be anything).
//
// LaMa's authors publish big-lama.zip (its config.yaml and a PyTorch
// Lightning checkpoint, models/best.ckpt); its digest is published, its size
// is not, so it is not fetched yet.
constexpr std::array<ModelFile, 1> k_lama_files = {{
    {.path = "big-lama.zip",
     .url = "https://huggingface.co/smartywu/big-lama/resolve/"
            "05cb2be7f8dbe6ca7c6e78f4fc827a4b2baaa4a9/big-lama.zip",
     .sha256 = "f1b358ca24093b93a106183b98a3dea6e8ed09f3b43ea7251eb2c81e7b4575f6",
     .bytes = 0},
}};
// DETR with a ResNet-50 backbone on COCO's 91 detection classes, as its
// authors (Facebook AI) publish it for transformers, at a fixed revision. It
// answers the subject and person masks where the program carries no instance
// segmentation: its boxes, refined to the photo's edges (see segmentation.hpp).
constexpr std::array<ModelFile, 1> k_detr_files = {{
    {.path = "model.safetensors",
     .url = "https://huggingface.co/facebook/detr-resnet-50/resolve/"
            "1d5f47bd3bdd2c4bbfa585418ffe6da5028b4c0b/model.safetensors",
     .sha256 = "830f5e2eeaada8c8c8281779dcc8ab12833972eb8514ed0a35be6c1d4420ad81",
     .bytes = 166587896},
}};
// The RRDB network's weights at x2, from the authors' release v0.2.1.
constexpr std::array<ModelFile, 1> k_realesrgan_files = {{
    {.path = "RealESRGAN_x2plus.pth",
     .url = "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.1/"
            "RealESRGAN_x2plus.pth",
     .sha256 = "49fafd45f8fd7aa8d31ab2a22d14d91b536c34494a5cfe31eb5d89c2fa266abb",
     .bytes = 67061725},
}};
// SCUNet for real colour noise (the PSNR-trained weights), from the authors'
// release v1.0 of KAIR.
constexpr std::array<ModelFile, 1> k_scunet_files = {{
    {.path = "scunet_color_real_psnr.pth",
     .url = "https://github.com/cszn/KAIR/releases/download/v1.0/scunet_color_real_psnr.pth",
     .sha256 = "fa78899ba2caec9d235a900e91d96c689da71c42029230c2028b00f09f809c2e",
     .bytes = 71982841},
}};
// SwinIR-M for real-world pictures at x2 (the GAN-trained weights), from the
// authors' release v0.0.
constexpr std::array<ModelFile, 1> k_swinir_files = {{
    {.path = "003_realSR_BSRGAN_DFO_s64w8_SwinIR-M_x2_GAN.pth",
     .url = "https://github.com/JingyunLiang/SwinIR/releases/download/v0.0/"
            "003_realSR_BSRGAN_DFO_s64w8_SwinIR-M_x2_GAN.pth",
     .sha256 = "f397408977a3e07eb06afb7238d453a12ef35ebab7328a54241f307860dbe342",
     .bytes = 66974517},
}};
// UperNet ConvNeXt-T on ADE20K as OpenMMLab publishes it for transformers,
// at a fixed revision: the weights and the two configuration files.
constexpr std::array<ModelFile, 3> k_upernet_files = {{
    {.path = "model.safetensors",
     .url = "https://huggingface.co/openmmlab/upernet-convnext-tiny/resolve/"
            "876ffc56b819a829448f7e81e9f8606deef6fb65/model.safetensors",
     .sha256 = "cd55b1d36c6602d34f8cd300d7f788ea0fa5c3ed928e9ac98f353ecb31c7fa1d",
     .bytes = 241053050},
    {.path = "config.json",
     .url = "https://huggingface.co/openmmlab/upernet-convnext-tiny/resolve/"
            "876ffc56b819a829448f7e81e9f8606deef6fb65/config.json",
     .sha256 = "c7f6a85a6b69d57f363505d5019e0e34f8d7e272f238d3fc88b2fde202b0d279",
     .bytes = 8755},
    {.path = "preprocessor_config.json",
     .url = "https://huggingface.co/openmmlab/upernet-convnext-tiny/resolve/"
            "876ffc56b819a829448f7e81e9f8606deef6fb65/preprocessor_config.json",
     .sha256 = "6073ac6a37530ed2a19443d6a748f5579887b3ae48f6730073954b0b38cf3fd6",
     .bytes = 372},
}};

// The self-test references are made by the upstream implementation on the
// real weights (tools/models/upernet_reference.py shows how for the scene model); none could be
// made yet, since the weights could not be fetched where this catalogue was written, so the lists
// are empty and installing says so before fetching anything. The tolerances are those a reference
// of float32 arithmetic in another order holds to.
constexpr std::array<double, 4> k_float_tolerances = {1e-3, 1e-4, 0.0, 0.0};

// The detector's: a 96-pixel portrait (public-domain) and, per object query,
// the upstream class probabilities and box for it (tools/models/detr_reference.py
// says how they were made).
constexpr std::array<SelfTestTensor, 2> k_detr_self_test = {{
    {.file = "input.f32", .shape = {1, 3, 96, 96}},
    {.file = "reference.f32", .shape = {1, 1, 100, 96}},
}};

constexpr std::array<std::uint32_t, 2> k_lama_tiles = {512, 1024};
constexpr std::array<std::string_view, 2> k_lama_functions = {"tile_512", "tile_1024"};
constexpr std::array<std::uint32_t, 2> k_realesrgan_tiles = {256, 512};
constexpr std::array<std::uint32_t, 1> k_tiles_512 = {512};
constexpr std::array<std::uint32_t, 1> k_tiles_256 = {256};

constexpr std::array<ModelManifest, 8> k_catalogue = {{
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
        .sources = k_lama_files,
        .files = k_lama_files,
        .package_sha256 = k_lama_files[0].sha256,
        .tolerances = k_float_tolerances,
    },
    {
        // One detector behind both instance masks; its own task is the people
        // it is mostly asked for.
        .id = "detr-resnet-50",
        .name = "DETR",
        .version = 1,
        .task = ModelTask::segmentation_person,
        .backend = ModelBackend::coreml,
        .memory_estimate_bytes = 1200000000,
        // The sizes it was trained at: a short edge of 800, a long one of 1333.
        .max_long_edge = 1333,
        .max_short_edge = 800,
        .compiled_folder = "DETRResNet50.ptmodel",
        .compute_units = ComputeUnits::cpu_and_gpu,
        .input = {.name = "image", .channels = 3},
        // Per object query: 92 class probabilities (the last: no object),
        // then the box's centre, width and height as fractions of the picture.
        .output = {.name = "detections", .channels = 96, .scale = 1},
        .tiles = {.tile_size = 0, .overlap = 0},
        .sources = k_detr_files,
        .files = k_detr_files,
        .package_sha256 = k_detr_files[0].sha256,
        .self_test = k_detr_self_test,
        .tolerances = k_float_tolerances,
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
        .sources = k_realesrgan_files,
        .files = k_realesrgan_files,
        .package_sha256 = k_realesrgan_files[0].sha256,
        .tolerances = k_float_tolerances,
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
        .sources = k_scunet_files,
        .files = k_scunet_files,
        .package_sha256 = k_scunet_files[0].sha256,
        .tolerances = k_float_tolerances,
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
        .sources = k_swinir_files,
        .files = k_swinir_files,
        .package_sha256 = k_swinir_files[0].sha256,
        .tolerances = k_float_tolerances,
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
        .sources = k_upernet_files,
        .files = k_upernet_files,
        .package_sha256 = k_upernet_files[0].sha256,
        .tolerances = k_float_tolerances,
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

const ModelManifest& instance_detector() {
    const ModelManifest* detector = find_model("detr-resnet-50");
    PALOMIR_CHECK(detector != nullptr, "the registry has the instance detector");
    return *detector;
}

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
