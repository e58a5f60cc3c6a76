/*
 * Checks how cached cells whose alpha is known to be 1 are stored as three floats a pixel and read
 * back as four. The PackedRows tests drive the CPU row kernels alone, comparing bits with plain
 * loops and with copy_convert_row. The CellPackingTest cases render small graphs through a
 * GpuExecutor and compare the pixels with cpu_render, then read the node cache's byte count or the
 * peak heap to tell whether a cell was packed. The graphs are built node by node, and the tests
 * rely on ids following the order of the add calls.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "executor_test_support.hpp"
#include "palomir/kernels/copy_convert.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/tile_plan.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::BlurNode;
using palomir::testing::cpu_render;
using palomir::testing::PatternSource;
using palomir::testing::PointNode;
using palomir::testing::same_values;

// Neither 61 nor 45 is a multiple of the tile sizes 7, 16 and 64, so the last column and row of
// cells are cut short. With tiles of 16 the image has 4 x 3 cells, the last ones 13 pixels wide or
// high.
const ImageSize k_size{61, 45};

// Ids come out in the order of the calls, starting at 0, which is what k_cached, k_blurred and
// k_lit below count on. The EXPECT does not stop the test, so the graphs built here have to be
// valid ones.
NodeId add(Graph& graph, std::shared_ptr<const Node> node, std::vector<NodeId> inputs = {}) {
    Result<NodeId> id = graph.add(std::move(node), inputs);
    EXPECT_TRUE(id.ok());
    return *id;
}

// 0 source; 1 a checkpoint whose alpha is 1 (declared when `declared`);
// 2 a blur of radius 2 of it, which reads across cells; 3 a point of it, which
// reads the cells' own rectangles.
Graph opaque_graph(bool declared) {
    Graph graph;
    const NodeId source = add(graph, std::make_shared<PatternSource>(k_size, 7));
    // The first array scales the channels and the second offsets them. Alpha has scale 0 and
    // offset 1, so a finite input alpha a gives 0 * a + 1 = 1 whatever the source holds.
    auto opaque = std::make_shared<PointNode>(std::array{1.5f, 0.5f, 2.0f, 0.0f},
                                              std::array{0.125f, 0.25f, -0.5f, 1.0f},
                                              CachePolicy::checkpoint);
    // The pixels are the same with or without the declaration. It only lets the executor count on
    // the alpha, so the undeclared graph is the control case: equal images, but cells of four
    // floats.
    if (declared) opaque->declare_alpha_one();
    const NodeId cached = add(graph, opaque, {source});
    add(graph, std::make_shared<BlurNode>(2), {cached});
    add(graph,
        std::make_shared<PointNode>(std::array{2.0f, 1.0f, 0.5f, 1.0f},
                                    std::array{0.0f, 0.5f, 0.25f, 0.0f}),
        {cached});
    return graph;
}

// Ids of opaque_graph's nodes in the order it adds them; inserting a node there shifts these.
constexpr NodeId k_cached{1};
constexpr NodeId k_blurred{2};
constexpr NodeId k_lit{3};

// Wraps a vector as a tightly packed image, with no padding between rows. The result only points
// into the vector, so the vector must outlive it and must not be resized meanwhile. The width
// counts texels of the given format: the packed image of 6 pixels is 18 texels of r32_float, a row
// of 18 * 4 = 72 bytes.
kernels::TextureArgument argument(std::vector<float>& values, std::uint32_t width,
                                  std::uint32_t height, kernels::PixelFormat format) {
    const std::uint64_t row = width * kernels::bytes_per_pixel(format);
    return {reinterpret_cast<std::byte*>(values.data()), row, width, height, format};
}

// Packs a rectangle, checks each float of the target, then unpacks it again and compares that with
// an ordinary conversion of the same source pixels. The refused calls come last and work on the
// packed image left by the first part.
TEST(PackedRows, KeepEveryBitOfTheColoursAndGiveAlphaOne) {
    const float specials[] = {std::bit_cast<float>(0x7fc12345u),  // a NaN with a payload
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::max(),
                              0.1f,
                              -3.5f,
                              1.0f};
    // A 5 x 2 four-float source; its alpha values are not 1.
    std::vector<float> source(5 * 2 * 4);
    // Eight values over four channels alternate between two kinds of pixel: even ones carry the
    // NaN, the negative zero and the subnormal as colours, odd ones the lowest float, 0.1 and
    // -3.5.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = specials[i % std::size(specials)];
    // Its columns 1..4 into pixels 2..5 of rows 1 and 2 of a 6 x 3 packed image.
    const kernels::CopyConvertRegion region{1, 0, 2, 1, 4, 2};
    const float untouched = 42.0f;
    // Prefilled with a marker that no source float holds, so a write outside the rectangle shows
    // up, as does a pixel inside it that was skipped.
    std::vector<float> packed(6 * 3 * 3, untouched);
    const auto source_argument = argument(source, 5, 2, kernels::PixelFormat::rgba32_float);
    // One texel per channel makes the packed side 6 * 3 = 18 wide, while the region still counts
    // pixels. Target pixel 2 of a row therefore starts at texel 6.
    const auto packed_argument = argument(packed, 18, 3, kernels::PixelFormat::r32_float);
    for (std::uint32_t v = 0; v < region.height; ++v) {
        // Each call handles one row, v counted from the region's top, and the columns from 0 up to
        // the region's width. A false result means the span was refused, so the comparison below
        // would have nothing to look at.
        ASSERT_TRUE(
            kernels::pack_rgb_row(source_argument, packed_argument, region, 0, region.width, v));
    }
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            // The rectangle covers columns 2..5 and rows 1..2, which ends at the right and bottom
            // edges of the 6 x 3 image; two lower bounds are enough to describe it.
            const bool inside = y >= 1 && x >= 2;
            for (std::uint32_t c = 0; c < 3; ++c) {
                const float held = packed[(y * 6 + x) * 3 + c];
                // Undoes the region's shift: target (x, y) came from source (x - 1, y - 1). Pixel
                // (2, 1) comes from source pixel (1, 0), whose floats start at index (0 * 5 + 1) *
                // 4 = 4.
                const float expected = inside ? source[((y - 1) * 5 + (x - 1)) * 4 + c] : untouched;
                // Compared as integers, because as floats a NaN differs from itself and -0 equals
                // 0, so a correct NaN would fail and a lost sign would pass.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(held),
                          std::bit_cast<std::uint32_t>(expected))
                    << x << ", " << y << ", " << c;
            }
        }
    }

    // Back into four floats and into half floats: alpha 1, the colours as a
    // copy of the source with alpha 1 would give them.
    const kernels::CopyConvertRegion back{2, 1, 0, 0, 4, 2};
    // The reference takes the other route: alpha is set to 1 in a copy of the four-float source,
    // and copy_convert_row then writes that copy into the target format. Both routes have to agree
    // to the bit.
    std::vector<float> opaque_source = source;
    for (std::size_t i = 3; i < opaque_source.size(); i += 4) opaque_source[i] = 1.0f;
    for (const kernels::PixelFormat format :
         {kernels::PixelFormat::rgba32_float, kernels::PixelFormat::rgba16_float}) {
        // Sized for four full floats a pixel, 128 bytes. The half-float image fills 4 * 2 * 8 = 64
        // of them, and the marker in the remainder has to survive in both vectors for the memcmp
        // to succeed.
        std::vector<float> unpacked(4 * 2 * 4, untouched);
        std::vector<float> expected(4 * 2 * 4, untouched);
        // Starts at source column 1, row 0, the corner that went into packed pixel (2, 1), where
        // `back` starts reading. Both paths thus deliver the same eight pixels.
        const kernels::CopyConvertRegion from_source{1, 0, 0, 0, 4, 2};
        for (std::uint32_t v = 0; v < back.height; ++v) {
            ASSERT_TRUE(kernels::unpack_rgb_row(packed_argument, argument(unpacked, 4, 2, format),
                                                back, 0, back.width, v));
            ASSERT_TRUE(kernels::copy_convert_row(
                argument(opaque_source, 5, 2, kernels::PixelFormat::rgba32_float),
                argument(expected, 4, 2, format), from_source, 0, from_source.width, v));
        }
        EXPECT_EQ(std::memcmp(unpacked.data(), expected.data(), unpacked.size() * sizeof(float)), 0)
            << static_cast<int>(format);
    }

    // Spans that leave a texture, and a packed side that is not single-channel,
    // write nothing.
    const std::vector<float> before = packed;
    // Target pixels 3..6 in a row of 6 go one past its end. The source side, columns 1..4 of 5,
    // fits, so the packed side alone is the cause of the refusal.
    const kernels::CopyConvertRegion too_wide{1, 0, 3, 0, 4, 1};
    EXPECT_FALSE(kernels::pack_rgb_row(source_argument, packed_argument, too_wide, 0, 4, 0));
    // Six by three pixels, so the regions fit it. Only its four-channel format speaks against it
    // as the packed side, once as target of a pack and once as source of an unpack.
    std::vector<float> four(6 * 3 * 4);
    EXPECT_FALSE(kernels::pack_rgb_row(source_argument,
                                       argument(four, 6, 3, kernels::PixelFormat::rgba32_float),
                                       region, 0, region.width, 0));
    EXPECT_FALSE(kernels::unpack_rgb_row(argument(four, 6, 3, kernels::PixelFormat::rgba32_float),
                                         source_argument, back, 0, back.width, 0));
    EXPECT_EQ(std::memcmp(packed.data(), before.data(), packed.size() * sizeof(float)), 0);
}

// Every width of the cell copies against the portable loops, at every row
// length from none to several whole vector runs and a tail: the same bits
// (NaN payloads, signed zeros, subnormals), and not a float written before or
// after the row. The inputs are sized exactly, so a wide load past the row
// would read beyond its vector (which a sanitized build reports).
TEST(PackedRows, EveryWidthCopiesTheCellsAsThePortableLoops) {
    using PixelCopy = void (*)(const float*, float*, std::uint64_t);
    struct Width {
        const char* name;
        // False leaves the width out. Calling AVX2 code on a processor without it would end the
        // process with an illegal instruction.
        bool runs;
        PixelCopy pack;
        PixelCopy unpack;
    };
    // The sse2 pair needs no check of the processor, since SSE2 belongs to the x86-64 baseline.
    // The last entry is the pair of public functions, which are held to the portable result like
    // the others.
    const Width widths[] = {
        {"portable", true, kernels::detail::pack_rgb_pixels_portable,
         kernels::detail::unpack_rgb_pixels_portable},
#if defined(__x86_64__)
        {"sse2", true, kernels::detail::pack_rgb_pixels_sse2,
         kernels::detail::unpack_rgb_pixels_sse2},
        {"avx2", kernels::detail::cpu_has_avx2(), kernels::detail::pack_rgb_pixels_avx2,
         kernels::detail::unpack_rgb_pixels_avx2},
#endif
        {"chosen", true, kernels::pack_rgb_pixels, kernels::unpack_rgb_pixels},
    };
    // Gives the bits as integers, so that vectors full of NaN guards can be compared with ==; as
    // floats, each guard would differ from its own copy.
    const auto bits_of = [](const std::vector<float>& values) {
        std::vector<std::uint32_t> bits(values.size());
        std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
        return bits;
    };
    const std::uint32_t guard_bits = 0x7fbadbadu;  // a NaN no input holds
    const float guard = std::bit_cast<float>(guard_bits);
    // Eight floats are one 256-bit register, so a store that runs over the row's end by up to a
    // whole register still lands in the guard and is seen.
    constexpr std::uint64_t k_guard = 8;
    for (const Width& width : widths) {
        if (!width.runs) continue;
        // A count of 0 leaves only the guards in the output, and the input vectors are then empty,
        // so their data() may be null: the copies must not touch it.
        for (std::uint64_t count = 0; count <= 41; ++count) {
            SCOPED_TRACE(::testing::Message() << width.name << ", " << count << " pixels");
            std::vector<float> four(4 * count);
            std::vector<float> three(3 * count);
            // Scattered bit patterns, and every fifth float a special value.
            const std::uint32_t specials[] = {0x7fc12345u, 0xff800001u, 0x80000000u,
                                              0x00000001u, 0x7f800000u, 0x3f800000u};
            // Every fifth index gets a special value, and as 5 and 4 share no factor these move
            // through the channels: index 0 is channel 0, 5 is channel 1, 10 is channel 2, 15 the
            // alpha. The other floats are multiples of an odd constant, wrapping at 32 bits.
            for (std::uint32_t i = 0; i < four.size(); ++i) {
                four[i] = std::bit_cast<float>(i % 5 == 0 ? specials[i / 5 % std::size(specials)]
                                                          : 0x9e3779b9u * (i + 1));
            }
            // Drops each fourth float: i + i / 3 maps 0, 1, 2 to themselves, 3 to 4 and 6 to 8.
            // The last index, 3 * count - 1, reads 4 * count - 2, just before the final alpha.
            for (std::uint32_t i = 0; i < three.size(); ++i) three[i] = four[i + i / 3];

            // The row lies between two guards of eight floats. The expected vector below has the
            // same layout, so one comparison covers the row and both guards.
            std::vector<float> packed(3 * count + 2 * k_guard, guard);
            width.pack(four.data(), packed.data() + k_guard, count);
            std::vector<float> packed_expected(packed.size(), guard);
            kernels::detail::pack_rgb_pixels_portable(four.data(), packed_expected.data() + k_guard,
                                                      count);
            EXPECT_EQ(bits_of(packed), bits_of(packed_expected));

            std::vector<float> unpacked(4 * count + 2 * k_guard, guard);
            // Reads the exactly sized three-float row, not the output packed above, so a fault in
            // packing cannot hide or cause one in unpacking.
            width.unpack(three.data(), unpacked.data() + k_guard, count);
            std::vector<float> unpacked_expected(unpacked.size(), guard);
            kernels::detail::unpack_rgb_pixels_portable(three.data(),
                                                        unpacked_expected.data() + k_guard, count);
            EXPECT_EQ(bits_of(unpacked), bits_of(unpacked_expected));
        }
    }
}

// Each test starts with a device of default options. A test that needs a different texture limit
// calls make_device again before it makes its executor.
class CellPackingTest : public palomir::testing::ExecutorFixture {
  protected:
    void SetUp() override { make_device(); }
};

// Compares rendered pixels with the CPU reference for the packed checkpoint itself, for a node
// that gathers several of its cells and for one that reads a cell's own rectangle. Packing must
// not be visible in any of them.
TEST_F(CellPackingTest, PackedCellsRenderAsTheReferenceComputesThem) {
    const Graph graph = opaque_graph(true);
    // The whole image, a part that begins and ends inside cells, a single pixel, and a rectangle
    // that lies within one cell of 16 (columns 20..27, rows 18..26) but is cut at 21 by tiles of
    // 7.
    const PixelRegion regions[] = {bounds(k_size), {5, 3, 40, 30}, {17, 9, 1, 1}, {20, 18, 8, 9}};
    struct Budget {
        const char* name;
        std::uint64_t segment_budget;
    };
    // A budget of one byte is below what any image takes, so segments are halved where they can
    // be; the roomy one, 4 GiB, leaves them whole.
    for (const Budget budget : {Budget{"roomy", std::uint64_t{1} << 32}, Budget{"halving", 1}}) {
        GpuExecutorOptions options = roomy();
        options.segment_budget = budget.segment_budget;
        // One executor serves all sinks, regions and tile sizes of a budget, so later renders can
        // also meet cells that earlier ones left in the cache.
        GpuExecutor executor = this->executor(options);
        for (const NodeId sink : {k_cached, k_blurred, k_lit}) {
            for (const PixelRegion& region : regions) {
                const std::vector<float> expected = cpu_render(graph, sink, region).values;
                // Tiles of 7 give 9 x 7 cells, tiles of 16 give 4 x 3, and 64 holds the 61 x 45
                // image in a single cell.
                for (const std::uint32_t tile_size : {7u, 16u, 64u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << budget.name << ", node " << sink.value << ", region "
                                 << ::testing::PrintToString(region) << ", tile " << tile_size);
                    // Twice: the cells rendered, then read back from the cache.
                    for (int round = 0; round < 2; ++round) {
                        Result<gpu::Texture> rendered =
                            executor.render(graph, sink, region, {tile_size}, {});
                        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
                        EXPECT_TRUE(same_values(pixels(*rendered), expected));
                    }
                }
            }
        }
    }

    // Into a half-float destination, as a copy of the unpacked cell would be.
    GpuExecutor executor = this->executor();
    const PixelRegion region{3, 2, 50, 40};
    Result<gpu::Texture> half =
        texture(region.width, region.height, gpu::PixelFormat::rgba16_float);
    ASSERT_TRUE(half.ok());
    ASSERT_TRUE(executor.render_into(graph, k_cached, region, *half, {16}, {}).ok());
    // The reference goes through stored_as first, so the comparison is with what half floats hold
    // and not with the full-precision values.
    EXPECT_TRUE(same_values(pixels(*half), stored_as(cpu_render(graph, k_cached, region).values,
                                                     gpu::PixelFormat::rgba16_float)));
}

// Shows the layout chosen through the cache's byte count: 12 bytes a pixel when packed, 16 when
// not. The pixels have to be right in either layout.
TEST_F(CellPackingTest, CellsOfDeclaredCheckpointsTakeThreeFloatsAPixel) {
    struct Case {
        const char* name;
        bool declared;
        std::uint32_t max_texture_size;
        std::uint32_t tile_size;
        std::uint64_t bytes_per_pixel;
    };
    // The limit applies to the texture's width in texels, three to a packed pixel. At a limit of
    // 32 a cell of 8 pixels takes 24 texels and is packed; where the packed width would not fit,
    // the cell keeps four floats instead of failing.
    const Case cases[] = {
        {"declared", true, 16384, 16, 12},
        {"not declared", false, 16384, 16, 16},
        // Packed, a cell would be 48 texels wide.
        {"too wide when packed", true, 32, 16, 16},
        {"narrow enough when packed", true, 32, 8, 12},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        gpu::DeviceOptions device_options;
        device_options.max_texture_size = one.max_texture_size;
        // Replaces the device of SetUp, and must come before the executor is made, because the
        // executor works on the current device.
        make_device(device_options);
        const Graph graph = opaque_graph(one.declared);
        GpuExecutor executor = this->executor();
        // The blur of 30 x 30 pixels reads 32 x 32 of the cached image, cells
        // of either tile size.
        const PixelRegion region{0, 0, 30, 30};
        Result<gpu::Texture> rendered =
            executor.render(graph, k_blurred, region, {one.tile_size}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, k_blurred, region).values));
        // Tiles of 16 give 2 x 2 = 4 cells and tiles of 8 give 4 x 4 = 16, over the same 32 x 32
        // pixels. The bytes below therefore depend on the layout alone: 12288 packed, 16384 not.
        EXPECT_EQ(executor.node_cache().size(), (32 / one.tile_size) * (32 / one.tile_size));
        EXPECT_EQ(executor.node_cache().used(), std::uint64_t{32} * 32 * one.bytes_per_pixel);
    }
}

// The alpha's being 1 is carried along the graph by declarations: the input has to declare it and
// the checkpoint has to declare that it copies it. Leaving out either one gives four-float cells.
TEST_F(CellPackingTest, ACheckpointThatCopiesAnOpaqueAlphaIsPacked) {
    // 0 source; 1 a point whose alpha is 1 (declared when `declared`); 2 a
    // point checkpoint of it that keeps its alpha (declared when `copies`);
    // 3 a blur of radius 2 of the checkpoint.
    struct Case {
        const char* name;
        bool declared;
        bool copies;
        std::uint64_t bytes_per_pixel;
    };
    const Case cases[] = {
        {"copies a declared alpha", true, true, 12},
        {"copies an undeclared alpha", false, true, 16},
        {"does not copy", true, false, 16},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        Graph graph;
        const NodeId source = add(graph, std::make_shared<PatternSource>(k_size, 7));
        auto opaque = std::make_shared<PointNode>(std::array{1.5f, 0.5f, 2.0f, 0.0f},
                                                  std::array{0.125f, 0.25f, -0.5f, 1.0f});
        if (one.declared) opaque->declare_alpha_one();
        // The copier scales alpha by 1 and offsets it by 0, in the undeclared case too, so the
        // image is the same and only the declaration decides the layout.
        auto copier = std::make_shared<PointNode>(std::array{0.5f, 2.0f, 1.0f, 1.0f},
                                                  std::array{0.25f, 0.0f, -1.0f, 0.0f},
                                                  CachePolicy::checkpoint);
        if (one.copies) copier->declare_copies_alpha();
        // The inner add runs first, as its id is an input of the outer one: the opaque point
        // becomes node 1 and the checkpoint node 2.
        const NodeId cached = add(graph, copier, {add(graph, opaque, {source})});
        const NodeId blurred = add(graph, std::make_shared<BlurNode>(2), {cached});
        EXPECT_EQ(alpha_is_one(graph, cached), one.bytes_per_pixel == 12);
        // The blur makes no declaration about its alpha, so the property ends there even when its
        // input has it.
        EXPECT_FALSE(alpha_is_one(graph, blurred));

        GpuExecutor executor = this->executor();
        const PixelRegion region{0, 0, 30, 30};
        Result<gpu::Texture> rendered = executor.render(graph, blurred, region, {16}, {});
        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, blurred, region).values));
        EXPECT_EQ(executor.node_cache().used(), std::uint64_t{32} * 32 * one.bytes_per_pixel);
    }
}

TEST_F(CellPackingTest, APackedCellReadInOnePieceIsUnpackedInTheHeap) {
    // The point reads the cached image's own rectangle: within one cell, read
    // in place when the cell is as rendered, unpacked into the heap when it is
    // packed; segment_bytes counts what the executor places.
    const PixelRegion tile{16, 16, 16, 16};
    // 16 x 16 pixels of four floats, 4096 bytes. Undeclared, the point's own image is all the heap
    // holds; declared, the unpacked cell stands beside it, 8192 bytes.
    const std::uint64_t image_bytes = 16 * 16 * 16;
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared);
        const Graph graph = opaque_graph(declared);
        const std::uint64_t heap = declared ? 2 * image_bytes : image_bytes;
        // The figure is worked out here without a render, and the executor's measured peak below
        // has to match it.
        const Result<std::uint64_t> bytes = segment_bytes(device(), graph, k_lit, tile, 16);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value(), heap);
        GpuExecutor executor = this->executor();
        // Two tiles, so that each is copied out of the heap.
        const PixelRegion two_tiles{16, 16, 32, 16};
        Result<gpu::Texture> rendered = executor.render(graph, k_lit, two_tiles, {16}, {});
        ASSERT_TRUE(rendered.ok());
        EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, k_lit, two_tiles).values));
        EXPECT_EQ(executor.statistics().peak_heap_bytes, heap);
    }
}

// Compares the heap of one cell with and without passes, then repeats the pixel comparison over
// sinks, regions, tile sizes and budgets, because packing inside a pass is a separate path from
// packing a finished image.
TEST_F(CellPackingTest, ACellThatEndsAChainIsPackedInItsPass) {
    // 0 source; 1 a point of it and 2 the opaque checkpoint of 1, one chain;
    // 3 a blur of radius 2 of the checkpoint, which reads across cells. In
    // passes the checkpoint's rows are packed into the cell as the pass
    // computes them, so the cell's heap holds the source's image alone.
    Graph graph;
    const NodeId source = add(graph, std::make_shared<PatternSource>(k_size, 5));
    const NodeId lit = add(graph,
                           std::make_shared<PointNode>(std::array{0.5f, 2.0f, 1.5f, 0.0f},
                                                       std::array{0.25f, -0.5f, 0.125f, 1.0f}),
                           {source});
    auto opaque = std::make_shared<PointNode>(std::array{1.5f, 0.5f, 2.0f, 0.0f},
                                              std::array{0.125f, 0.25f, -0.5f, 1.0f},
                                              CachePolicy::checkpoint);
    opaque->declare_alpha_one();
    const NodeId cached = add(graph, opaque, {lit});
    const NodeId blurred = add(graph, std::make_shared<BlurNode>(2), {cached});
    const std::uint64_t image_bytes = 16 * 16 * 16;
    // Node by node the heap peaks at two images of 4096 bytes, a step's input and its output. In a
    // pass it holds the source's 4096 bytes only.
    const struct {
        bool fused;
        std::uint64_t cell_heap;
    } cases[] = {{false, 2 * image_bytes}, {true, image_bytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fused ? "in passes" : "node by node");
        GpuExecutorOptions options = roomy();
        options.fuse_pixel_chains = c.fused;
        {
            // Has a scope of its own, so that this peak belongs to a cell rendered from an empty
            // cache; the executors further down start afresh too.
            GpuExecutor executor = this->executor(options);
            const PixelRegion cell{16, 16, 16, 16};
            Result<gpu::Texture> rendered = executor.render(graph, cached, cell, {16}, {});
            ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
            EXPECT_TRUE(same_values(pixels(*rendered), cpu_render(graph, cached, cell).values));
            EXPECT_EQ(executor.statistics().peak_heap_bytes, c.cell_heap);
        }
        // The options keep the pass setting of the case and change only the budget, so both ways
        // of running are tried with whole and with halved segments.
        for (const std::uint64_t budget : {std::uint64_t{1} << 32, std::uint64_t{1}}) {
            options.segment_budget = budget;
            GpuExecutor executor = this->executor(options);
            for (const NodeId sink : {cached, blurred}) {
                for (const PixelRegion& region : {bounds(k_size), PixelRegion{5, 3, 40, 30}}) {
                    for (const std::uint32_t tile_size : {7u, 16u, 64u}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "budget " << budget << ", node " << sink.value
                                     << ", region " << ::testing::PrintToString(region) << ", tile "
                                     << tile_size);
                        Result<gpu::Texture> rendered =
                            executor.render(graph, sink, region, {tile_size}, {});
                        ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
                        EXPECT_TRUE(
                            same_values(pixels(*rendered), cpu_render(graph, sink, region).values));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::pipeline
