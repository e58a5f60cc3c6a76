#pragma once

// Renders the final image of a plan for output in horizontal bands: each band
// is the full width of the image and at most one tile high, and its four
// floats a pixel are handed to a consumer where they were rendered before the
// next band is rendered into the same texture, so that only one band's
// texture exists at a time, however large the picture. render_picture fills
// an 8- or 16-bit picture, the form in which exports are written, the same
// way in pieces of a tile's width and half its height, so that it holds half
// a tile's floats, and render_jpeg encodes the rows of such a picture as a
// JPEG file's strips as soon as they are complete.
//
// Threads: everything runs synchronously on the calling thread (the render
// thread, which owns the executor); the band handler and the progress are
// called there, between bands. render_picture converts each piece on helper
// threads while the device's workers wait for the next piece; render_jpeg
// encodes each strip on a thread of its own while the later pieces render.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "palomir/engine/plan.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine {

// Receives one band: its first row, its rows and its pixels (red, green, blue
// and alpha floats, rows of the full image width back to back). The pixels
// are valid only during the call; an error ends the render.
using BandHandler = std::function<Status(std::uint32_t first_row, std::uint32_t rows,
                                         std::span<const float> pixels)>;
// The fraction of the picture done, after each band; may be empty.
using BandProgress = std::function<void(double)>;

namespace detail {

// A float as an integer sample of at most `largest` (255 or 65535): clamped to
// [0, 1] (NaN to 0), scaled in single precision and rounded half away from
// zero. The integer part and the fraction are both exact below 2^24, so this
// rounds exactly where adding 0.5 would not (0.49999997 stays 0).
inline std::uint32_t sample_of(float value, float largest) {
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    const float scaled = clamped * largest;
    const auto whole = static_cast<std::uint32_t>(scaled);
    return whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1U : 0U);
}

// The red, green and blue of `count` RGBA float pixels as 8-bit samples,
// sample_of(value, 255) each, three bytes a pixel from `out` on; alpha is
// dropped.
void quantise_row_8(const float* pixels, std::size_t count, std::uint8_t* out);

// A rendered texture's pixels in place, four floats a pixel.
std::span<const float> texture_floats(const gpu::Texture& texture);

// Renders `region` of `node` into `texture`: into the texture itself when it
// has the region's size, into a view of its top-left corner when it is larger
// both ways, and into a new texture of the region's size, which replaces it,
// otherwise. One texture so serves every band or piece it can hold: fresh
// memory costs far more to touch than rendered pixels to write, and the
// caller reads the pixels where the kernels wrote them. `before_writing`,
// when given, is called before the texture is written or replaced (the
// executor calls it once the render has made everything it reads first).
// Errors: those of the render. Contract: the render ends in four floats a
// pixel.
Status render_reusing(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                      pipeline::NodeId node, const pipeline::PixelRegion& region,
                      const pipeline::RenderOptions& options, const CancellationToken& cancellation,
                      std::optional<gpu::Texture>& texture,
                      const std::function<void()>& before_writing = {});

// Renders `node` band by band, each band `options.tile_size` rows high (the
// last holds the rest), and hands every band to `handler` in order from the
// top. An image without rows renders nothing. Errors: those of the render
// (cancellation and the band texture's allocation included) and of the
// handler, unchanged, ending the loop. Contract: the node renders four
// floating-point channels.
Status render_in_bands(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                       pipeline::NodeId node, const pipeline::RenderOptions& options,
                       const CancellationToken& cancellation, const BandHandler& handler);

// The rows of the pieces render_picture renders a picture in: half the tile
// size, rounded up. Pieces are a tile wide; a band's last piece may be
// shorter.
std::uint32_t picture_piece_rows(std::uint32_t tile_size);

// The tile size an export of `plan` renders in: `tile_size` fitted to the
// plan's largest image, where most of its work lies (pipeline::
// fitted_tile_size).
std::uint32_t export_tile_size(const RenderPlan& plan, std::uint32_t tile_size);

// What render_picture does with the cached cells of the checkpoints its pieces
// read once it has rendered past them: keeps them for a render of the same
// photo that follows (an HDR rendition), or releases them, so that the cells
// of rows already rendered hold no memory while the picture fills up.
enum class CellsBehind : std::uint8_t {
    kept = 0,
    released = 1,
};

// What an interrupted picture render has done, kept by its caller so that
// the next run of the same render goes on where this one stopped instead of
// starting again: the rows written, from the top, and the picture or JPEG
// encoder they were written into. Move-only.
struct PictureResume {
    std::uint32_t rows_done = 0;
    std::optional<io::OutputPicture> picture;
    std::unique_ptr<io::JpegStream> jpeg;
    pipeline::ImageSize jpeg_size{};
    io::PictureColor jpeg_color{};
    float jpeg_quality = 0.0f;
};

// The plan's sink as a picture of `bits_per_channel` (8 or 16) bits: red,
// green and blue clamped to [0, 1] and rounded to the nearest sample (NaN
// gives 0), without an HDR rendition. Errors: out_of_memory "the exported
// picture does not fit in memory" (detail "requested_bytes") and those of
// the render (cancellation and the tile texture's allocation included).
// Contracts: the sink has the plan's output size; 8 or 16 bits (callers refuse
// other depths before they render).
//
// With `resume`, a render that fails (cancelled, or preempted by a more
// urgent render) leaves there the rows it wrote, and a later call with the
// same resume and a plan of the same output renders only the rows still
// missing; a finished render empties it. A resume whose picture has another
// size or depth starts again.
Result<io::OutputPicture> render_picture(pipeline::GpuExecutor& executor, const RenderPlan& plan,
                                         const pipeline::RenderOptions& options,
                                         std::uint8_t bits_per_channel,
                                         const CancellationToken& cancellation,
                                         const BandProgress& progress, CellsBehind cells,
                                         PictureResume* resume = nullptr);

// The plan's sink as render_picture renders it at 8 bits, encoded as a JPEG
// file's strips in `color` at `quality` while it renders (io::JpegStream):
// only the rows of strips not yet encoded and the strips encoded so far are
// held, never the whole picture. Errors: those of render_picture, the rows of
// a strip that do not fit in memory included. Contracts: those of render_picture;
// io::JpegStream::writable(color, quality).
// `resume` as for render_picture: the encoder with the strips done goes on.
Result<io::EncodedJpeg> render_jpeg(pipeline::GpuExecutor& executor, const RenderPlan& plan,
                                    const pipeline::RenderOptions& options, io::PictureColor color,
                                    float quality, const CancellationToken& cancellation,
                                    const BandProgress& progress, CellsBehind cells,
                                    PictureResume* resume = nullptr);

// The picture colour whose primaries and curve the output colour has, or
// nothing (linear Adobe RGB has none): what callers check before they render.
std::optional<io::PictureColor> find_picture_color(pipeline::OutputColor color);

// The picture colour of an output colour. Contract: it has one
// (find_picture_color).
io::PictureColor picture_color_of(pipeline::OutputColor color);

}  // namespace detail
}  // namespace palomir::engine
