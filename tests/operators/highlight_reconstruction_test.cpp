/*
 * Checks highlight reconstruction as settings, as a graph of nodes and as arithmetic on single
 * photosites. The graph marks clipped photosites in 3 x 3 cells and spreads the marks, then takes
 * estimates near them and reduces these to one chrominance for the image. A second path gathers
 * colour sums per 32 x 32 block into a local colour, and the last step combines the raw data, the
 * chrominance and the local colour. Graph tests compare sizes, input regions, errors and renders
 * with the reference, while the Hand tests call the kernels on small windows whose results can be
 * worked out. A decoded photo checks the whole chain at the end.
 */
#include "palomir/operators/highlight_reconstruction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/raw_source.hpp"
#include "raw_fixture.hpp"
#include "raw_mosaics.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using Step = ReconstructionStep;

// Only the exposure and the gain maps are set; the rest of the image keeps its defaults. The value
// is taken unchecked, so the maps passed in must be valid.
SiteGains gains_of(double exposure, std::vector<io::GainMap> maps = {}) {
    io::RawImage image;
    image.baseline_exposure = exposure;
    image.gain_maps = std::move(maps);
    return site_gains_of(image).value();
}

// The array k holds the factor of each colour from which the clip levels follow: with a threshold
// of 0.9, {2, 1, 1.5} gives clips of {1.8, 0.9, 1.35}.
RawPrepareData prepare_of(std::array<float, 3> k, SiteGains gains = gains_of(0.0)) {
    return RawPrepareData{io::BlackLevels(1, 1, 1, {0.0f}), 1000.0f, k, std::move(gains)};
}

// Sets clip levels and balance directly, past the threshold check and the derivation from the
// camera's multipliers, so a test can choose exact values. It also lets the death test build
// settings that are invalid.
HighlightReconstructionSettings settings_of(std::array<float, 3> clips,
                                            std::array<float, 3> balance = {1.0f, 1.0f, 1.0f},
                                            SiteGains gains = gains_of(0.0)) {
    return {clips, balance, std::move(gains)};
}

// The white of 2 is not the usual 1, so the graph test can see that the result carries its input's
// white along.
ImageDescriptor mosaic(std::uint32_t width, std::uint32_t height,
                       io::CfaPattern cfa = palomir::testing::rggb()) {
    return palomir::testing::mosaic_descriptor(width, height, PixelEncoding::linear_raw, cfa, 2.0f);
}

// The steps hand marks, sums, counts and colours to each other as images of this kind, with four
// channels per cell, tile or block.
ImageDescriptor data(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, PixelLayout::four_channel,
                                              PixelEncoding::data);
}

// A source that only describes an image, for graphs that are never rendered.
class DescribedSource final : public pipeline::Node {
  public:
    explicit DescribedSource(ImageDescriptor descriptor) : descriptor_(descriptor) {}
    std::string_view name() const override { return "test.described"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 0; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }
    // The input count is 0, so the span is empty and the stored descriptor is the whole answer.
    Result<ImageDescriptor> output_descriptor(std::span<const ImageDescriptor>) const override {
        return descriptor_;
    }
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& r,
                                       std::span<const ImageDescriptor>) const override {
        return r;
    }
    void hash(Hasher& hasher) const override { hasher.add_string("described"); }
    Status encode_gpu(pipeline::GpuNodeContext&) const override { return Status(); }
    void run_cpu(pipeline::CpuNodeContext&) const override {}

  private:
    ImageDescriptor descriptor_;
};

// Adding must succeed, since the result is dereferenced; the empty list matches the source's input
// count of 0.
NodeId described(Graph& graph, const ImageDescriptor& descriptor) {
    return *graph.add(std::make_shared<DescribedSource>(descriptor), {});
}

// Compares the message and both details, so a refusal for another reason does not pass. The first
// assertion has to stop the function, because error() is read after it.
void expect_threshold_refused(double threshold, const std::string& reason) {
    const auto settings =
        highlight_reconstruction_settings(prepare_of({2.0f, 1.0f, 1.5f}), std::nullopt, threshold);
    ASSERT_FALSE(settings.ok()) << reason;
    EXPECT_EQ(settings.error().message(), "the highlights cannot be reconstructed");
    EXPECT_EQ(settings.error().details().at("argument"),
              DetailValue(std::string("clipping_threshold")));
    EXPECT_EQ(settings.error().details().at("reason"), DetailValue(reason));
}

// Both ends of the range, 0.5 and 1, are accepted. Infinity and NaN have to be refused with the
// same wording as finite values; NaN compares false with both ends, so a check written only as
// "below or above" would let it through.
TEST(HighlightReconstructionSettings, ClipsAndBalance) {
    const RawPrepareData prepare = prepare_of({2.0f, 1.0f, 1.5f}, gains_of(0.5));
    EXPECT_TRUE(highlight_reconstruction_settings(prepare, std::nullopt, 0.5).ok());
    EXPECT_TRUE(highlight_reconstruction_settings(prepare, std::nullopt, 1.0).ok());
    expect_threshold_refused(0.49, "0.49 is not in [0.5, 1]");
    expect_threshold_refused(1.01, "1.01 is not in [0.5, 1]");
    expect_threshold_refused(std::numeric_limits<double>::infinity(), "inf is not in [0.5, 1]");
    expect_threshold_refused(std::numeric_limits<double>::quiet_NaN(), "nan is not in [0.5, 1]");

    // The clips are the threshold times k. The balance divides k by the camera's multipliers: red
    // 2 / 2.2 is about 0.909, green 1 / 1 is 1, and blue 1.5 / 1.3 is about 1.154.
    const HighlightReconstructionSettings s =
        highlight_reconstruction_settings(prepare, std::array{2.2f, 1.0f, 1.3f}, 0.9).value();
    EXPECT_EQ(s.clips, (std::array<float, 3>{1.8f, 0.9f, 1.35f}));
    EXPECT_NEAR(s.balance[0], 0.909f, 1e-3f);
    EXPECT_EQ(s.balance[1], 1.0f);
    EXPECT_NEAR(s.balance[2], 1.154f, 1e-3f);
    // The exposure of 0.5 above keeps this from comparing nothing but defaults.
    EXPECT_EQ(s.site_gains.base_gain, prepare.site_gains.base_gain);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Missing, zero, negative and NaN multipliers are no errors: one unusable colour is enough to
    // set the balance of all three colours back to 1.
    const std::optional<std::array<float, 3>> unusable[] = {
        std::nullopt, std::array{2.2f, 0.0f, 1.3f}, std::array{-2.2f, 1.0f, 1.3f},
        std::array{2.2f, 1.0f, nan}};
    for (const auto& m : unusable) {
        EXPECT_EQ(highlight_reconstruction_settings(prepare, m, 0.9).value().balance,
                  (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    }
}

// The array is indexed by the numeric value of the step, which the tests also use directly: 0 is
// the cells, 1 the spread marks, 4 the chrominance, 7 the local colour and 8 the reconstruction.
// It holds default ids until find_steps has run, which needs `result` set first.
struct Built {
    Graph graph;
    NodeId input;
    std::array<NodeId, k_reconstruction_steps> steps{};
    NodeId result;
};

// The reconstruction's graph over `source`; every step found by its name.
void find_steps(Built& b) {
    // The scan includes the result, since the reconstruction is itself a step. Nodes of other
    // types fail the cast and are passed over; if two nodes had the same step, the later id would
    // win.
    for (std::uint32_t id = 0; id <= b.result.value; ++id) {
        const auto* node = dynamic_cast<const HighlightNode*>(&b.graph.node(NodeId{id}));
        if (node != nullptr) b.steps[static_cast<std::size_t>(node->step())] = NodeId{id};
    }
}

// Sizes round up so that a partial cell, tile or block at the edge still gets an element. Cells
// are 3 photosites wide: 4000 / 3 gives 1334. Tiles are 16 wide: 6000 / 16 is 375. Blocks are 32
// wide: 6000 / 32 = 187.5 gives 188. The colour partials are tiles too, but come in pairs for each
// block, so their width is 2 * 188 = 376 and not 375.
TEST(HighlightReconstructionGraph, SizesOfEveryStep) {
    Built b;
    b.input = described(b.graph, mosaic(6000, 4000));
    b.result =
        add_highlight_reconstruction(b.graph, b.input, settings_of({1.8f, 0.9f, 1.35f})).value();
    find_steps(b);
    const auto size = [&](Step step) {
        return b.graph.descriptor(b.steps[static_cast<std::size_t>(step)]).size;
    };
    EXPECT_EQ(size(Step::cells), (pipeline::ImageSize{2000, 1334}));
    EXPECT_EQ(size(Step::spread), (pipeline::ImageSize{2000, 1334}));
    EXPECT_EQ(size(Step::estimate_sums), (pipeline::ImageSize{375, 250}));
    EXPECT_EQ(size(Step::estimate_counts), (pipeline::ImageSize{375, 250}));
    EXPECT_EQ(size(Step::chrominance), (pipeline::ImageSize{1, 1}));
    EXPECT_EQ(size(Step::colour_partials), (pipeline::ImageSize{376, 250}));
    EXPECT_EQ(size(Step::colour_sums), (pipeline::ImageSize{188, 125}));
    EXPECT_EQ(size(Step::local_colour), (pipeline::ImageSize{188, 125}));
    const ImageDescriptor out = b.graph.descriptor(b.result);
    EXPECT_EQ(out.size, (pipeline::ImageSize{6000, 4000}));
    EXPECT_EQ(out.encoding, PixelEncoding::linear_raw);
    EXPECT_EQ(out.white, 2.0f);
    // The chrominance reads sums reduced to at most 64 x 64.
    const NodeId chroma = b.steps[static_cast<std::size_t>(Step::chrominance)];
    // The size is read from the chrominance node's first input rather than from a step, because
    // the estimate sums themselves are 375 x 250 and have to be reduced on the way.
    const pipeline::ImageSize reduced = b.graph.descriptor(b.graph.inputs(chroma)[0]).size;
    EXPECT_LE(reduced.width, 64u);
    EXPECT_LE(reduced.height, 64u);

    // The small results, each gathered from a larger area, are kept as checkpoints. The full-size
    // reconstruction is not cached by its own node.
    const auto& local = dynamic_cast<const HighlightNode&>(b.graph.node(b.steps[7]));
    EXPECT_EQ(local.cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(b.graph.node(b.steps[6]).cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(b.graph.node(b.steps[8]).cache_policy(), pipeline::CachePolicy::none);
    EXPECT_EQ(b.graph.node(chroma).cache_policy(), pipeline::CachePolicy::checkpoint);
    // The last step carries the operator's plain name, while the others add their own after a dot;
    // errors use the same names. The version is pinned too, so a change to it has to be made here
    // as well.
    EXPECT_EQ(b.graph.node(b.steps[8]).name(), "highlight_reconstruction");
    EXPECT_EQ(b.graph.node(b.steps[0]).name(), "highlight_reconstruction.cells");
    EXPECT_EQ(b.graph.node(b.steps[0]).version(), 4u);

    // A width that is no multiple of 32 gets one more block column.
    Graph narrow;
    // Of the 33 columns one falls into a second block, and the 31 rows fit into one, hence 2 x 1.
    const NodeId odd = described(narrow, mosaic(33, 31));
    const NodeId last =
        add_highlight_reconstruction(narrow, odd, settings_of({1.0f, 1.0f, 1.0f})).value();
    // The reconstruction's inputs are in the order raw image, chrominance, local colour.
    const NodeId local_colour = narrow.inputs(last)[2];
    EXPECT_EQ(narrow.descriptor(local_colour).size, (pipeline::ImageSize{2, 1}));
}

// Most checks call output_descriptor on a node outside a graph, so the descriptors can be wrong in
// one chosen way. The order of the descriptors is the order of the step's inputs.
TEST(HighlightReconstructionGraph, RefusesInputsOfTheWrongKind) {
    const HighlightReconstructionSettings s = settings_of({1.0f, 1.0f, 1.0f});
    const HighlightNode estimates(Step::estimate_sums, s);
    const ImageDescriptor raw = mosaic(30, 20);
    // A 30 x 20 mosaic has 10 x 7 cells, since 20 / 3 rounds up. Marks of 9 x 7 miss a column,
    // while 10 x 7 are accepted and give 2 x 2 tiles.
    const ImageDescriptor wrong_marks[] = {raw, data(9, 7)};
    EXPECT_EQ(estimates.output_descriptor(wrong_marks).error(),
              detail::input_error("highlight_reconstruction.estimate_sums",
                                  "expected the spread marks of the raw image's cells"));
    const ImageDescriptor right_marks[] = {raw, data(10, 7)};
    EXPECT_EQ(estimates.output_descriptor(right_marks).value().size, (pipeline::ImageSize{2, 2}));

    const HighlightNode reconstruction(Step::reconstruction, s);
    // The chrominance is a single element for the whole image, so a size of 2 x 1 cannot be right
    // whatever the mosaic measures.
    const ImageDescriptor big_chroma[] = {raw, data(2, 1), data(1, 1)};
    EXPECT_EQ(reconstruction.output_descriptor(big_chroma).error(),
              detail::input_error("highlight_reconstruction",
                                  "expected the chrominance of the whole image"));
    // The 30 x 20 mosaic lies within one 32 x 32 block, so its local colour has to be 1 x 1.
    const ImageDescriptor wrong_local[] = {raw, data(1, 1), data(2, 1)};
    EXPECT_EQ(reconstruction.output_descriptor(wrong_local).error(),
              detail::input_error("highlight_reconstruction",
                                  "expected the local colour of the raw image's blocks"));
    // The chrominance and the local colour have the right sizes here, which leaves the encoding of
    // the raw data as the cause.
    const ImageDescriptor unprepared[] = {
        palomir::testing::mosaic_descriptor(30, 20, PixelEncoding::raw_sensor), data(1, 1),
        data(1, 1)};
    EXPECT_EQ(reconstruction.output_descriptor(unprepared).error(),
              detail::input_error("highlight_reconstruction",
                                  "expected single-channel linear raw data with a colour filter "
                                  "array of red, green, and blue sites"));
    const HighlightNode sums(Step::colour_sums, s);
    // Partials come in pairs of columns, so a width of 5 belongs to no whole number of blocks.
    const ImageDescriptor odd[] = {data(5, 4)};
    EXPECT_EQ(sums.output_descriptor(odd).error(),
              detail::input_error("highlight_reconstruction.colour_sums",
                                  "expected the colour sums of the blocks' partials"));

    // A graph error is returned unchanged.
    Graph graph;
    // The picture is not a single-channel mosaic, so the first step refuses it; the error must
    // still name that step, not the operator as a whole.
    const NodeId picture = described(graph, palomir::testing::image_descriptor(30, 20));
    const auto refused = add_highlight_reconstruction(graph, picture, s);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              detail::input_error("highlight_reconstruction.cells",
                                  "expected single-channel linear raw data with a "
                                  "colour filter array of red, green, and blue sites"));
}

// Regions are given as x, y, width, height. A region that is too small would let a tile be
// computed from photosites that were not supplied, and one that passes the image's edge has to be
// cut there.
TEST(HighlightReconstructionGraph, InputRegions) {
    const HighlightReconstructionSettings s = settings_of({1.0f, 1.0f, 1.0f});
    const ImageDescriptor raw = mosaic(100, 70);
    const ImageDescriptor cells[] = {data(34, 24)};
    // Each cell reads its own 3 x 3 photosites, so the region is scaled by 3. The last cell at
    // (33, 23) starts at (99, 69) and has just one photosite left inside 100 x 70.
    EXPECT_EQ(HighlightNode(Step::cells, s).input_region(0, {2, 3, 4, 5}, std::span(&raw, 1)),
              (pipeline::PixelRegion{6, 9, 12, 15}));
    EXPECT_EQ(HighlightNode(Step::cells, s).input_region(0, {33, 23, 1, 1}, std::span(&raw, 1)),
              (pipeline::PixelRegion{99, 69, 1, 1}));
    // The marks spread over 3 cells on each side: x from 2 - 3, cut to 0, up to 6 + 3 = 9, and y
    // from 0 up to 8 + 3 = 11.
    EXPECT_EQ(HighlightNode(Step::spread, s).input_region(0, {2, 3, 4, 5}, cells),
              (pipeline::PixelRegion{0, 0, 9, 11}));
    const ImageDescriptor estimates[] = {raw, data(34, 24)};
    // Tiles 1 and 2 cover x from 16 to 47, and the window around each photosite adds one on both
    // sides: 15 to 48, 34 in all.
    EXPECT_EQ(HighlightNode(Step::estimate_sums, s).input_region(0, {1, 1, 2, 1}, estimates),
              (pipeline::PixelRegion{15, 15, 34, 18}));
    // The marks are looked up for the photosites of the tiles themselves, without the extra
    // border: x from 16 to 47 lies in cells 5 to 15, which is 11 cells.
    EXPECT_EQ(HighlightNode(Step::estimate_sums, s).input_region(1, {1, 1, 2, 1}, estimates),
              (pipeline::PixelRegion{5, 5, 11, 6}));
    // Tile (6, 4) begins at (96, 64); with the border of one it reads from (95, 63) to the image's
    // edge at (100, 70).
    EXPECT_EQ(
        HighlightNode(Step::colour_partials, s).input_region(0, {6, 4, 1, 1}, std::span(&raw, 1)),
        (pipeline::PixelRegion{95, 63, 5, 7}));
    const ImageDescriptor blocks[] = {data(20, 20)};
    // The local colour gathers blocks up to 7 away on each side, 15 x 15 around the block at (10,
    // 10).
    EXPECT_EQ(HighlightNode(Step::local_colour, s).input_region(0, {10, 10, 1, 1}, blocks),
              (pipeline::PixelRegion{3, 3, 15, 15}));
    const ImageDescriptor three[] = {raw, data(1, 1), data(4, 3)};
    // Even a single photosite asks for the whole grid of local colours, 4 x 3 blocks here.
    EXPECT_EQ(HighlightNode(Step::reconstruction, s).input_region(2, {5, 5, 1, 1}, three),
              (pipeline::PixelRegion{0, 0, 4, 3}));
    // The raw input needs the 3 x 3 window around the photosite, whose left column falls outside
    // the image at x = 0.
    EXPECT_EQ(HighlightNode(Step::reconstruction, s).input_region(0, {0, 5, 1, 1}, three),
              (pipeline::PixelRegion{0, 4, 2, 3}));
}

// A Bayer or X-Trans scene: a soft colour gradient with bright discs that clip
// in one, two or all three colours.
std::vector<float> highlight_scene(std::uint32_t width, std::uint32_t height,
                                   const io::CfaPattern& cfa) {
    std::vector<float> values;
    // Each disc is given as x, y and radius in fractions of the image, so the scene keeps its
    // shape at the different sizes.
    const float centres[3][3] = {{0.25f, 0.3f, 0.2f}, {0.6f, 0.55f, 0.25f}, {0.8f, 0.3f, 0.3f}};
    const float tint[3][3] = {{1.2f, 1.0f, 0.9f}, {1.0f, 1.0f, 1.0f}, {1.4f, 1.1f, 0.8f}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = palomir::testing::site_colors_at(cfa, x, y);
            // The background ramps from 0.2 to just under 0.4, plus 0.05 per colour index, and so
            // stays well below the clips outside the discs.
            float v = 0.2f + 0.2f * static_cast<float>(x) / static_cast<float>(width) +
                      0.05f * static_cast<float>(c);
            for (std::size_t d = 0; d < 3; ++d) {
                const float dx = static_cast<float>(x) / static_cast<float>(width) - centres[d][0];
                const float dy = static_cast<float>(y) / static_cast<float>(height) - centres[d][1];
                const float r2 = (dx * dx + dy * dy) / (centres[d][2] * centres[d][2]);
                // The tint makes the colours clip at different distances from a centre: in the
                // third disc red gets up to 2.24 and blue 1.28, so red stays clipped farther out.
                // At one radius exp(-3) leaves about a twentieth of the peak.
                v += tint[d][c] * 1.6f * std::exp(-r2 * 3.0f);
            }
            values.push_back(std::min(v, 1.0f));  // the sensor clips at 1
        }
    }
    return values;
}

// Each step is compared on its own, so a failure names the step where it occurs and not just the
// final image. The widths 101, 70 and 67 are multiples of neither 3, 16 nor 32, so cells, tiles
// and blocks are cut at the right edge. The X-Trans case covers a colour pattern larger than 2 x
// 2, and the gain map a gain that is not the same over the whole image.
TEST(HighlightReconstructionGraph, EveryStepMatchesItsReference) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        io::CfaPattern cfa;
        SiteGains gains;
    };
    const Case cases[] = {
        {"bayer", 101, 77, palomir::testing::rggb(), gains_of(0.0)},
        {"bayer with a gain map", 70, 45, palomir::testing::cfa_of(2, 2, "GRBG"),
         gains_of(0.0, {palomir::testing::gain_map(0, 0, 45, 70, 1, 2, 2,
                                                   {0.95f, 1.0f, 1.02f, 0.97f})})},
        {"x-trans", 67, 71, palomir::testing::xtrans(), gains_of(0.0)},
    };
    for (const Case& c : cases) {
        palomir::testing::OperatorRig rig;
        Built b;
        b.input = rig.add_values(b.graph, mosaic(c.width, c.height, c.cfa),
                                 highlight_scene(c.width, c.height, c.cfa));
        b.result =
            add_highlight_reconstruction(
                b.graph, b.input, settings_of({0.95f, 0.95f, 0.95f}, {1.1f, 1.0f, 0.9f}, c.gains))
                .value();
        find_steps(b);
        for (std::size_t s = 0; s < k_reconstruction_steps; ++s) {
            EXPECT_TRUE(palomir::testing::matches_reference(rig, b.graph, b.steps[s]))
                << c.name << ", step " << s;
        }
    }
}

// A dark mosaic far below every clip level with single photosites and small
// patches at chosen fractions of their colour's clip level (times the base
// gain `gain`): clipped ones at the corners, on the edges and on both sides of
// cell, tile and block borders, one just below its clip level, a lone one of
// the colour with the lowest clip level exactly at it, and bright
// unclipped patches at fractions of the lowest clip level just above and just
// below the 0.85 from which the colour partials count a window; a band at 0.3
// gives the estimates photosites to take.
std::vector<float> sparse_highlight_scene(std::uint32_t width, std::uint32_t height,
                                          const io::CfaPattern& cfa, std::array<float, 3> clips,
                                          float gain) {
    // The clip levels apply to values that already carry the base gain, so the scene scales by it
    // too; the fractions then mean the same with and without a gain.
    const auto level = [&](std::uint32_t x, std::uint32_t y) {
        return clips[palomir::testing::site_colors_at(cfa, x, y)] * gain;
    };
    std::vector<float> values(std::size_t{width} * height);
    const float lowest = std::min({clips[0], clips[1], clips[2]}) * gain;
    const auto set = [&](std::uint32_t x, std::uint32_t y, float fraction, bool of_lowest = false) {
        values[std::size_t{y} * width + x] = fraction * (of_lowest ? lowest : level(x, y));
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        // The background of 0.1 lies below the 0.2 of the clip level that an estimate needs, so on
        // its own it adds nothing to the sums. The band in rows 24 to 27 lies above it.
        for (std::uint32_t x = 0; x < width; ++x) set(x, y, y >= 24 && y < 28 ? 0.3f : 0.1f);
    }
    struct Spot {
        std::uint32_t x;
        std::uint32_t y;
        std::uint32_t size;
        float fraction;
        bool of_lowest = false;
    };
    // The 2 x 2 patches straddle borders: the one at x = 15 covers both sides of the tile border
    // at 16, the one at y = 31 both sides of the block border at 32, and the ones at x = 2 the
    // cell border at 3. The patches of size 3 fill a whole window. The last spot sits inside the
    // 0.3 band, so a clipped photosite has usable neighbours close by.
    const Spot spots[] = {
        {0, 0, 1, 1.0f},
        {width - 1, 0, 1, 1.2f},
        {0, height - 1, 1, 1.0f},
        {width - 1, height - 1, 1, 2.0f},
        {width - 1, height / 2, 1, 1.0f},
        {width / 2, height - 1, 1, 1.5f},
        {15, 7, 2, 1.0f},
        {31, 20, 2, 1.0f},
        {40, 15, 2, 1.1f},
        {2, 31, 2, 1.0f},
        {2, 44, 2, 1.0f},
        {47, 30, 3, 0.86f, true},
        {20, 45, 3, 0.849f, true},
        {60, 10, 1, 0.84f, true},
        {62, 40, 3, 0.999f},
        {33, 26, 1, 1.0f},
    };
    for (const Spot& spot : spots) {
        // A patch near the right or bottom edge is cut there, which keeps the write inside the
        // vector.
        for (std::uint32_t y = spot.y; y < std::min(spot.y + spot.size, height); ++y) {
            for (std::uint32_t x = spot.x; x < std::min(spot.x + spot.size, width); ++x) {
                set(x, y, spot.fraction, spot.of_lowest);
            }
        }
    }
    const std::size_t below = std::size_t{50} * width + 10;
    // One float step below the clip level must still count as unclipped; a kernel that rounds the
    // comparison differently would mark it.
    values[below] = std::nextafter(level(10, 50), 0.0f);
    // A lone photosite of the colour with the lowest clip level, exactly at it.
    for (std::uint32_t x = 50; x < 56; ++x) {
        // Exact equality is meant here: both sides are the same clip times the same gain. The six
        // columns span one X-Trans period, and in the Bayer cases row 5 holds blue, the colour
        // with the lowest clip, at one of any two neighbours.
        if (level(x, 5) == lowest) {
            values[std::size_t{5} * width + x] = lowest;
            break;
        }
    }
    return values;
}

// Most of a photo is far from any clip level, and the kernels settle such
// regions without the per-photosite steps; wherever they do, the bits stay
// the per-photosite steps' own, next to clipped photosites at the edges,
// corners and borders, at odd sizes, with and without a base gain.
TEST(HighlightReconstructionGraph, SparseHighlightsMatchTheReferenceAtEdgesAndBorders) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        io::CfaPattern cfa;
        double exposure;
    };
    const Case cases[] = {
        {"bayer", 83, 61, palomir::testing::rggb(), 0.0},
        {"bayer with a base gain", 83, 61, palomir::testing::cfa_of(2, 2, "GRBG"), 0.5},
        {"x-trans with a base gain", 77, 53, palomir::testing::xtrans(), -0.3},
    };
    // Different clips per colour catch a kernel that compares with the level of the wrong colour.
    // Blue has the lowest, 0.8.
    const std::array<float, 3> clips = {0.9f, 0.95f, 0.8f};
    for (const Case& c : cases) {
        palomir::testing::OperatorRig rig;
        Built b;
        const SiteGains gains = gains_of(c.exposure);
        // The gain is read from the lookup instead of being worked out from the exposure, so that
        // spots at fraction 1 land exactly on the clip level.
        const float gain = gain_lookup(gains, {c.width, c.height}).header.base_gain;
        b.input = rig.add_values(b.graph, mosaic(c.width, c.height, c.cfa),
                                 sparse_highlight_scene(c.width, c.height, c.cfa, clips, gain));
        b.result = add_highlight_reconstruction(b.graph, b.input,
                                                settings_of(clips, {1.1f, 1.0f, 0.9f}, gains))
                       .value();
        find_steps(b);
        // The scene marks cells and counts windows, so neither step is all zeros.
        for (const Step step : {Step::cells, Step::colour_partials}) {
            const NodeId node = b.steps[static_cast<std::size_t>(step)];
            const pipeline::CpuImage marks = palomir::testing::reference_render(
                b.graph, node, pipeline::bounds(b.graph.descriptor(node).size));
            EXPECT_TRUE(std::ranges::any_of(marks.values, [](float v) { return v != 0.0f; }))
                << c.name << ", step " << static_cast<int>(step);
        }
        // The steps run in order, so the first one reported as different is the best place to
        // start looking.
        for (std::size_t s = 0; s < k_reconstruction_steps; ++s) {
            EXPECT_TRUE(palomir::testing::matches_reference(rig, b.graph, b.steps[s]))
                << c.name << ", step " << s;
        }
    }
}

// With nothing clipped the output must equal the input bit for bit, so the step may not pass
// unclipped photosites through arithmetic that rounds.
TEST(HighlightReconstructionGraph, WithoutClippedPhotositesNothingChanges) {
    palomir::testing::OperatorRig rig;
    Built b;
    const ImageDescriptor input = mosaic(64, 48);
    std::vector<float> values = palomir::testing::pattern_values(input, 3);
    for (float& v : values) v *= 0.7f;  // below every clip
    b.input = rig.add_values(b.graph, input, values);
    b.result =
        add_highlight_reconstruction(b.graph, b.input, settings_of({0.9f, 0.9f, 0.9f})).value();
    find_steps(b);
    const pipeline::CpuImage out = rig.render(b.graph, b.result, {0, 0, 64, 48}, 16).value();
    EXPECT_EQ(out.values, values);
    // Without marks no photosite is taken, and the chrominance falls back to 0 instead of dividing
    // by a count of 0.
    const pipeline::CpuImage chroma =
        palomir::testing::reference_render(b.graph, b.steps[4], {0, 0, 1, 1});
    EXPECT_EQ(chroma.values, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    // Index 1 is the spread marks, whose grid is 22 x 16 because 64 / 3 rounds up.
    const pipeline::CpuImage cells =
        palomir::testing::reference_render(b.graph, b.steps[1], {0, 0, 22, 16});
    for (const float v : cells.values) ASSERT_EQ(v, 0.0f);
}

// The per-photosite arithmetic, on hand-made windows.
struct Hand {
    // Holds what a HighlightMosaic points to. The mosaic from m() refers to this object's
    // parameters, colours and lookup, so the Hand has to outlive it. The four colours are the RGGB
    // pattern row by row, the same as the pattern the constructor passes on.
    kernels::shared::HighlightParameters p{};
    std::vector<std::uint32_t> colors{0, 1, 1, 2};
    GainLookup lookup;
    kernels::HighlightMosaic m() const { return {&p, colors.data(), lookup.view()}; }

    Hand(std::uint32_t width, std::uint32_t height, std::array<float, 3> clips,
         std::array<float, 3> balance = {1.0f, 1.0f, 1.0f}) {
        // The lookup comes first because the parameters are derived from it.
        lookup = gain_lookup(gains_of(0.0), {width, height});
        p = detail::highlight_parameters(settings_of(clips, balance), {width, height},
                                         palomir::testing::rggb(), lookup, false, {}, {});
    }
};

TEST(HighlightSteps, AWindowClippedInEveryColourBecomesTheBrightestNeutral) {
    const Hand h(4, 4, {1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.5f});
    const std::vector<float> values = {1.0f, 1.2f, 1.0f, 1.0f,  //
                                       1.1f, 1.5f, 1.0f, 1.0f,  //
                                       1.0f, 1.0f, 1.0f, 1.0f,  //
                                       1.0f, 1.0f, 1.0f, 1.0f};
    const auto raw = [&](std::uint32_t x, std::uint32_t y) { return values[4 * y + x]; };
    // With the chrominance and the local colour at 0, neither can contribute, and the result
    // depends on the window alone.
    const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const auto local = [&](std::uint32_t, std::uint32_t) { return zeros; };
    // Around (1, 1) and (1, 0) the red mean 1 over its balance 0.5 is the
    // largest (greens about 1.1, blue 1.5 / 1.5): m = 2.
    EXPECT_EQ(kernels::highlight_reconstruct(h.m(), 1, 1, raw, zeros, 1, 1, local), 2.0f * 1.5f);
    EXPECT_EQ(kernels::highlight_reconstruct(h.m(), 1, 0, raw, zeros, 1, 1, local), 2.0f * 1.0f);
    // Never above four times the clip level, never below the recorded value.
    const Hand low(4, 4, {0.5f, 0.5f, 0.5f}, {0.5f, 1.0f, 1.5f});
    // Uncapped, the result would again be 2 * 1.5 = 3; four times the clip level of 0.5 limits it
    // to 2.
    EXPECT_EQ(kernels::highlight_reconstruct(low.m(), 1, 1, raw, zeros, 1, 1, local), 2.0f);
    EXPECT_EQ(kernels::highlight_reconstruct(h.m(), 0, 0, raw, zeros, 1, 1, local), 1.0f);
}

// The kernel spreads the marks of a span of cells at once; every cell of
// the span gets the bits the cell-by-cell spread gives it, next to the grid's
// edges too and whatever the values (the comparisons run in the same order,
// so even NaNs and signed zeros come out alike).
TEST(HighlightSteps, ASpanOfCellsSpreadsAsEachCellOnItsOwn) {
    constexpr std::uint32_t cols = 11;
    constexpr std::uint32_t rows = 9;
    const float values[] = {0.0f, 1.0f, -0.0f, 0.25f, std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> dense(4 * cols * rows);
    // The term n / 5 shifts the sequence after every five values, so the five special values
    // change places between channels and neighbouring cells.
    for (std::size_t n = 0; n < dense.size(); ++n) dense[n] = values[(n * 7 + n / 5) % 5];
    // Mostly rows of +0, which the span passes over, between rows holding a
    // single value each: at the grid's first and last cell, -0 and NaN.
    std::vector<float> sparse(4 * cols * rows, 0.0f);
    sparse[4 * (1 * cols + 0) + 2] = 1.0f;
    sparse[4 * (3 * cols + cols - 1) + 0] = 0.25f;
    sparse[4 * (5 * cols + 4) + 1] = -0.0f;
    sparse[4 * (8 * cols + 6) + 3] = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>* grid : {&dense, &sparse}) {
        const auto cell = [&](std::uint32_t i, std::uint32_t j) {
            return &(*grid)[4 * (j * cols + i)];
        };
        // Plain equality would take +0 and -0 as the same and two NaNs as different. Comparing the
        // sign bit first makes zeros distinct, and the NaN clause lets two NaNs of the same sign
        // agree.
        const auto same = [](float a, float b) {
            return std::signbit(a) == std::signbit(b) &&
                   (a == b || (std::isnan(a) && std::isnan(b)));
        };
        struct Span {
            std::uint32_t i0;
            std::uint32_t i1;
        };
        // Spans exclude their end. They cover a full row, a single cell at either edge, and two
        // spans inside the row whose neighbours lie outside the span but still count.
        for (const Span span :
             {Span{0, cols}, Span{0, 1}, Span{cols - 1, cols}, Span{2, 6}, Span{4, 9}}) {
            for (std::uint32_t j = 0; j < rows; ++j) {
                // The filler -5 does not occur in the grids, so a cell that the span leaves
                // unwritten is noticed.
                std::vector<float> row(4 * (span.i1 - span.i0), -5.0f);
                kernels::highlight_spread_row(span.i0, span.i1, j, cols, rows, cell, row.data());
                for (std::uint32_t i = span.i0; i < span.i1; ++i) {
                    float expected[4];
                    kernels::highlight_spread(i, j, cols, rows, cell, expected);
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_TRUE(same(row[4 * (i - span.i0) + k], expected[k]))
                            << "cell " << i << ", " << j << " channel " << k << " of the span from "
                            << span.i0 << (grid == &sparse ? " of the sparse grid" : "");
                    }
                }
            }
        }
    }
}

TEST(HighlightSteps, LocalColourWeightGrowsWithItsCount) {
    // A red photosite clipped with red and green clipped around it and blue
    // not: the local ratio of red to blue replaces the chrominance estimate by
    // weight (L_n - 64) / 960.
    const Hand h(4, 4, {1.0f, 1.0f, 1.0f});
    const std::vector<float> values = {1.0f, 1.0f, 1.0f, 1.0f,  //
                                       1.0f, 0.5f, 1.0f, 0.5f,  //
                                       1.0f, 1.0f, 1.0f, 1.0f,  //
                                       1.0f, 0.5f, 1.0f, 0.5f};
    const auto raw = [&](std::uint32_t x, std::uint32_t y) { return values[4 * y + x]; };
    const float chroma[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    const auto at = [&](float n) {
        // The block gives red 3, blue 1 and the count n, so the local ratio of red to blue is 3.
        const float block[4] = {3.0f, 2.0f, 1.0f, n};
        return kernels::highlight_reconstruct(h.m(), 2, 2, raw, chroma, 1, 1,
                                              [&](std::uint32_t, std::uint32_t) { return block; });
    };
    // The window around (2, 2) has four blue neighbours at 0.5, so U is 0.5 and the local estimate
    // for red is 3 * 0.5 = 1.5. The base is the chrominance 0.5 added to the level of the other
    // colours.
    const kernels::shared::HighlightWindow w = kernels::window_at(h.m(), 2, 2, raw);
    const float base = 0.5f + kernels::other_colour_level(w, 0);
    const float U = w.sums[2] / w.counts[2];
    const float ratio = 3.0f * U / 1.0f;
    // The weight is limited to 0 to 1: counts of 64 and 10 give 0, 544 gives 480 / 960 = 0.5, and
    // both 1024 and 5000 give 1. The outer limits are the recorded value 1 and four times the clip
    // level.
    EXPECT_EQ(at(64.0f), std::max(1.0f, std::min(base, 4.0f)));
    EXPECT_EQ(at(10.0f), std::max(1.0f, std::min(base, 4.0f)));
    EXPECT_EQ(at(544.0f), std::max(1.0f, std::min(base + 0.5f * (ratio - base), 4.0f)));
    EXPECT_EQ(at(1024.0f), std::max(1.0f, std::min(base + 1.0f * (ratio - base), 4.0f)));
    EXPECT_EQ(at(5000.0f), at(1024.0f));
}

// A tile of 16 x 16 holds 64 red and 64 blue sites. Both ends of the accepted range are exclusive,
// so values exactly at 0.2 or at 1 drop out, leaving 62 reds.
TEST(HighlightSteps, EstimatesTakeOnlyBrightUnclippedPhotosites) {
    const Hand h(16, 16, {1.0f, 1.0f, 1.0f});
    std::vector<float> values(256, 0.5f);
    values[0] = 0.2f;   // red exactly at 0.2 x clip: left out
    values[2] = 1.0f;   // red exactly at the clip: left out
    values[4] = 0.21f;  // red just above: counted
    const auto raw = [&](std::uint32_t x, std::uint32_t y) { return values[16 * y + x]; };
    // Only red and blue carry a mark, so the unclipped greens, though bright enough, are not
    // counted.
    const float marked[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    const auto marks = [&](std::uint32_t, std::uint32_t) { return marked; };
    // The same kernel gives sums or counts depending on this flag. The parameters are copied and
    // the mosaic is put together by hand because m() would point to the unchanged ones.
    kernels::shared::HighlightParameters counting = h.p;
    counting.counts = 1;
    const kernels::HighlightMosaic m{&counting, h.colors.data(), h.lookup.view()};
    float out[4];
    kernels::highlight_estimates(m, 0, 0, raw, marks, out);
    EXPECT_EQ(out[0], 64.0f - 2.0f);  // 64 reds, two left out
    EXPECT_EQ(out[1], 0.0f);          // greens are not marked
    EXPECT_EQ(out[2], 64.0f);
    EXPECT_EQ(out[3], 0.0f);
}

// Red has exactly 100 photosites, which is not enough, so it gets 0 and not 50 / 100 = 0.5. Green
// with 101 gets its mean of 0.2, and blue with none must not divide by 0.
TEST(HighlightSteps, ChrominanceNeedsMoreThanAHundredPhotosites) {
    const float sums[4] = {50.0f, 20.2f, 7.0f, 0.0f};
    const float counts[4] = {100.0f, 101.0f, 0.0f, 0.0f};
    float out[4];
    kernels::highlight_chrominance(
        1, 1, [&](std::uint32_t, std::uint32_t) { return sums; },
        [&](std::uint32_t, std::uint32_t) { return counts; }, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 20.2f / 101.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST(HighlightSteps, WindowsAtTheCornerAndBelowBlack) {
    const Hand h(4, 4, {1.0f, 2.0f, 1.0f});
    // At the corner the window shrinks to the 2 x 2 photosites inside the image. The nines lie
    // outside it, so one that was read by mistake would change the sums or peaks.
    const std::vector<float> values = {-0.5f, 0.4f, 9.0f, 9.0f,  //
                                       0.6f,  0.3f, 9.0f, 9.0f,  //
                                       9.0f,  9.0f, 9.0f, 9.0f,  //
                                       9.0f,  9.0f, 9.0f, 9.0f};
    const auto raw = [&](std::uint32_t x, std::uint32_t y) { return values[4 * y + x]; };
    const kernels::shared::HighlightWindow w = kernels::window_at(h.m(), 0, 0, raw);
    EXPECT_EQ(w.sums[0], 0.0f);    // a negative value counts as 0 in the sum ...
    EXPECT_EQ(w.counts[0], 1.0f);  // ... but still counts
    // Peaks are relative to the colour's clip level and are not raised to 0: red stays at -0.5 /
    // 1, and green is 0.6 / 2 = 0.3.
    EXPECT_EQ(w.peaks[0], -0.5f);
    EXPECT_EQ(w.sums[1], 0.4f + 0.6f);
    EXPECT_EQ(w.counts[1], 2.0f);
    EXPECT_EQ(w.peaks[1], 0.3f);
    EXPECT_EQ(w.counts[2], 1.0f);
    // At weight 1 the second value must come back exactly. The middle case fixes the form t * b +
    // (1 - t) * a, since a different grouping can round differently.
    EXPECT_EQ(kernels::highlight_lerp(1.0f, 3.0f, 1.0f), 3.0f);
    EXPECT_EQ(kernels::highlight_lerp(-1.0f, 3.0f, 0.25f), 0.25f * 3.0f + 0.75f * -1.0f);
    EXPECT_EQ(kernels::highlight_lerp(2.0f, 4.0f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(kernels::highlight_cbrt(27.0f), 3.0f);
}

// Rebuilt clipped areas of a real photo stay near neutral under the camera's
// white balance, where the clipped data are strongly magenta.
TEST(HighlightReconstructionGraph, RebuildsTheClippedHighlightsOfAPhotoNearNeutral) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    io::RawImage image =
        io::decode_raw(palomir::testing::raw_fixture("canon_eos_d30.crw"), "crw").value();
    const RawPrepareData prepare = raw_prepare_data(image).value();
    // The sensor saturates below the recorded white level (green peaks at
    // 0.94), so the clipping threshold is 0.9. The file records no as-shot
    // multipliers: the balance stays (1, 1, 1), so
    // neutral is the D65 white of the prepared data.
    std::optional<std::array<float, 3>> as_shot;
    // Without recorded multipliers the optional stays empty, and the settings then use a balance
    // of 1 for the three colours.
    if (image.as_shot_multipliers) {
        as_shot = std::array{(*image.as_shot_multipliers)[0], (*image.as_shot_multipliers)[1],
                             (*image.as_shot_multipliers)[2]};
    }
    const HighlightReconstructionSettings settings =
        highlight_reconstruction_settings(prepare, as_shot, 0.9).value();
    // Size and pattern are copied out before the image is moved into the raw source below;
    // afterwards it can no longer be relied on for them.
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    const io::CfaPattern cfa = *image.cfa;
    palomir::testing::OperatorRig rig;
    const auto source = make_raw_source(rig.device(), std::move(image), Hash128{3, 4}).value();
    Graph graph;
    // The chain is decoded data, prepared linear data, rebuilt data. The prepared image is
    // rendered as well, since it is what the reconstruction received.
    const NodeId raw = *graph.add(std::make_shared<RawSourceNode>(source), {});
    const NodeId ready = *graph.add(std::make_shared<RawPrepareNode>(prepare), std::span(&raw, 1));
    const NodeId rebuilt = add_highlight_reconstruction(graph, ready, settings).value();
    const pipeline::PixelRegion all{0, 0, width, height};
    const pipeline::CpuImage before = rig.render(graph, ready, all, 512).value();
    const pipeline::CpuImage after = rig.render(graph, rebuilt, all, 512).value();

    // Over the 2 x 2 quads whose photosites all clipped: green against the
    // mean of red and blue, each under the as-shot balance.
    double sum_before[3] = {0.0, 0.0, 0.0};
    double sum_after[3] = {0.0, 0.0, 0.0};
    std::size_t quads = 0;
    // The condition with + 1 leaves out an odd last row or column, so each quad is complete.
    for (std::uint32_t y = 0; y + 1 < height; y += 2) {
        for (std::uint32_t x = 0; x + 1 < width; x += 2) {
            bool clipped = true;
            double b[3] = {0.0, 0.0, 0.0};
            double a[3] = {0.0, 0.0, 0.0};
            for (std::uint32_t q = 0; q < 4; ++q) {
                const std::uint32_t px = x + q % 2;
                const std::uint32_t py = y + q / 2;
                const auto c = static_cast<std::size_t>(cfa.at(px, py));
                // A quad counts only if its four photosites reached the clip of their own colour;
                // one unclipped photosite rules it out.
                clipped = clipped && before.value(px, py, 0) >= settings.clips[c];
                // A quad has two greens and one each of red and blue, so half weight turns the
                // greens into a mean.
                const double weight = c == 1 ? 0.5 : 1.0;
                b[c] += weight * before.value(px, py, 0) / settings.balance[c];
                a[c] += weight * after.value(px, py, 0) / settings.balance[c];
            }
            if (!clipped) continue;
            ++quads;
            for (std::size_t c = 0; c < 3; ++c) {
                sum_before[c] += b[c];
                sum_after[c] += a[c];
            }
        }
    }
    // Too few clipped quads would make the ratios meaningless, and with none both would be 0 / 0.
    ASSERT_GT(quads, 500u);
    // The ratio is green over the mean of red and blue: equal sums give 1, and less green, which
    // looks magenta, gives less than 1.
    const double ratio_before = 2.0 * sum_before[1] / (sum_before[0] + sum_before[2]);
    const double ratio_after = 2.0 * sum_after[1] / (sum_after[0] + sum_after[2]);
    // Clipped, the quads are magenta (about 0.63); rebuilt, neutral (about 1).
    EXPECT_LT(ratio_before, 0.8);
    EXPECT_GT(ratio_after, 0.9);
    EXPECT_LT(ratio_after, 1.1);
    // Reconstruction may only raise a value or leave it, at clipped and unclipped photosites
    // alike, and must not produce infinity or NaN.
    for (std::size_t i = 0; i < after.values.size(); ++i) {
        ASSERT_GE(after.values[i], before.values[i]) << i;
        ASSERT_TRUE(std::isfinite(after.values[i])) << i;
    }
}

using HighlightDeathTest = ::testing::Test;

// Unlike an input of the wrong kind, which comes back as an error, a clip level of 0 breaks a
// precondition and ends the program. The descriptor itself is valid, so the settings alone are at
// fault.
TEST_F(HighlightDeathTest, InvalidSettingsAreContractFailures) {
    Graph graph;
    const NodeId input = described(graph, mosaic(30, 20));
    EXPECT_DEATH(
        (void)add_highlight_reconstruction(graph, input, settings_of({1.0f, 0.0f, 1.0f})),
        palomir::testing::contract_report("settings_valid(settings)",
                                          "highlight clipping values are finite and positive"));
}

}  // namespace
}  // namespace palomir::operators
