#pragma once

// The built-in model catalogue: the seven machine-learning models the backend
// knows (messages call it "the registry"), what each computes, how it is run
// and which files make up its model package.
//
// A model package is a folder (`compiled_folder`, ending ".ptmodel") holding
// "model.pt", one TorchScript module whose functions (such as "tile_512") are
// methods of that name ("forward" when the model has only one), and
// "model.json", the description of its inputs and outputs.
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
    // The files to download, relative to `compiled_folder`; their sizes add up
    // to the download size reported to clients.
    std::span<const ModelFile> files{};
    // The digest of the whole package, named by the installation record.
    std::string_view package_sha256{};
};

// The files of every model package, in download order.
inline constexpr std::array<std::string_view, 2> k_model_package_files = {"model.pt", "model.json"};

// The seven entries, sorted by `id`.
std::span<const ModelManifest> model_catalogue();

// The entry whose `id` equals `id` exactly, or null.
const ModelManifest* find_model(std::string_view id);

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
