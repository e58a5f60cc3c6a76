#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/engine/hdr_jpeg.hpp"
#include "palomir/engine/hdr_rendition.hpp"
#include "palomir/engine/photo_metadata.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/tile_plan.hpp"

namespace palomir::engine {
namespace {

// Shared by the rounds of one export and its completion. The overlay, the
// progress and the rows rendered outlive a round, so a round repeated for
// baked results or after a more urgent render neither draws the watermark
// again nor reports a fraction twice nor renders again what it rendered.
struct ExportWork {
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    ExportSizing sizing;
    PictureOutput output;
    double reported = 0.0;
    std::shared_ptr<const operators::PictureSource> overlay;
    detail::PictureResume resume{};
    detail::HdrJpegResume hdr_resume{};
    // The picture, once rendered, while its HDR rendition is still to come.
    std::optional<io::OutputPicture> picture{};
    Result<ExportedPicture> result = Error(ErrorCode::cancelled, "the picture was not rendered");
};

// Pictures up to this long edge are previews, often rendered one after
// another with only their looks changed (a film drawer's tiles): they keep the
// photo entering its look for the next. The few megabytes that takes at most
// are nothing beside a session's cached cells; an export at full size keeps
// nothing it does not read again.
constexpr std::uint32_t k_previews_long_edge = 1024;

Error not_valid(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason), "an argument is not valid");
}

// The plan's bakes that must be waited for: all of them, or only those whose
// models can run when the output leaves out the others.
std::vector<PendingBake> bakes_to_wait_for(detail::Bakes& bakes, RenderPlan& plan,
                                           bool leaves_out_unavailable) {
    std::vector<PendingBake> kept;
    for (PendingBake& bake : plan.pending_bakes) {
        if (leaves_out_unavailable && bakes.compiled_model(*bake.model).has_value()) {
            continue;
        }
        kept.push_back(std::move(bake));
    }
    return kept;
}

// The output's progress for one part of the render, from `start` over `share`,
// passing on only values above everything reported before.
BandProgress progress_of(const std::shared_ptr<ExportWork>& work, double start, double share) {
    if (!work->output.progress) {
        return {};
    }
    return [work, start, share](double fraction) {
        const double value = start + fraction * share;
        if (value > work->reported) {
            work->reported = value;
            work->output.progress(value);
        }
    };
}

// Holds the executor, for one round, to the segment budget of what one of
// the export's pieces needs, then gives the session its budget back. An
// export keeps the photo's cached cells while its pieces' heap lies on top
// of them, and render_picture renders half a tile at a time, so the heap is
// sized for half a tile; a segment above the budget measures the whole image,
// and halving serves that as well without a heap sized for the whole image.
// A heap larger than the budget (left by a session's renders) goes first, and
// the one the export makes stays for the next export.
class ExportBudget {
  public:
    ExportBudget(pipeline::GpuExecutor& executor, const gpu::Device& device, const RenderPlan& plan,
                 std::uint32_t tile_size)
        : ExportBudget(executor, device, plan.graph, plan.sink, tile_size,
                       detail::picture_piece_rows(tile_size)) {}
    // The same for pieces of `piece_rows` rows of `sink`.
    ExportBudget(pipeline::GpuExecutor& executor, const gpu::Device& device,
                 const pipeline::Graph& graph, pipeline::NodeId sink, std::uint32_t tile_size,
                 std::uint32_t piece_rows)
        : executor_(executor),
          session_(executor.segment_budget()),
          session_heap_target_(executor.heap_target()) {
        const std::uint64_t budget =
            std::min(session_, piece_bytes(device, graph, sink, tile_size, piece_rows));
        executor_.set_segment_budget(budget);
        // The whole-image measurements that run beside the first piece are
        // halved down to the heap the pieces take, instead of growing it
        // while every cell of the picture is held.
        executor_.set_heap_target(piece_heap(graph, sink, tile_size, piece_rows));
        if (executor_.heap_size() > budget) {
            executor_.release_heap();
        }
    }
    ~ExportBudget() {
        executor_.set_segment_budget(session_);
        executor_.set_heap_target(session_heap_target_);
    }
    ExportBudget(const ExportBudget&) = delete;
    ExportBudget& operator=(const ExportBudget&) = delete;

  private:
    // What the first piece of the tile in the middle of the picture needs (the
    // tile whose margins an edge of the image cuts least); the session's
    // budget when the picture is empty or the piece cannot be sized.
    std::uint64_t piece_bytes(const gpu::Device& device, const pipeline::Graph& graph,
                              pipeline::NodeId sink, std::uint32_t tile_size,
                              std::uint32_t piece_rows) const {
        const std::optional<pipeline::PixelRegion> piece =
            middle_piece(graph, sink, tile_size, piece_rows);
        if (!piece) return session_;
        const Result<std::uint64_t> bytes =
            pipeline::segment_bytes(device, graph, sink, *piece, tile_size);
        return bytes.ok() ? bytes.value() : session_;
    }

    // That piece; nothing when the picture is empty.
    static std::optional<pipeline::PixelRegion> middle_piece(const pipeline::Graph& graph,
                                                             pipeline::NodeId sink,
                                                             std::uint32_t tile_size,
                                                             std::uint32_t piece_rows) {
        const pipeline::ImageSize size = graph.descriptor(sink).size;
        if (size.width == 0 || size.height == 0) return std::nullopt;
        pipeline::PixelRegion piece =
            pipeline::tile_cell(size, tile_size, size.width / 2, size.height / 2);
        piece.height = std::min(piece.height, piece_rows);
        return piece;
    }

    // The heap that same piece takes as the executor runs it; no target
    // when the picture is empty or the piece cannot be sized.
    std::uint64_t piece_heap(const pipeline::Graph& graph, pipeline::NodeId sink,
                             std::uint32_t tile_size, std::uint32_t piece_rows) const {
        const std::optional<pipeline::PixelRegion> piece =
            middle_piece(graph, sink, tile_size, piece_rows);
        if (!piece) return 0;
        const Result<std::uint64_t> bytes =
            executor_.segment_heap_bytes(graph, sink, *piece, tile_size);
        return bytes.ok() ? bytes.value() : 0;
    }

    pipeline::GpuExecutor& executor_;
    std::uint64_t session_;
    std::uint64_t session_heap_target_;
};

// The request of the HDR rendition of the picture `request` asks for: the
// same in linear light, with room up to the rendition's white, undithered.
RenderRequest rendition_request(const RenderRequest& request) {
    RenderRequest linear = request;
    linear.output_color.transfer = pipeline::TransferFunction::linear;
    linear.target_white = k_hdr_target_white;
    linear.bits = 0;
    return linear;
}

// The JPEG file's picture of `plan` and its HDR rendition, rendered in one
// pass and encoded while they render, the gain map made as their rows come;
// the picture without a rendition when it has no headroom.
Status render_hdr_jpeg_export(Engine::Impl& impl, const std::shared_ptr<ExportWork>& work,
                              const RenderInputs& inputs, const RenderRequest& request,
                              const RenderPlan& plan, pipeline::RenderOptions options,
                              const CancellationToken& cancellation,
                              std::vector<PendingBake>& pending) {
    const PictureOutput& output = work->output;
    RenderRequest linear = rendition_request(request);
    Result<RenderPlan> hdr_plan = impl.plan_for(inputs, work->document, linear, 0);
    if (!hdr_plan.ok()) {
        return hdr_plan.error();
    }
    std::vector<PendingBake> waiting =
        bakes_to_wait_for(*impl.bakes, hdr_plan.value(), output.leaves_out_unavailable);
    if (!waiting.empty()) {
        pending = std::move(waiting);
        return detail::waiting_for_bakes();
    }
    const std::uint32_t block_rows = detail::paired_block_rows(options.tile_size);
    Result<detail::PairedPlan> paired = detail::paired_plan(plan, hdr_plan.value(), block_rows);
    if (!paired.ok()) {
        return paired.error();
    }
    // Each piece is a whole tile of the paired image: a block of both.
    const ExportBudget budget(*impl.executor, *impl.device, paired->graph, paired->sink,
                              2 * block_rows, 2 * block_rows);
    Result<detail::HdrJpeg> jpeg = detail::render_hdr_jpeg(
        *impl.executor, paired.value(), options, detail::picture_color_of(output.output_color),
        *output.jpeg_quality, output.output_color.primaries, cancellation,
        progress_of(work, 0.0, 1.0), &work->hdr_resume);
    if (!jpeg.ok()) {
        return jpeg.error();
    }
    std::optional<io::HdrRendition> rendition;
    if (jpeg->headroom > 0.0) {
        // The rendition went into the gain map as it rendered.
        rendition = io::HdrRendition{
            .headroom = jpeg->headroom, .values = {}, .luminance = jpeg->luminance};
    }
    work->result = ExportedPicture{.picture = {.width = plan.output_size.width,
                                               .height = plan.output_size.height,
                                               .bits = 8,
                                               .samples = {},
                                               .hdr = std::move(rendition)},
                                   .metadata = metadata_of(inputs.source),
                                   .jpeg = std::move(jpeg->jpeg)};
    return Status();
}

// One round of an export on the render thread.
Status render_export_round(Engine::Impl& impl, const std::shared_ptr<ExportWork>& work,
                           const CancellationToken& cancellation,
                           std::vector<PendingBake>& pending) {
    const PictureOutput& output = work->output;
    Result<RenderInputs> opened = impl.open_inputs(work->path, work->definitions);
    if (!opened.ok()) {
        return opened.error();
    }
    const RenderInputs& inputs = opened.value();
    RenderRequest request{.purpose = RenderPurpose::output,
                          .exact = true,
                          .scale = work->sizing.scale,
                          .output_color = output.output_color,
                          .target_white = 1.0,
                          .output_sharpening = output.output_sharpening,
                          .watermark = std::nullopt,
                          .bits = output.bits_per_channel,
                          .mask_view = output.mask_view,
                          .preview = output.preview && work->sizing.long_edge != 0 &&
                                     work->sizing.long_edge <= k_previews_long_edge,
                          .moving_local_adjustments = {},
                          .moving_settings = {}};
    // A frame is fitted into the long edge together with the photo, below.
    Result<RenderPlan> plan =
        impl.plan_for(inputs, work->document, request, output.frame ? 0 : work->sizing.long_edge);
    if (!plan.ok()) {
        return plan.error();
    }

    std::optional<io::FramedSize> framed_size;
    if (output.frame) {
        pipeline::ImageSize photo = plan->output_size;
        if (request.scale != 1.0) {
            RenderRequest full = request;
            full.scale = 1.0;
            Result<RenderPlan> full_plan = impl.plan_for(inputs, work->document, full, 0);
            if (!full_plan.ok()) {
                return full_plan.error();
            }
            photo = full_plan->output_size;
        }
        const io::FrameLayout layout =
            io::frame_layout(photo.width, photo.height, *output.frame, std::nullopt);
        if (work->sizing.long_edge != 0) {
            const double ratio = static_cast<double>(work->sizing.long_edge) /
                                 static_cast<double>(std::max(layout.width, layout.height));
            if (ratio < 1.0) {
                request.scale = ratio;
                plan = impl.plan_for(inputs, work->document, request, 0);
                if (!plan.ok()) {
                    return plan.error();
                }
            }
        }
        const pipeline::ImageSize framed =
            scaled_size({.width = layout.width, .height = layout.height}, request.scale);
        framed_size = io::FramedSize{.width = framed.width, .height = framed.height};
    }

    if (output.watermark) {
        if (work->overlay == nullptr) {
            Result<std::shared_ptr<const operators::PictureSource>> overlay =
                watermark_overlay(*impl.device, *output.watermark, plan->output_size);
            if (!overlay.ok()) {
                return overlay.error();
            }
            work->overlay = std::move(overlay).value();
        }
        request.watermark = std::pair(work->overlay, output.watermark->placement);
        plan = impl.plan_for(inputs, work->document, request, 0);
        if (!plan.ok()) {
            return plan.error();
        }
    }

    std::vector<PendingBake> waiting =
        bakes_to_wait_for(*impl.bakes, plan.value(), output.leaves_out_unavailable);
    if (!waiting.empty()) {
        pending = std::move(waiting);
        return detail::waiting_for_bakes();
    }

    // Every round of one export plans the same images, so its rounds cut the
    // same tiles and an HDR rendition finds the cells the picture kept.
    pipeline::RenderOptions options = impl.render_options;
    options.tile_size = detail::export_tile_size(plan.value(), options.tile_size);
    const io::PictureColor color = detail::picture_color_of(output.output_color);
    // A JPEG file's picture with an HDR rendition, when nothing is drawn on
    // it or beside it afterwards, renders with its rendition in one pass.
    if (output.jpeg_quality && output.bits_per_channel == 8 && output.hdr && !output.frame &&
        io::JpegStream::writable(color, *output.jpeg_quality)) {
        return render_hdr_jpeg_export(impl, work, inputs, request, plan.value(), options,
                                      cancellation, pending);
    }
    const ExportBudget budget(*impl.executor, *impl.device, plan.value(), options.tile_size);
    const double share = output.hdr ? 0.5 : 1.0;
    // A JPEG file's picture is encoded while it renders when nothing is drawn
    // on it or beside it afterwards.
    if (output.jpeg_quality && output.bits_per_channel == 8 && !output.hdr && !output.frame &&
        io::JpegStream::writable(color, *output.jpeg_quality)) {
        Result<io::EncodedJpeg> jpeg = detail::render_jpeg(
            *impl.executor, plan.value(), options, color, *output.jpeg_quality, cancellation,
            progress_of(work, 0.0, share), detail::CellsBehind::released, &work->resume);
        if (!jpeg.ok()) {
            return jpeg.error();
        }
        work->result = ExportedPicture{.picture = {.width = plan->output_size.width,
                                                   .height = plan->output_size.height,
                                                   .bits = 8,
                                                   .samples = {},
                                                   .hdr = {}},
                                       .metadata = metadata_of(inputs.source),
                                       .jpeg = std::move(jpeg).value()};
        return Status();
    }
    // An HDR rendition reads the same photo's cells again.
    if (!work->picture) {
        Result<io::OutputPicture> rendered = detail::render_picture(
            *impl.executor, plan.value(), options, output.bits_per_channel, cancellation,
            progress_of(work, 0.0, share),
            output.hdr ? detail::CellsBehind::kept : detail::CellsBehind::released, &work->resume);
        if (!rendered.ok()) {
            return rendered.error();
        }
        work->picture = std::move(rendered).value();
    }
    if (output.hdr) {
        RenderRequest linear = rendition_request(request);
        Result<RenderPlan> hdr_plan = impl.plan_for(inputs, work->document, linear, 0);
        if (!hdr_plan.ok()) {
            return hdr_plan.error();
        }
        waiting = bakes_to_wait_for(*impl.bakes, hdr_plan.value(), output.leaves_out_unavailable);
        if (!waiting.empty()) {
            pending = std::move(waiting);
            return detail::waiting_for_bakes();
        }
        Result<io::HdrRendition> rendition = detail::render_hdr_rendition(
            *impl.executor, hdr_plan.value(), options, output.output_color.primaries, cancellation,
            progress_of(work, share, 1.0 - share));
        if (!rendition.ok()) {
            return rendition.error();
        }
        if (rendition->headroom > 0.0) {
            work->picture->hdr = std::move(rendition).value();
        }
    }
    Result<io::OutputPicture> picture = std::move(*work->picture);
    work->picture.reset();

    io::PictureMetadata metadata = metadata_of(inputs.source);
    if (output.frame) {
        const io::FrameCaption caption = io::frame_caption(metadata, output.frame->info);
        Result<io::OutputPicture> framed =
            io::frame_picture(picture.value(), *output.frame, caption, color, framed_size);
        if (!framed.ok()) {
            return framed.error();
        }
        picture = std::move(framed);
    }
    work->result = ExportedPicture{
        .picture = std::move(picture).value(), .metadata = std::move(metadata), .jpeg = {}};
    return Status();
}

}  // namespace

void Engine::render_export_async(const std::filesystem::path& path,
                                 const document::EditDocument& document,
                                 const LibraryDefinitions& definitions, double scale,
                                 const PictureOutput& output, ExportHandler handler,
                                 const std::stop_token& stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "an export render reports its result");
    if (!(scale > 0.0 && scale <= 1.0)) {
        handler(not_valid("scale", fmt::format("the scale {} is not in (0, 1]", scale)));
        return;
    }
    submit_export(path, document, definitions, {.scale = scale, .long_edge = 0}, output,
                  std::move(handler), stop);
}

void Engine::render_picture_async(const std::filesystem::path& path,
                                  const document::EditDocument& document,
                                  const LibraryDefinitions& definitions, std::uint32_t long_edge,
                                  const PictureOutput& output, ExportHandler handler,
                                  const std::stop_token& stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a picture render reports its result");
    if (long_edge == 0) {
        handler(not_valid("long_edge", "a picture is at least one pixel across"));
        return;
    }
    submit_export(path, document, definitions, {.scale = 1.0, .long_edge = long_edge}, output,
                  std::move(handler), stop);
}

Result<ExportedPicture> Engine::render_export(const std::filesystem::path& path,
                                              const document::EditDocument& document,
                                              const LibraryDefinitions& definitions, double scale,
                                              const PictureOutput& output,
                                              const std::stop_token& stop) {
    return detail::wait_for<ExportedPicture>([&](ExportHandler handler) {
        render_export_async(path, document, definitions, scale, output, std::move(handler), stop);
    });
}

void Engine::submit_export(const std::filesystem::path& path,
                           const document::EditDocument& document,
                           const LibraryDefinitions& definitions, ExportSizing sizing,
                           const PictureOutput& output, ExportHandler handler,
                           const std::stop_token& stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "an export render reports its result");
    if (output.bits_per_channel != 8 && output.bits_per_channel != 16) {
        handler(not_valid("bits_per_channel", fmt::format("{} bits a channel are not written",
                                                          unsigned{output.bits_per_channel})));
        return;
    }
    // Refused here so that no request reaches the contract of the frame's colour.
    if (!detail::find_picture_color(output.output_color).has_value()) {
        handler(not_valid("output_color", "pictures are not written in that colour"));
        return;
    }
    if (output.hdr && (output.bits_per_channel != 8 ||
                       output.output_color.transfer == pipeline::TransferFunction::linear)) {
        handler(not_valid(
            "hdr", "an HDR rendition accompanies an 8-bit picture with a transfer function"));
        return;
    }
    if (output.watermark) {
        Status placement = operators::check_watermark_placement(output.watermark->placement);
        if (!placement.ok()) {
            handler(placement.error());
            return;
        }
    }
    auto work = std::make_shared<ExportWork>(
        ExportWork{.path = path,
                   .document = document,
                   .definitions = definitions,
                   .sizing = sizing,
                   .output = output,
                   .reported = 0.0,
                   .overlay = nullptr,
                   .result = Error(ErrorCode::cancelled, "the picture was not rendered")});
    Impl* impl = impl_.get();
    auto round = std::make_shared<const detail::RoundWork>(
        [impl, work](const CancellationToken& cancellation,
                     std::vector<PendingBake>& pending) -> Status {
            return render_export_round(*impl, work, cancellation, pending);
        });
    auto done = detail::handing_over(work, std::move(handler));
    impl_->submit_baked(RenderPriority::output, std::move(round), std::move(done), stop);
}

Result<pipeline::ImageSize> Engine::output_size(const std::filesystem::path& path,
                                                const document::EditDocument& document,
                                                const LibraryDefinitions& definitions) {
    Result<RenderInputs> inputs = impl_->open_inputs(path, definitions);
    if (!inputs.ok()) {
        return inputs.error();
    }
    RenderRequest request{
        .purpose = RenderPurpose::output,
        .exact = true,
        .scale = 1.0,
        .output_color = {pipeline::OutputPrimaries::display_p3, pipeline::TransferFunction::srgb},
        .target_white = 1.0,
        .output_sharpening = 0,
        .watermark = std::nullopt,
        .bits = 0,
        .mask_view = std::nullopt,
        .moving_local_adjustments = {},
        .moving_settings = {}};
    Result<RenderPlan> planned = detail::plan_for(inputs.value(), document, request, 0, {});
    if (!planned.ok()) {
        return planned.error();
    }
    return planned->output_size;
}

}  // namespace palomir::engine
