#pragma once

// An export's JPEG picture and its HDR rendition rendered in one pass: the
// two plans differ only from the tone mapping on (the rendition's target
// white, linear light, no dither), so one graph holds both, each node they
// share once, and a paired_rows node lays the picture's and the rendition's
// rows out in alternating blocks. Each block of it renders what both share
// once and both outputs beside each other; the picture's rows are encoded as
// a JPEG file's strips as they are complete (io::JpegStream), and each
// pixel's gain against the rendition goes into the gain map
// (io::GainMapStream) with the rendition's headroom counted, so that neither
// the whole picture nor the whole rendition is ever held. The picture's
// bytes are those detail::render_jpeg encodes of the picture's plan alone;
// the gain map is the one write_picture makes of the picture and the
// rendition that detail::render_hdr_rendition renders, its range and
// metadata exactly, its bytes but where a scaled gain lies within 2^-16 of a
// half, there at most one away (io::GainMapStream).
//
// Threads: the render thread (it drives the executor); the conversion of
// each piece runs on helper threads while the next renders, as in
// detail::render_picture.

#include <array>
#include <cstdint>
#include <memory>

#include "palomir/engine/hdr_rendition.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/gain_map_stream.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::engine::detail {

// The picture's and the rendition's plans in one graph.
struct PairedPlan {
    pipeline::Graph graph;
    pipeline::NodeId sink;     // the paired_rows node of the two sinks
    pipeline::ImageSize size;  // of the picture and of the rendition
    std::uint32_t block_rows = 0;
};

// The graph of both plans' sinks and what they depend on, a node of one hash
// added once, and the paired_rows node of the picture's sink (first) and the
// rendition's, `block_rows` rows a block. Errors: those of adding the nodes.
// Contracts: both sinks have their plan's output size, one for both; at
// least one row a block.
Result<PairedPlan> paired_plan(const RenderPlan& picture, const RenderPlan& rendition,
                               std::uint32_t block_rows);

// The rows of a block of a paired render with tiles of `tile_size`: a
// picture piece's (picture_piece_rows), so that a tile of the paired image,
// twice as high, holds one block of both.
std::uint32_t paired_block_rows(std::uint32_t tile_size);

// What an interrupted paired render has done, kept by its caller so that the
// next run goes on where it stopped: the rows written, from the top, the
// picture's encoder, the gains and the headroom's counts of those rows.
// Move-only.
struct HdrJpegResume {
    std::uint32_t rows_done = 0;
    std::unique_ptr<io::JpegStream> jpeg;
    std::unique_ptr<io::GainMapStream> gains;
    HeadroomCounts counts;
    pipeline::ImageSize size{};
    io::PictureColor color{};
    float quality = 0.0f;
};

struct HdrJpeg {
    // The picture's strips, with the gain map when the rendition has headroom.
    io::EncodedJpeg jpeg;
    // The rendition's headroom in stops; 0 when it has none and the picture
    // carries no gain map.
    double headroom = 0.0;
    std::array<double, 3> luminance{};
};

// Renders `plan` block by block, tiles of 2 × block_rows (the options' tile
// size is replaced), the pieces of each block from left to right, and
// encodes the picture (8 bits, as render_jpeg quantises it) in `color` at
// `quality`, with the gain map of the rendition (linear light in
// `primaries`) measured as render_hdr_rendition measures it; the gain map's
// picture is encoded at `quality` too. The cells behind each block are let
// go of. Errors: those of render_jpeg; out_of_memory "the gain map does not
// fit in memory"; those of encoding the gain map. Contracts: those of
// render_jpeg; the primaries form an RGB space.
// `resume` as for render_jpeg: the blocks written are not rendered again.
Result<HdrJpeg> render_hdr_jpeg(pipeline::GpuExecutor& executor, const PairedPlan& plan,
                                const pipeline::RenderOptions& options, io::PictureColor color,
                                float quality, pipeline::OutputPrimaries primaries,
                                const CancellationToken& cancellation, const BandProgress& progress,
                                HdrJpegResume* resume = nullptr);

}  // namespace palomir::engine::detail
