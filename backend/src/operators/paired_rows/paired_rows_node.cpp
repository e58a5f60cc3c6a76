/*
 * Stacks two images of one size into one of twice the height, in alternating blocks: some rows of
 * the first image, then the same rows of the second. for_each_run cuts a range of output rows into
 * runs that come from one input, and the region request, the GPU path and the CPU path are all
 * built on it, so they agree on the layout. With height 10 and blocks of 4 rows, output rows 0-3
 * and 4-7 hold source rows 0-3 of images 0 and 1, and rows 16-17 and 18-19 hold the short last
 * block, 8-9.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/copy_convert.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/paired_rows.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::operators {
namespace {

// A run of paired rows that one input's rows fill, in order.
struct PairedRun {
    // Which of the two inputs the rows come from, 0 or 1; it indexes the node's inputs.
    std::uint32_t image = 0;
    std::uint32_t paired_first = 0;
    std::uint32_t source_first = 0;
    std::uint32_t rows = 0;
};

// Calls `run` for each run of paired rows [first, first + count), from the top.
template <typename Run>
void for_each_run(const PairedRows& layout, std::uint32_t first, std::uint32_t count, Run&& run) {
    // With height 10 and blocks of 4, first 6 and count 5 give end 11. Block 0 yields image 1,
    // paired rows 6-7 from source row 0 + (6 - 4) = 2; block 1 yields image 0, paired rows 8-10
    // from source row 4.
    const std::uint32_t end = first + count;
    // Starts at the block that holds the first row. The division is right for the last block too,
    // as only that one can be shorter than 2 * block_rows. The test against blocks() ends the loop
    // when the range reaches past the image.
    for (std::uint32_t block = first / (2 * layout.block_rows);
         block < layout.blocks() && layout.block_start(block) < end; ++block) {
        const std::uint32_t rows = layout.rows_in(block);
        for (std::uint32_t image = 0; image < 2; ++image) {
            // The second image starts after the rows this block really has, not after block_rows,
            // so a short last block leaves no gap.
            const std::uint32_t start = layout.block_start(block) + image * rows;
            const std::uint32_t from = std::max(start, first);
            const std::uint32_t to = std::min(start + rows, end);
            // Tested before the subtraction, since to - from would wrap for an image that the
            // range does not touch.
            if (from < to) {
                run(PairedRun{.image = image,
                              .paired_first = from,
                              .source_first = block * layout.block_rows + (from - start),
                              .rows = to - from});
            }
        }
    }
}

}  // namespace

// The block must be below blocks(); further on, the unsigned subtraction would wrap. For height 10
// and blocks of 4, block 2 has min(4, 10 - 8) = 2 rows.
std::uint32_t PairedRows::rows_in(std::uint32_t block) const {
    return std::min(block_rows, height - block * block_rows);
}

// The inverse of the layout for a single row. With height 10 and blocks of 4, paired row 18 is in
// block 18 / 8 = 2 at offset 2; the block has 2 rows, so it is image 1, row 8 + 2 - 2 = 8.
PairedSource paired_source(const PairedRows& layout, std::uint32_t paired_row) {
    const std::uint32_t block = paired_row / (2 * layout.block_rows);
    const std::uint32_t within = paired_row - layout.block_start(block);
    const std::uint32_t rows = layout.rows_in(block);
    const std::uint32_t image = within < rows ? 0 : 1;
    return {.image = image, .row = block * layout.block_rows + within - image * rows};
}

// Merges the runs of one image into a single span, which is empty if the range has no row of that
// image. Runs arrive from the top and continue one another in the source, so the span takes in no
// unneeded rows: for height 10 and blocks of 4, paired rows 6-17 need rows 2-3 and 4-7 of image 1,
// giving first 2 and 4 + 4 - 2 = 6 rows.
std::optional<RowSpan> paired_span(const PairedRows& layout, std::uint32_t image,
                                   std::uint32_t first, std::uint32_t count) {
    std::optional<RowSpan> span;
    for_each_run(layout, first, count, [&](const PairedRun& run) {
        if (run.image != image) return;
        if (!span) {
            span = RowSpan{.first = run.source_first, .rows = run.rows};
        } else {
            span->rows = run.source_first + run.rows - span->first;
        }
    });
    return span;
}

PairedRowsNode::PairedRowsNode(std::uint32_t block_rows) : block_rows_(block_rows) {
    PALOMIR_CHECK(block_rows_ >= 1, "a block of paired rows holds at least one row");
}

std::string_view PairedRowsNode::name() const { return "paired_rows"; }
std::uint32_t PairedRowsNode::version() const { return 1; }
std::size_t PairedRowsNode::input_count() const { return 2; }
pipeline::CachePolicy PairedRowsNode::cache_policy() const { return pipeline::CachePolicy::none; }

PairedRows PairedRowsNode::layout_of(std::span<const pipeline::ImageDescriptor> inputs) const {
    return {.height = inputs[0].size.height, .block_rows = block_rows_};
}

Result<pipeline::ImageDescriptor> PairedRowsNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    for (const pipeline::ImageDescriptor& input : inputs) {
        if (input.layout != pipeline::PixelLayout::four_channel || input.cfa.has_value()) {
            return detail::input_error(name(),
                                       "expected four channels without a colour filter array");
        }
    }
    if (inputs[0].size != inputs[1].size) {
        return detail::input_error(name(), "expected two images of one size");
    }
    pipeline::ImageDescriptor output = inputs[0];
    // Everything but the height is taken from the first input.
    output.size.height = 2 * inputs[0].size.height;
    return output;
}

pipeline::PixelRegion PairedRowsNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const PairedRows layout = layout_of(inputs);
    const std::optional<RowSpan> rows =
        paired_span(layout, static_cast<std::uint32_t>(index), output.y, output.height);
    // A range within one image's part of a block needs nothing from the other input. That input is
    // still asked for one pixel, at the start of the block concerned, so the region is never
    // empty; no run reads it.
    if (!rows) {
        const std::uint32_t block = std::min(output.y / (2 * block_rows_), layout.blocks() - 1);
        return {output.x, block * block_rows_, 1, 1};
    }
    return {output.x, rows->first, output.width, rows->rows};
}

void PairedRowsNode::hash(Hasher& hasher) const { hasher.add_uint32(block_rows_); }

Status PairedRowsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::PixelRegion& out = context.output_region;
    const PairedRows layout{.height = context.inputs[0].descriptor->size.height,
                            .block_rows = block_rows_};
    Status recorded;
    for_each_run(layout, out.y, out.height, [&](const PairedRun& run) {
        // for_each_run cannot be stopped early, so after a failure the remaining runs return here
        // and the first error is the one reported.
        if (!recorded) return;
        const pipeline::GpuImage& input = context.inputs[run.image];
        // Textures hold just their region, so image coordinates are made relative to the region's
        // origin. The same holds for destination_y, and the destination column is 0 because the
        // output texture starts at out.x.
        const gpu::TextureRegion source{out.x - input.region.x, run.source_first - input.region.y,
                                        out.width, run.rows};
        const std::uint32_t destination_y = run.paired_first - out.y;
        if (input.texture->descriptor().format == context.output.descriptor().format) {
            context.commands.copy(*input.texture, source, context.output, 0, destination_y);
            return;
        }
        // The node may be the last of a render that writes straight into a
        // destination of another pixel format: convert while copying.
        Result<const gpu::ComputePipeline*> pipeline =
            context.kernels.pipeline({"pipeline_copy_convert", {}});
        if (!pipeline) {
            recorded = std::move(pipeline).error();
            return;
        }
        const kernels::CopyConvertRegion constants{source.x,      source.y,  0,
                                                   destination_y, out.width, run.rows};
        const std::array textures{gpu::TextureBinding{0, input.texture},
                                  gpu::TextureBinding{1, &context.output}};
        const std::array bytes{detail::bytes_binding(0, constants)};
        recorded =
            context.commands.dispatch(**pipeline, {textures, {}, bytes}, {out.width, run.rows, 1});
    });
    return recorded;
}

void PairedRowsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const PairedRows layout{.height = context.inputs[0]->descriptor.size.height,
                            .block_rows = block_rows_};
    // Columns do not move, so region.x serves both images. Rows are copied one at a time, as the
    // two images may cover different regions; the width is widened to std::size_t before it is
    // multiplied into bytes.
    for_each_run(layout, region.y, region.height, [&](const PairedRun& run) {
        const pipeline::CpuImage& in = *context.inputs[run.image];
        for (std::uint32_t row = 0; row < run.rows; ++row) {
            std::memcpy(detail::pixel_values(out, region.x, run.paired_first + row),
                        detail::pixel_values(in, region.x, run.source_first + row),
                        std::size_t{region.width} * 4 * sizeof(float));
        }
    });
}

}  // namespace palomir::operators
