/*
 * Renders a picture and its HDR rendition together and streams them into a JPEG with a gain map.
 * The two plans are merged into one graph that shares nodes of equal hash and ends in a node
 * pairing blocks of picture rows with blocks of rendition rows. The render walks these blocks from
 * the top, piece by piece, and converts each piece on helper threads while the next one is
 * prepared. The encoder streams and the count of finished rows live in a resume state, so a
 * stopped render can continue after its last finished block. The gain map is finished last, and
 * only when there is headroom.
 */
#include "palomir/engine/hdr_jpeg.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/operators/paired_rows.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine::detail {
namespace {

// The least pixels worth a thread of their own when a piece is converted.
constexpr std::size_t k_pixels_per_part = std::size_t{1} << 15;

// Compares the high halves and then the low ones, so the map treats two hashes as one key only
// when all 128 bits agree.
struct PairedNodeOrder {
    bool operator()(const Hash128& a, const Hash128& b) const {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

// Copies `sink` and its ancestry from `from` into `into`, each node whose hash
// `added` already holds replaced by that node. The sink's new id.
Result<pipeline::NodeId> copy_into(pipeline::Graph& into,
                                   std::map<Hash128, pipeline::NodeId, PairedNodeOrder>& added,
                                   const pipeline::Graph& from, pipeline::NodeId sink) {
    // Relies on a node's inputs having smaller ids than the node. Ids up to the sink then cover
    // its whole ancestry, and one downward pass marks it. The loop tests before it decrements, so
    // for sink 3 it visits 3, 2, 1 and 0 without wrapping below zero.
    std::vector<bool> needed(std::size_t{sink.value} + 1, false);
    needed[sink.value] = true;
    for (std::uint32_t value = sink.value + 1; value-- > 0;) {
        if (!needed[value]) continue;
        for (const pipeline::NodeId input : from.inputs(pipeline::NodeId{value})) {
            needed[input.value] = true;
        }
    }
    std::vector<pipeline::NodeId> ids(needed.size());
    // Goes upward this time, so that the new ids of a node's inputs are known before the node
    // itself is added.
    for (std::uint32_t value = 0; value <= sink.value; ++value) {
        if (!needed[value]) continue;
        const pipeline::NodeId id{value};
        const Hash128& hash = from.hash(id);
        if (const auto found = added.find(hash); found != added.end()) {
            ids[value] = found->second;
            continue;
        }
        std::vector<pipeline::NodeId> inputs;
        for (const pipeline::NodeId input : from.inputs(id)) inputs.push_back(ids[input.value]);
        Result<pipeline::NodeId> copied = into.add(from.entry(id).node, inputs);
        if (!copied.ok()) return copied.error();
        // The keys of `added` are hashes from the source graph. If adding changed a hash, later
        // lookups would stand for a different computation.
        PALOMIR_CHECK(into.hash(copied.value()) == hash, "a copied node keeps its hash");
        ids[value] = copied.value();
        added.emplace(hash, copied.value());
    }
    return ids[sink.value];
}

// Calls `settle` when it goes, however the render returns.
class SettlesConversion {
  public:
    // Keeps a reference, so the function must outlive this object. Copying is disabled because a
    // copy would call it a second time.
    explicit SettlesConversion(const std::function<void()>& settle) : settle_(settle) {}
    SettlesConversion(const SettlesConversion&) = delete;
    SettlesConversion& operator=(const SettlesConversion&) = delete;
    ~SettlesConversion() { settle_(); }

  private:
    const std::function<void()>& settle_;
};

}  // namespace

Result<PairedPlan> paired_plan(const RenderPlan& picture, const RenderPlan& rendition,
                               std::uint32_t block_rows) {
    PALOMIR_CHECK(picture.graph.descriptor(picture.sink).size == picture.output_size &&
                      rendition.graph.descriptor(rendition.sink).size == rendition.output_size &&
                      picture.output_size == rendition.output_size,
                  "a picture and its rendition are rendered at one size");
    PALOMIR_CHECK(block_rows >= 1, "a block of paired rows holds at least one row");
    PairedPlan paired;
    paired.size = picture.output_size;
    paired.block_rows = block_rows;
    // One map serves both copies, so what the picture and the rendition have in common enters the
    // graph once.
    std::map<Hash128, pipeline::NodeId, PairedNodeOrder> added;
    Result<pipeline::NodeId> first = copy_into(paired.graph, added, picture.graph, picture.sink);
    if (!first.ok()) return first.error();
    Result<pipeline::NodeId> second =
        copy_into(paired.graph, added, rendition.graph, rendition.sink);
    if (!second.ok()) return second.error();
    // The order matters: the conversion reads the first input's rows as the picture and the
    // second's as the rendition.
    const std::array inputs{first.value(), second.value()};
    Result<pipeline::NodeId> sink =
        paired.graph.add(std::make_shared<operators::PairedRowsNode>(block_rows), inputs);
    if (!sink.ok()) return sink.error();
    paired.sink = sink.value();
    return paired;
}

std::uint32_t paired_block_rows(std::uint32_t tile_size) { return picture_piece_rows(tile_size); }

// Without `resume` the state is local, and a stopped render starts over next time. With it, the
// caller's object keeps the streams and finished rows when a render or the opening of rows fails,
// and it is emptied once the last block is done.
Result<HdrJpeg> render_hdr_jpeg(pipeline::GpuExecutor& executor, const PairedPlan& plan,
                                const pipeline::RenderOptions& options, io::PictureColor color,
                                float quality, pipeline::OutputPrimaries primaries,
                                const CancellationToken& cancellation, const BandProgress& progress,
                                HdrJpegResume* resume) {
    const std::uint32_t width = plan.size.width;
    const std::uint32_t height = plan.size.height;
    const std::array<double, 3> luminance = rendition_luminance(primaries);
    HdrJpegResume fresh;
    HdrJpegResume& state = resume != nullptr ? *resume : fresh;
    // The streams are built for one size, colour and quality, so a change in any of them discards
    // the rows already done.
    if (!state.jpeg || !state.gains || state.size != plan.size || state.color != color ||
        state.quality != quality) {
        state = HdrJpegResume{};
        state.gains = std::make_unique<io::GainMapStream>(width, height, color, luminance);
        state.jpeg = std::make_unique<io::JpegStream>(width, height, color, quality);
        state.size = plan.size;
        state.color = color;
        state.quality = quality;
    }
    const operators::PairedRows layout{.height = height, .block_rows = plan.block_rows};
    pipeline::RenderOptions paired = options;
    // Makes a tile as high as a full block's picture and rendition rows together. With 256 block
    // rows a tile has 512.
    paired.tile_size = 2 * plan.block_rows;
    const pipeline::ImageSize paired_size = plan.graph.descriptor(plan.sink).size;

    // The piece being converted, set only while none of its parts runs: its
    // first rows are the picture's, the next as many the rendition's.
    struct Converted {
        std::uint32_t x = 0;
        std::uint32_t y = 0;  // the picture's row of the piece's first
        std::uint32_t width = 0;
        std::uint32_t rows = 0;
        const float* pixels = nullptr;
        std::size_t row_floats = 0;
        std::uint32_t parts = 1;
    } converted;
    // What each part found, gathered into the block's once the parts are done.
    std::vector<io::GainRange> part_ranges;
    std::vector<HeadroomCounts> part_counts;
    io::GainRange block_range;
    HeadroomCounts block_counts;
    // False from the start of a conversion until its findings are gathered, so that calling
    // `settle` again does not count a piece twice.
    bool gathered = true;
    io::JpegStream& jpeg = *state.jpeg;
    io::GainMapStream& gains = *state.gains;
    const std::function<void(std::uint32_t)> convert_part = [&](std::uint32_t part) {
        // Multiplying before dividing spreads the remainder and leaves no gap. Ten rows in four
        // parts are cut at 0, 2, 5, 7 and 10.
        const std::uint32_t first = converted.rows * part / converted.parts;
        const std::uint32_t last = converted.rows * (part + 1) / converted.parts;
        io::GainRange range;
        HeadroomCounts counts;
        for (std::uint32_t row = first; row < last; ++row) {
            // Rows are stepped by the texture's width, which may exceed the piece's. The
            // rendition's row lies `rows` rows below the picture's.
            const float* picture = converted.pixels + std::size_t{row} * converted.row_floats;
            const float* rendition =
                converted.pixels + std::size_t{converted.rows + row} * converted.row_floats;
            std::uint8_t* samples = jpeg.row(converted.y + row) + std::size_t{converted.x} * 3;
            // Has to come before the gains, which are computed from these 8-bit samples and the
            // rendition.
            quantise_row_8(picture, converted.width, samples);
            range.widen(gains.add_gains(converted.x, converted.y + row, converted.width, samples,
                                        rendition, 4));
            counts.add(std::span(rendition, std::size_t{converted.width} * 4), 4);
        }
        // Each part writes its own rows and its own slot, so the parts need no lock between them.
        part_ranges[part] = range;
        part_counts[part] = counts;
    };
    // Declared after what its parts use, so that it waits for them first.
    PartsInFlight converting;
    // Waits for the running parts and then merges their findings into the block's. It has to run
    // before `converted` or the part lists are set again, and before the texture is overwritten.
    const std::function<void()> settle = [&] {
        converting.wait();
        if (gathered) return;
        for (std::uint32_t part = 0; part < converted.parts; ++part) {
            block_range.widen(part_ranges[part]);
            block_counts.add(part_counts[part]);
        }
        gathered = true;
    };
    std::optional<gpu::Texture> rendered;
    // After the texture, so that the work on its pixels finishes before it goes.
    const SettlesConversion settles(settle);
    for (std::uint32_t block = 0; block < layout.blocks(); ++block) {
        const std::uint32_t y = block * plan.block_rows;
        const std::uint32_t rows = layout.rows_in(block);
        // Finished rows advance by whole blocks, so a resumed render skips complete blocks and
        // redoes the one it stopped in.
        if (y + rows <= state.rows_done) continue;
        const std::uint32_t top = layout.block_start(block);
        if (top > 0) {
            // Only rows from this block down are still to be drawn, so cells that served just the
            // earlier blocks can go.
            executor.release_cells_outside(
                plan.graph, plan.sink,
                {.x = 0, .y = top, .width = width, .height = paired_size.height - top}, paired);
        }
        // Both streams must have these rows open before a part writes into them.
        if (Status opened = jpeg.open_rows(y, rows); !opened.ok()) return opened.error();
        if (Status opened = gains.open_rows(y, rows); !opened.ok()) return opened.error();
        // The block's findings stay out of the resume state until the block is whole. A stopped
        // block is drawn again from its first piece, and its pixels would otherwise be counted
        // twice.
        block_range = {};
        block_counts = {};
        for (std::uint32_t x = 0; x < width; x += paired.tile_size) {
            // Twice the block's rows, for the picture and the rendition. A last block of 88 rows
            // gives pieces 176 rows high.
            const pipeline::PixelRegion piece{.x = x,
                                              .y = top,
                                              .width = std::min(width - x, paired.tile_size),
                                              .height = 2 * rows};
            // Is given `settle` because it draws into the texture whose pixels the previous
            // piece's parts may still be reading.
            Status drawn = render_reusing(executor, plan.graph, plan.sink, piece, paired,
                                          cancellation, rendered, settle);
            if (!drawn.ok()) return drawn.error();
            settle();
            // Converted on the helper threads while this thread goes on to
            // render what the next piece reads before it writes the texture.
            converted = Converted{
                .x = x,
                .y = y,
                .width = piece.width,
                .rows = rows,
                .pixels = texture_floats(*rendered).data(),
                .row_floats = std::size_t{rendered->descriptor().width} * 4,
                .parts = std::clamp<std::uint32_t>(
                    static_cast<std::uint32_t>(std::size_t{piece.width} * rows / k_pixels_per_part),
                    1, std::min(rows, processor_threads())),
            };
            // One slot per part, sized before the parts start. A piece of 512 by 256 pixels makes
            // 131072 / 32768 = 4 parts if there are as many rows and processor threads, and a
            // piece too small for one part still gets one.
            part_ranges.assign(converted.parts, {});
            part_counts.assign(converted.parts, {});
            gathered = false;
            converting = start_parts(converted.parts, convert_part);
            // A whole-image measurement makes every cell the pieces read with
            // the first piece; the cells behind those then go.
            if (x == 0 && y == 0) {
                executor.release_cells_outside(plan.graph, plan.sink, pipeline::bounds(paired_size),
                                               paired);
            }
        }
        // The block's last piece may still be converting, and the rows must be complete before the
        // encoder is told that they are written.
        settle();
        jpeg.rows_written(y + rows);
        gains.widen(block_range);
        state.counts.add(block_counts);
        // Set after both streams and the counts have taken the block in, which makes the block the
        // unit of resuming.
        state.rows_done = y + rows;
        if (progress) progress(static_cast<double>(y + rows) / static_cast<double>(height));
    }
    HdrJpeg result;
    result.luminance = luminance;
    result.headroom = state.counts.headroom();
    // Moved out first, because the gain map is finished after the state has been emptied. The
    // `jpeg` reference is not to be used once its stream is handed over.
    std::unique_ptr<io::GainMapStream> finished_gains = std::move(state.gains);
    result.jpeg = io::JpegStream::hand_over(std::move(state.jpeg));
    state = HdrJpegResume{};
    // Without headroom the result is a plain JPEG with no gain map.
    if (result.headroom > 0.0) {
        Result<std::vector<std::uint8_t>> map =
            finished_gains->finish(result.headroom, quality, result.jpeg);
        if (!map.ok()) return map.error();
        result.jpeg.gain_map = std::move(map).value();
    }
    return result;
}

}  // namespace palomir::engine::detail
