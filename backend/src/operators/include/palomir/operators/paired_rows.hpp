#pragma once

// Two images of one size laid out as one, in alternating blocks of rows: the
// first block of the first image, the same rows of the second, the next
// block of the first, and so on. A render of one block of the paired image
// computes both images' rows there in one segment, and what the two images
// share upstream (the same nodes of one graph) once for both: an export
// renders its picture and that picture's HDR rendition so.
//
// The layout functions are pure; PairedRowsNode is immutable once built and
// shared between graphs; any thread.

#include <cstdint>
#include <optional>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// Block b holds rows [b × block_rows, b × block_rows + r) of each image, r
// being block_rows or, in the last block, the rows left: paired rows
// [2 b × block_rows, 2 b × block_rows + r) are the first image's, the next r
// the second's. The paired image is as wide as the images and twice as high.
struct PairedRows {
    std::uint32_t height = 0;      // of each image, at least 1
    std::uint32_t block_rows = 0;  // at least 1

    // The first paired row of block `block`, and the rows each image has
    // in it. Contract: the block lies in the image.
    std::uint32_t block_start(std::uint32_t block) const { return 2 * block * block_rows; }
    std::uint32_t rows_in(std::uint32_t block) const;
    std::uint32_t blocks() const { return (height + block_rows - 1) / block_rows; }
};

// Where a paired row comes from: the image (0 or 1) and its row there.
struct PairedSource {
    std::uint32_t image = 0;
    std::uint32_t row = 0;
};
PairedSource paired_source(const PairedRows& layout, std::uint32_t paired_row);

// The rows of image `image` that paired rows [first, first + count) hold, as
// the smallest span [first row, first row + rows) around them; nothing when
// they hold none.
struct RowSpan {
    std::uint32_t first = 0;
    std::uint32_t rows = 0;
};
std::optional<RowSpan> paired_span(const PairedRows& layout, std::uint32_t image,
                                   std::uint32_t first, std::uint32_t count);

// "paired_rows", version 1: its two four-channel inputs (any encoding, no
// colour filter array, one size, `block_rows` rows a block) in blocks of
// rows. Copies rows of its inputs' textures on the GPU, converting the pixel
// format when the output's texture has another one.
class PairedRowsNode final : public pipeline::Node {
  public:
    // At least one row a block (contract).
    explicit PairedRowsNode(std::uint32_t block_rows);

    std::uint32_t block_rows() const { return block_rows_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    // The rows of the input that the region holds, at its columns; a region
    // that holds none of the input's rows asks for the one pixel at its top
    // left (an empty ask is no ask for the planner), so that every input is
    // there when the node runs.
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    PairedRows layout_of(std::span<const pipeline::ImageDescriptor> inputs) const;

    std::uint32_t block_rows_;
};

}  // namespace palomir::operators
