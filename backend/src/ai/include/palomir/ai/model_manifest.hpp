#pragma once

// The built-in model catalogue: the eight machine-learning models the backend
// knows (messages call it "the registry"), what each computes, how it is run
// and which files make up its model package.
//
// A downloadable model is its authors' published weights (`sources`: each
// file's upstream address, size and SHA-256), which installing leaves as they
// are in the model's folder (`compiled_folder`, ending ".ptmodel"; `files`).
// The runtime builds the network itself from its published description and
// loads those weights; nothing is converted on our side. Before a model is
// installed its network is checked on the downloaded weights: the `self_test`
// tensors (a small input and the output the upstream implementation gives for
// it) must come out within the `tolerances`.
//
// The catalogue is constant data: every view below points into storage that
// lives for the whole process. Every function may be called from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "palomir/ai/compute_units.hpp"
#include "palomir/ai/tile_options.hpp"

namespace palomir::ai {

// On the wire a task is its value plus one.
enum class ModelTask : std::uint8_t {
    super_resolution = 0,
    denoise_rgb = 1,
    denoise_raw = 2,
    segmentation_subject = 3,
    segmentation_person = 4,
    segmentation_scene = 5,
    inpaint = 6,
};

// On the wire a backend is its value plus one.
enum class ModelBackend : std::uint8_t {
    // A model package that is downloaded into the model store.
    coreml = 0,
    // A model package the program carries with it; never installed or removed.
    vision = 1,
};

struct ModelFile {
    std::string_view path{};    // relative, "/" separators
    std::string_view url{};     // empty for the files of a model package
    std::string_view sha256{};  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;    // expected size
};

// A tensor of the self-test: a file of float32 values (little-endian, row
// major) among the self-test data the program carries, "<id>/<file>".
struct SelfTestTensor {
    std::string_view file{};              // "input.f32", "reference.f32", ...
    std::array<std::int64_t, 4> shape{};  // 1, channels, height, width
};

struct ModelInput {
    std::string_view name{};
    std::uint32_t channels = 0;
    // The tile edges, in pixels, the model accepts.
    std::span<const std::uint32_t> tile_sizes{};
    // One function per tile size, or none when one function runs every size.
    std::span<const std::string_view> functions{};
};

struct ModelOutput {
    std::string_view name{};
    std::uint32_t channels = 0;
    std::uint32_t scale = 1;  // output pixels per input pixel along each axis
};

struct ModelManifest {
    std::string_view id{};  // the catalogue is sorted by it, in byte order
    std::string_view name{};
    std::uint32_t version = 0;
    ModelTask task = ModelTask::super_resolution;
    ModelBackend backend = ModelBackend::coreml;
    std::uint64_t memory_estimate_bytes = 0;
    // The largest long and short edge of a picture handed to a segmentation
    // model; 0 when the entry is no segmentation (short edge: no limit).
    std::uint32_t max_long_edge = 0;
    std::uint32_t max_short_edge = 0;
    std::string_view compiled_folder{};
    ComputeUnits compute_units = ComputeUnits::cpu_only;
    ModelInput input{};
    ModelOutput output{};
    // Both 0 when the model is not run by tiled inference.
    TileOptions tiles{};
    // The upstream files installing downloads, each from its `url`, with the
    // size and SHA-256 its publisher lists; empty for carried models.
    std::span<const ModelFile> sources{};
    // What installing leaves in the model's folder, relative to
    // `compiled_folder`: the sources as they were published. Their sizes add
    // up to the download size reported to clients.
    std::span<const ModelFile> files{};
    // The digest the installation record names: that of the weights file, so
    // that a record names the exact weights.
    std::string_view package_sha256{};
    // The input tensor first, then the reference output of the upstream
    // implementation for it; empty while no reference could be made.
    std::span<const SelfTestTensor> self_test{};
    // The largest absolute and the largest mean absolute difference from the
    // reference that the self-test accepts; then a second pair for photo
    // tensors (zeros without them).
    std::array<double, 4> tolerances{};
};

// The files of a package the program carries (carried_models.hpp): "model.pt",
// one TorchScript module, and "model.json", its description.
inline constexpr std::array<std::string_view, 2> k_model_package_files = {"model.pt", "model.json"};

// The eight entries, sorted by `id`.
std::span<const ModelManifest> model_catalogue();

// The entry whose `id` equals `id` exactly, or null.
const ModelManifest* find_model(std::string_view id);

// The detector ("detr-resnet-50") whose boxes answer the subject and person
// segmentations where the program carries no package of theirs
// (instance_detection.hpp).
const ModelManifest& instance_detector();

// Identifiers of models that earlier versions installed and the catalogue no
// longer has.
std::span<const std::string_view> retired_model_ids();

// "super_resolution", ..., "inpaint". A value outside the enumeration is a
// contract failure.
std::string_view task_name(ModelTask task);

bool is_segmentation(ModelTask task);

// The function that runs tiles of `tile_size`, or the empty view when the
// model has only one. A size the model does not accept is a contract failure.
std::string_view tile_function(const ModelManifest& model, std::uint32_t tile_size);

TileOptions tile_options(const ModelManifest& model);

// "format 1\nid {}\nversion {}\npackage_sha256 {}\n": the installation record
// that names the exact package of the entry.
std::string install_record(const ModelManifest& model);

}  // namespace palomir::ai
