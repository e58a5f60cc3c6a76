/*
 * Turns an edited photo into an 8-bit RGBA thumbnail, either through a handler or by blocking
 * until the result is in. The blocking call wraps the asynchronous one, which copies its arguments
 * into a shared work object and submits a round together with a completion built on that object. A
 * round opens the inputs, plans the render, and then either hands missing bakes back through
 * `pending` or renders the graph and converts its float pixels to bytes. Whatever the round
 * obtains, value or error, is stored in the shared object for the completion.
 */
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/engine/thumbnail_render.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine {
namespace {

// Shared by the rounds of one thumbnail render and its completion.
struct ThumbnailWork {
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    std::uint32_t long_edge = 0;
    BakedStages stages = BakedStages::all;
    // Holds an error until a round stores its outcome, so reading it before any round has run
    // gives a cancellation rather than an empty thumbnail.
    Result<io::Thumbnail> result = Error(ErrorCode::cancelled, "the thumbnail was not rendered");
};

// `bytes` is the size of the float pixels, not of the smaller 8-bit copy: a 256 by 256 thumbnail
// reports 1048576, though its bytes take 262144.
Error thumbnail_out_of_memory(std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, "the thumbnail does not fit in memory")
        .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
}

}  // namespace

namespace detail {

Result<io::Thumbnail> thumbnail_of(const gpu::Texture& texture) {
    const gpu::TextureDescriptor& descriptor = texture.descriptor();
    // Four channels in both layouts let the conversion below use one index for the floats and the
    // bytes; another format would break that pairing.
    PALOMIR_CHECK(descriptor.format == gpu::PixelFormat::rgba32_float,
                  "a render ends in four floating-point channels");
    const std::uint64_t bytes = texture.pixel_bytes();
    std::vector<float> floats;
    io::Thumbnail thumbnail{.width = descriptor.width, .height = descriptor.height, .rgba = {}};
    // Both buffers are sized inside the try, so a failed allocation (bad_alloc) or a size beyond
    // what a vector can hold (length_error) comes back as an Error instead of an exception.
    try {
        floats.resize(bytes / sizeof(float));
        // Widening the first factor makes the whole product 64-bit where std::size_t is; in 32
        // bits, 65536 by 65536 would wrap to 0.
        thumbnail.rgba.resize(std::size_t{descriptor.width} * descriptor.height * 4);
    } catch (const std::bad_alloc&) {
        return thumbnail_out_of_memory(bytes);
    } catch (const std::length_error&) {
        return thumbnail_out_of_memory(bytes);
    }
    texture.read_pixels(std::as_writable_bytes(std::span<float>(floats)));
    for (std::size_t i = 0; i < thumbnail.rgba.size(); ++i) {
        thumbnail.rgba[i] = static_cast<std::uint8_t>(sample_of(floats[i], 255.0f));
    }
    return thumbnail;
}

}  // namespace detail

// The path, document and definitions are copied into the work object, since a round may run after
// the caller's references have ended.
void Engine::render_thumbnail_async(const std::filesystem::path& path,
                                    const document::EditDocument& document,
                                    const LibraryDefinitions& definitions, std::uint32_t long_edge,
                                    ThumbnailHandler handler, const std::stop_token& stop,
                                    BakedStages stages) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a thumbnail render reports its result");
    auto work = std::make_shared<ThumbnailWork>(
        ThumbnailWork{.path = path,
                      .document = document,
                      .definitions = definitions,
                      .long_edge = long_edge,
                      .stages = stages,
                      .result = Error(ErrorCode::cancelled, "the thumbnail was not rendered")});
    // The round captures a plain pointer, which does not keep the Impl alive: the engine has to
    // outlive the rounds it submits.
    Impl* impl = impl_.get();
    auto round = std::make_shared<const detail::RoundWork>(
        [impl, work](const CancellationToken& cancellation,
                     std::vector<PendingBake>& pending) -> Status {
            // The result is kept whole while its error is also returned as the Status, so a round
            // that waits for bakes is seen as such by the code that runs it.
            work->result =
                impl->render_thumbnail(work->path, work->document, work->definitions,
                                       work->long_edge, cancellation, work->stages, pending);
            if (!work->result.ok()) {
                return work->result.error();
            }
            return Status();
        });
    auto done = detail::handing_over(work, std::move(handler));
    impl_->submit_baked(RenderPriority::thumbnail, std::move(round), std::move(done), stop);
}

Result<io::Thumbnail> Engine::render_thumbnail(const std::filesystem::path& path,
                                               const document::EditDocument& document,
                                               const LibraryDefinitions& definitions,
                                               std::uint32_t long_edge, BakedStages stages) {
    // The lambda may capture by reference because this call does not return before the result is
    // in. The default stop token has no stop source, so a blocking render can't be stopped by its
    // caller.
    return detail::wait_for<io::Thumbnail>([&](ThumbnailHandler handler) {
        render_thumbnail_async(path, document, definitions, long_edge, std::move(handler),
                               std::stop_token(), stages);
    });
}

Result<io::Thumbnail> Engine::Impl::render_thumbnail(
    const std::filesystem::path& path, const document::EditDocument& document,
    const LibraryDefinitions& definitions, std::uint32_t long_edge,
    const CancellationToken& cancellation, BakedStages stages, std::vector<PendingBake>& pending) {
    // Refused before the photo is opened, so a zero size costs no file access.
    if (long_edge == 0) {
        return invalid_argument("long_edge", "a thumbnail is at least one pixel across",
                                "an argument is not valid");
    }
    Result<RenderInputs> inputs = open_inputs(path, definitions);
    if (!inputs.ok()) {
        return inputs.error();
    }
    // The scale stays 1.0 here; the wanted size goes to plan_for separately as long_edge.
    RenderRequest request{
        .purpose = RenderPurpose::thumbnail,
        .exact = false,
        .scale = 1.0,
        .output_color = {pipeline::OutputPrimaries::display_p3, pipeline::TransferFunction::srgb},
        .target_white = 1.0,
        .output_sharpening = 0,
        .watermark = std::nullopt,
        .bits = 0,
        .mask_view = std::nullopt,
        .moving_local_adjustments = {},
        .moving_settings = {}};
    Result<RenderPlan> planned = plan_for(inputs.value(), document, request, long_edge);
    if (!planned.ok()) {
        return planned.error();
    }
    RenderPlan& plan = planned.value();
    // Only BakedStages::all insists on every bake. With another value the plan is rendered as it
    // stands, and `pending` is left untouched even when bakes are missing.
    if (stages == BakedStages::all && !plan.pending_bakes.empty()) {
        // The bakes are moved out of the plan, which is not used again: this round ends here
        // without rendering, and a later one plans afresh.
        pending = std::move(plan.pending_bakes);
        return detail::waiting_for_bakes();
    }
    Result<gpu::Texture> rendered = executor->render(
        plan.graph, plan.sink, pipeline::bounds(plan.output_size), render_options, cancellation);
    if (!rendered.ok()) {
        return rendered.error();
    }
    return detail::thumbnail_of(rendered.value());
}

}  // namespace palomir::engine
