#pragma once

// The rendering engine: the one object through which the services reach the
// GPU device, the compute kernels, the executor, the decoded photos, the
// library resources, the render thread and the baked machine-learning
// results. It sizes every memory budget from the machine's memory and shrinks
// them when the system runs short.
//
// Threads: create, initial_document, clear_baked_results and the accessors
// run on the caller's thread; renders run as jobs on the render thread
// "palomir.render"; respond_to runs on the memory-pressure watch's thread.
// stop must not be called on the render thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/engine/color_sampling.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/memory_budgets.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/engine/segmentation.hpp"
#include "palomir/engine/source_cache.hpp"
#include "palomir/engine/thumbnail_render.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/memory.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/operators/image_point.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::ai {
class ModelStore;
}  // namespace palomir::ai

namespace palomir::engine {

class RenderScheduler;

struct EngineOptions {
    // The compute-kernel library file; required.
    std::filesystem::path kernel_library;
    // Derived from the machine's memory when absent.
    std::optional<MemoryBudgets> budgets;
    // Its tile size bounds every tiled and banded render.
    pipeline::RenderOptions render_options;
    // Handed to the executor unchanged; derived from the device when absent.
    std::optional<std::uint64_t> segment_pixel_limit;
    // Handed to the executor: chains of per-pixel nodes run as one pass.
    // Off, every node runs on its own, the reference the passes match.
    bool fuse_pixel_chains = true;
    // Handed to the executor: each node type's time is measured, every node
    // running on its own and submitted alone, so that a benchmark can say
    // where a render's time goes (far slower than a plain render).
    bool profile_nodes = false;
    // The device records a timeline of its loops and lists (gpu::Device::
    // take_timeline), for a benchmark that looks for idle threads; the render
    // itself runs as without it.
    bool dispatch_timeline = false;
    // How the render sessions pace the frames of costly drafts.
    DraftPacing draft_pacing;
    // Empty: baked results are kept in memory only.
    std::string baked_results_folder;
    std::uint64_t baked_disk_budget = std::uint64_t{8} << 30;
    // May be null: then every downloaded model counts as not installed.
    std::shared_ptr<ai::ModelStore> models;
};

namespace detail {
class Bakes;
}  // namespace detail

class Engine {
  public:
    struct Impl;

    // Builds the device, the kernels, the executor, the frame analyzer, the
    // caches, the render thread and the baked-results machinery, and starts
    // watching memory pressure. Errors: the first of device creation,
    // kernel-library loading, executor and frame-analyzer creation; nothing
    // is left running then.
    static Result<std::unique_ptr<Engine>> create(const EngineOptions& options);

    explicit Engine(std::unique_ptr<Impl> impl);
    // Stops first (see stop).
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Shrinks the caches for the level (or restores them for normal); under
    // pressure the executor's heap and the loaded models are released too.
    void respond_to(MemoryPressure pressure);

    // Stops watching memory pressure, then the render thread (its jobs end
    // "stopped"), then the baker. A second call does nothing more.
    void stop();

    // The document a photo starts from: the camera's defaults for RAW data,
    // the picture defaults otherwise. Errors: the source cache's and the
    // document builder's.
    Result<document::EditDocument> initial_document(const std::filesystem::path& path);

    // Drops every baked result, in memory and on disk; the bytes deleted.
    std::uint64_t clear_baked_results();

    // Why each model that rendering the document reads cannot run, in the
    // order the document needs them; empty when every one is ready.
    std::vector<Error> check_models(const document::EditDocument& document);

    // The masks of the photo for an AI selection task, with the task's planes
    // and a description of each; the masks are baked first when the store
    // lacks them. The handler is called once, on the render thread (or on the
    // caller's when the engine has stopped). Contract: a handler.
    void segment_async(const std::filesystem::path& path, const document::EditDocument& document,
                       const LibraryDefinitions& definitions, document::AiSelectionTask task,
                       SegmentationHandler handler, std::stop_token stop);
    Result<Segmentation> segment(const std::filesystem::path& path,
                                 const document::EditDocument& document,
                                 const LibraryDefinitions& definitions,
                                 document::AiSelectionTask task, std::stop_token stop);

    // A session showing the document of the photo at the path; it renders
    // nothing until it gets a viewport. Errors: the source cache's, and
    // INVALID_ARGUMENT "document" when the document or the reference is of
    // another photo. Contract: a handler.
    Result<std::shared_ptr<RenderSession>> open(const std::filesystem::path& path,
                                                SessionDocument document,
                                                RenderSession::FrameHandler handler);

    // Computes ahead every baked result that a full-resolution export of the
    // document needs; the handler receives how many were missing. Runs at the
    // least urgent priority. Contract: a handler.
    using PrecomputeHandler = std::function<void(Result<std::uint64_t>)>;
    void precompute_baked_results_async(const std::filesystem::path& path,
                                        const document::EditDocument& document,
                                        const LibraryDefinitions& definitions,
                                        PrecomputeHandler handler, std::stop_token stop);
    Result<std::uint64_t> precompute_baked_results(const std::filesystem::path& path,
                                                   const document::EditDocument& document,
                                                   const LibraryDefinitions& definitions,
                                                   std::stop_token stop);
    // What a colour picker asks to measure.
    struct ColorSampling {
        SampleStage stage = SampleStage::scene;
        std::vector<SamplePoint> points;
        // Half the side of the averaged square, in pixels of the stage's
        // image; 0 reads the one pixel under the point.
        std::uint32_t radius = 0;
        // For the output stage.
        ColorTarget target;
    };

    // The mean colour around each point, read at the stage at full
    // resolution. The handler is called once: at once on the caller's thread
    // for a point that is not finite (invalid_argument), else when the job
    // ends, as a rule on the render thread. Errors: those of opening,
    // planning and rendering; cancelled "the colours were not sampled" when
    // the job never ran. Contract: a handler.
    void sample_colors_async(const std::filesystem::path& path,
                             const document::EditDocument& document,
                             const LibraryDefinitions& definitions, ColorSampling sampling,
                             SampleHandler handler, const std::stop_token& stop);
    // The blocking form. Not on the render thread.
    Result<ColorSamples> sample_colors(const std::filesystem::path& path,
                                       const document::EditDocument& document,
                                       const LibraryDefinitions& definitions,
                                       ColorSampling sampling, const std::stop_token& stop);

    // What a merge asks of one of its frames.
    struct FrameReading {
        // Places the frame on the merge's canvas.
        struct Alignment {
            // Between the frame and the canvas at full resolution, as the warp
            // takes it.
            color::Matrix3 transform;
            // The canvas at full resolution.
            pipeline::ImageSize canvas;
            // Used instead of `transform` when present: the frame point that
            // lands on a canvas point, both in full-resolution pixels from the
            // centre of the canvas and of the frame; no point where nothing of
            // the frame lands.
            std::function<std::optional<operators::ImagePoint>(operators::ImagePoint)> map;
        };

        // In (0, 1]: the delivered light's size relative to the frame's.
        double scale = 1.0;
        std::optional<Alignment> alignment;
        // Receives the light band by band: the delivered size, the band's
        // first row, its row count and its pixels (four floats a pixel, full
        // rows from the top), valid only during the call. An error stops the
        // reading. Required.
        std::function<Status(pipeline::ImageSize, std::uint32_t, std::uint32_t,
                             std::span<const float>)>
            take;
        // The share of rows delivered so far; may be empty.
        std::function<void(double)> progress;
    };

    // What the merge learns of a frame it read.
    struct FrameDescription {
        // The delivered light, after scaling and alignment.
        pipeline::ImageSize size;
        // The oriented light entering the white balance, before scaling.
        pipeline::ImageSize full_size;
        io::PictureMetadata metadata;
        // The white the camera recorded.
        color::Chromaticity as_shot;
        // The correction the raw file carries, its centres in the oriented
        // photo; absent when it carries none.
        std::optional<io::LensCorrection> lens;
    };

    using FrameHandler = std::function<void(Result<FrameDescription>)>;

    // The scene light of a camera raw frame as it enters the white balance,
    // reduced to the reading's scale, optionally placed on the merge's canvas
    // and handed over in bands, each row once. The handler is called once, on
    // the render thread (or at once on the caller's for an invalid scale).
    // Errors: invalid_argument for the scale; decode_unsupported "a picture
    // cannot be merged" for rendered pictures; those of opening, planning,
    // rendering and `take`. Contract: a handler and a `take`.
    void read_frame_async(const std::filesystem::path& path, const document::EditDocument& document,
                          const LibraryDefinitions& definitions, FrameReading reading,
                          FrameHandler handler, std::stop_token stop);
    // The blocking form; `take` and `progress` run on the render thread while
    // this waits. Not on the render thread.
    Result<FrameDescription> read_frame(const std::filesystem::path& path,
                                        const document::EditDocument& document,
                                        const LibraryDefinitions& definitions, FrameReading reading,
                                        std::stop_token stop);
    // Thumbnails, exports and pictures. The asynchronous forms call the handler
    // once: on the render thread, or on the calling thread before they return
    // when they refuse the request (a thumbnail's long edge of 0 is refused on
    // the render thread) or the engine has stopped. The blocking forms must
    // not be called on the render thread. Contract: a handler.
    void render_thumbnail_async(const std::filesystem::path& path,
                                const document::EditDocument& document,
                                const LibraryDefinitions& definitions, std::uint32_t long_edge,
                                ThumbnailHandler handler, const std::stop_token& stop,
                                BakedStages stages);
    Result<io::Thumbnail> render_thumbnail(const std::filesystem::path& path,
                                           const document::EditDocument& document,
                                           const LibraryDefinitions& definitions,
                                           std::uint32_t long_edge, BakedStages stages);
    // At `scale` in (0, 1] of the full rendering.
    void render_export_async(const std::filesystem::path& path,
                             const document::EditDocument& document,
                             const LibraryDefinitions& definitions, double scale,
                             const PictureOutput& output, ExportHandler handler,
                             const std::stop_token& stop);
    // Fitted into `long_edge`, frame included; never enlarged.
    void render_picture_async(const std::filesystem::path& path,
                              const document::EditDocument& document,
                              const LibraryDefinitions& definitions, std::uint32_t long_edge,
                              const PictureOutput& output, ExportHandler handler,
                              const std::stop_token& stop);
    Result<ExportedPicture> render_export(const std::filesystem::path& path,
                                          const document::EditDocument& document,
                                          const LibraryDefinitions& definitions, double scale,
                                          const PictureOutput& output, const std::stop_token& stop);
    // The body both asynchronous forms share.
    void submit_export(const std::filesystem::path& path, const document::EditDocument& document,
                       const LibraryDefinitions& definitions, ExportSizing sizing,
                       const PictureOutput& output, ExportHandler handler,
                       const std::stop_token& stop);
    // The size of the document's full rendering, planned on the calling
    // thread without baked results.
    Result<pipeline::ImageSize> output_size(const std::filesystem::path& path,
                                            const document::EditDocument& document,
                                            const LibraryDefinitions& definitions);

    SourceCache& sources();
    gpu::Device& device();
    // The engine's own parts, for the engine's operations.
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

namespace detail {

// Builds the baked-results machinery of an engine from the engine's parts.
using BakesFactory = std::function<Result<std::unique_ptr<Bakes>>(
    gpu::Device& device, pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
    const EngineOptions& options, const MemoryBudgets& budgets)>;

// Engine::create with the baked-results machinery the factory builds.
Result<std::unique_ptr<Engine>> create_engine(const EngineOptions& options,
                                              const BakesFactory& make_bakes);

}  // namespace detail
}  // namespace palomir::engine
