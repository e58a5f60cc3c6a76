#pragma once

// A render session keeps one edit document of one photo on screen: the
// committed document with its revision, an optional draft of operations on
// top of it and the viewport through which the application looks at the
// photo. Every change renders a new frame into a shared-memory surface and
// hands it, or the failure, to the session's frame handler; only the newest
// render matters, so older ones give up as soon as a newer one begins.
//
// Threads: every operation may be called from any thread (one lock orders
// them). The frame handler is called on the render thread, on the thread of
// the operation that asked for the render (a failed preparation, a render
// replaced in the queue), or on the thread that submitted a newer render; it
// is never called with the session's lock held, and never once the session
// has been destroyed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/operators/frame_analysis.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/output_color.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

class RenderScheduler;
class ResourceCache;
namespace detail {
class Bakes;
}  // namespace detail

// What a session is opened with.
struct SessionDocument {
    document::EditDocument document;
    std::uint32_t revision = 0;
    // Draft operations that need a state other than the document's own (a
    // reset) take it from here.
    document::EditDocument reference;
    LibraryDefinitions definitions;
};

// What the application's window asks of the session.
struct Viewport {
    pipeline::ImageSize size;
    // 0 fits the whole photo into the window; otherwise a zoom in (0, 1] of
    // the photo's full size.
    double scale = 0.0;
    // The window's top-left corner in the image rendered at `scale`; unused at 0.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    pipeline::OutputColor output_color{pipeline::OutputPrimaries::display_p3,
                                       pipeline::TransferFunction::linear};
    // The brightest value the display shows, relative to standard white.
    double peak = 1.0;
    bool histogram = false;
    bool curve_histogram = false;
    bool clipping = false;
    std::optional<MaskView> mask;

    friend bool operator==(const Viewport&, const Viewport&) = default;
};

// A stage of a frame shown without the baked result it waits for.
struct PendingStage {
    std::string adjustment;
    std::string item;
    std::string model_id;
    // Why the result cannot be computed; then there is no progress.
    std::optional<Error> failure;
    std::optional<double> progress;
};

// How a session paces the frames of a costly draft. While a draft's render
// at the viewport's size would take longer than `frame_budget`, the draft's
// frames are rendered smaller, by a whole factor of at most `most_reduction`
// on each side, and say so by their scale; once no newer render has begun
// for `rest` after such a frame, the draft is rendered at the viewport's
// size. Committed documents are always rendered at that size.
struct DraftPacing {
    std::chrono::nanoseconds frame_budget{std::chrono::milliseconds(40)};
    std::chrono::nanoseconds rest{std::chrono::milliseconds(150)};
    std::uint32_t most_reduction = 4;
};

// One delivered frame.
struct RenderFrame {
    // The rendered pixels, surface-backed, of the region's size.
    std::shared_ptr<gpu::Texture> picture;
    // The part of the output image shown, in pixels of the output at `scale`.
    // A draft's frame paced smaller covers the viewport's window at a
    // smaller scale.
    pipeline::PixelRegion region;
    pipeline::ImageSize output_size;
    // The photo at full resolution as the pipeline sees it.
    pipeline::ImageSize source_size;
    // The resolved fit scale when the viewport asked for 0.
    double scale = 0.0;
    pipeline::OutputColor output_color;
    // The target white the frame was rendered for.
    double peak = 1.0;
    std::uint32_t revision = 0;
    bool draft = false;
    std::uint64_t draft_number = 0;
    pipeline::ExecutorStatistics statistics;
    // Nanoseconds of the main render and the analysis.
    std::uint64_t duration = 0;
    std::vector<PendingStage> pending;
    std::optional<operators::FrameHistogram> histogram;
    // Where standard white lies on the photo histogram's axis.
    double reference_white = 0.0;
    // The stops above standard white that the photo histogram's axis reaches.
    double histogram_stops = 0.0;
    std::optional<operators::FrameHistogram> curve_histogram;
    // Null unless the viewport asked for a clipping map.
    std::shared_ptr<gpu::Texture> clipping_map;
};

class RenderSession {
  public:
    struct Impl;
    using FrameHandler = std::function<void(Result<RenderFrame>)>;

    // What a session is built from; the engine's parts are not owned.
    struct Parameters {
        Source source;
        SessionDocument document;
        gpu::Device& device;
        pipeline::GpuExecutor& executor;
        operators::FrameAnalyzer& analyzer;
        RenderScheduler& scheduler;
        ResourceCache& resources;
        detail::Bakes& bakes;
        // The scheduler key of the session's renders: never 0, never shared.
        std::uint64_t key;
        pipeline::RenderOptions options;
        FrameHandler handler;
        DraftPacing pacing;
    };

    // Renders nothing yet. Contract: a handler.
    explicit RenderSession(Parameters parameters);
    // Delivers nothing more: cancels the latest render and its bake requests.
    ~RenderSession();

    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    document::EditDocument document() const;
    // The committed document with the draft applied.
    document::EditDocument current_document() const;
    // The committed document's definitions followed, list by list, by the draft's.
    LibraryDefinitions library_definitions() const;
    std::uint32_t revision() const;
    // The decoded photo the session renders; shared, immutable.
    Source source() const;
    // The photo at full resolution as the pipeline sees it. Errors: those of
    // loading the committed document's resources and of planning.
    Result<pipeline::ImageSize> source_size() const;
    Viewport viewport() const;
    // The stages the latest render waits for, with their progress.
    std::vector<PendingStage> pending() const;

    // Stores the viewport and renders when it changed (or the latest render
    // failed). Errors: INVALID_ARGUMENT "viewport" for a window without
    // pixels, "scale" for a scale neither 0 nor in (0, 1].
    Status set_viewport(const Viewport& viewport);
    // Renders the current state again.
    void refresh();
    // Shows a newly committed document of the same photo; a revision that is
    // not newer changes nothing. Gives whether the session holds a draft
    // afterwards: false when the draft no longer applied and was dropped.
    // Contract: the document is of the session's photo.
    bool show(document::EditDocument document, std::uint32_t revision,
              LibraryDefinitions definitions);
    // Replaces the whole draft and gives the new draft number. Errors: those
    // of applying the operations; the earlier draft stays then.
    Result<std::uint64_t> set_draft(std::span<const document::Operation> operations,
                                    const LibraryDefinitions& definitions);
    std::vector<document::Operation> draft_operations() const;
    // Drops the draft; gives the draft number (grown only when a draft was held).
    std::uint64_t clear_draft();

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace palomir::engine
