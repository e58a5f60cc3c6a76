/*
 * Builds whole denoise graphs over synthetic noisy pictures and checks their structure, their bits
 * and their effect. make_picture turns a level function, a noise line and a gains grid into a
 * clean and a noisy picture; the noisy one enters the graph as a checkpoint node, add_denoise
 * appends its steps, and find_node picks a step by name to render or compare. Most comparisons are
 * bit for bit, against a reference render or against a graph built with another BandLevels value.
 * The last tests measure instead: the fitted noise line against the one put in, and the
 * signal-to-noise ratio against the clean picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/segment_plan.hpp"
#include "same_bits.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// Camera RGB to linear Rec.2020 of a made-up camera; rows add up to 1, so a
// neutral camera colour stays neutral.
const color::Matrix3 k_graph_camera{{1.6, -0.4, -0.2, -0.2, 1.4, -0.2, 0.0, -0.5, 1.5}};

// Gaussian numbers from a fixed seed: splitmix64 and the Box-Muller transform.
class Gaussian {
  public:
    // The same seed gives the same sequence, so a test's picture is the same on each run and any
    // tolerance below is met or missed repeatably.
    explicit Gaussian(std::uint64_t seed) : state_(seed) {}

    // Each pair of uniform numbers yields two Gaussian ones, the cosine and the sine part. The
    // second is kept and returned by the next call, which then leaves the generator's state alone.
    double next() {
        if (spare_) {
            const double v = *spare_;
            spare_.reset();
            return v;
        }
        // The shift keeps 53 bits, as many as a double holds exactly. The added half keeps u1
        // above zero, where the logarithm would be infinite: the smallest u1 is 2^-54, which
        // limits r to about 8.65.
        const double u1 = (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = static_cast<double>(bits() >> 11) * 0x1.0p-53;
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(2.0 * M_PI * u2);
        return r * std::cos(2.0 * M_PI * u2);
    }

  private:
    // Advances the state by a fixed odd step, then mixes a copy of it. Unsigned arithmetic wraps
    // modulo 2^64, which the method relies on.
    std::uint64_t bits() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
    // Empty before the first call and after every second one.
    std::optional<double> spare_;
};

// Noise of variance alpha x level + beta per camera channel, the way a
// sensor's shot and read noise add up (after dividing by the gain).
struct NoiseLine {
    // Both arrays are indexed by camera channel: red, green, blue.
    std::array<double, 3> alpha;
    std::array<double, 3> beta;
};

// Both pictures have the same size and layout, row by row with alpha 1, and differ only by the
// noise, so clean can serve as the truth for noisy.
struct GraphPicture {
    ImageSize size;
    std::vector<float> clean;  // linear Rec.2020, four floats per pixel
    std::vector<float> noisy;
};

// `level(x, y, c)` is the clean gain-normalized camera value of channel c;
// the camera value is that times the gains grid's gain, then noise, then the
// camera matrix.
GraphPicture make_picture(ImageSize size,
                          const std::function<double(std::uint32_t, std::uint32_t, int)>& level,
                          const NoiseLine& noise, const CameraGains& gains, std::uint64_t seed) {
    // Numbers are drawn by row, then column, then channel. Changing the order of the loops would
    // give another picture for the same seed.
    Gaussian gaussian(seed);
    GraphPicture p{size, {}, {}};
    p.clean.resize(std::size_t{4} * size.width * size.height);
    p.noisy.resize(p.clean.size());
    // Only points into the caller's gains, which have to stay alive while the picture is made.
    const kernels::DenoiseGains grid{gains.gains.data(), gains.width, gains.height};
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            float g[3];
            kernels::camera_gain(grid, size.width, size.height, x, y, g);
            color::Vector3 clean{};
            color::Vector3 noisy{};
            for (int c = 0; c < 3; ++c) {
                const double n = level(x, y, c);
                // Variance is clamped at zero so that a negative level cannot put a NaN in the
                // picture through the square root.
                const double sigma = std::sqrt(std::max(noise.alpha[c] * n + noise.beta[c], 0.0));
                clean.values[c] = g[c] * n;
                // The gain multiplies the noise along with the level, so the noise line holds only
                // after dividing by the gain; a camera value's own variance is the gain squared
                // times that.
                noisy.values[c] = g[c] * (n + sigma * gaussian.next());
            }
            // The matrix mixes the channels after the noise is added, so noise that was
            // independent per camera channel is correlated in the working colours. That is why the
            // operator has to go back to camera values to measure it.
            const color::Vector3 a = k_graph_camera * clean;
            const color::Vector3 b = k_graph_camera * noisy;
            const std::size_t i = (std::size_t{y} * size.width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                p.clean[i + c] = static_cast<float>(a.values[c]);
                p.noisy[i + c] = static_cast<float>(b.values[c]);
            }
            p.clean[i + 3] = p.noisy[i + 3] = 1.0f;
        }
    }
    return p;
}

// Each 2 x 2 square of a picture averaged: the picture a plan shows when it
// has the full-resolution one beside it.
std::vector<float> halved(const std::vector<float>& values, ImageSize size) {
    // Integer halves: an odd last row or column would be left out. Output pixel (1, 0) is the mean
    // of columns 2 and 3 of rows 0 and 1.
    const ImageSize half{size.width / 2, size.height / 2};
    std::vector<float> out(std::size_t{4} * half.width * half.height);
    for (std::uint32_t y = 0; y < half.height; ++y) {
        for (std::uint32_t x = 0; x < half.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (std::uint32_t dy = 0; dy < 2; ++dy) {
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        sum +=
                            values[((2 * y + dy) * std::size_t{size.width} + 2 * x + dx) * 4 + c];
                    }
                }
                out[(std::size_t{y} * half.width + x) * 4 + c] = sum / 4.0f;
            }
        }
    }
    return out;
}

// At a level of 0.1 the green variance is 1.5e-4 x 0.1 + 6e-6 = 2.1e-5, a standard deviation of
// about 0.0046.
const NoiseLine k_noise{{2e-4, 1.5e-4, 3e-4}, {1e-5, 6e-6, 1.5e-5}};

// A gently shaded grey-blue picture with a bright textured square (so some
// tiles are not flat) and a dark stripe.
double scene(std::uint32_t x, std::uint32_t y, int c) {
    const double tint[3] = {0.9, 1.0, 1.2};
    double v = 0.08 + 0.04 * x / 160.0 + 0.02 * y / 128.0;
    if (x >= 60 && x < 100 && y >= 40 && y < 80)
        v = 0.3 + 0.15 * std::sin(x * 0.7) * std::cos(y * 0.5);
    if (y >= 100 && y < 108) v = 0.02;
    return v * tint[c];
}

CameraGains gain_grid() {
    // Two by two points of three gains, row by row. The gains differ between points and between
    // channels, so swapped axes or channels would change the result.
    return {2, 2, {1.0f, 1.0f, 1.0f, 1.2f, 1.1f, 1.0f, 1.0f, 1.3f, 1.2f, 1.5f, 1.4f, 1.2f}};
}

// Unwraps the result at once, so it is only for settings and gains that denoise_data accepts. Zero
// strengths pass here and are refused later, by add_denoise.
DenoiseData data_of(DenoiseSettings settings, CameraGains gains = CameraGains{}) {
    return denoise_data(settings, k_graph_camera, std::move(gains)).value();
}

// Searches in the order the nodes were added and returns the first match. A name that occurs more
// than once, such as denoise.wavelet_level, therefore gives its earliest node.
std::optional<NodeId> find_node(const Graph& graph, std::string_view name) {
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        if (graph.node(NodeId{i}).name() == name) return NodeId{i};
    }
    return std::nullopt;
}

class DenoiseGraph : public ::testing::Test {
  protected:
    palomir::testing::OperatorRig rig;

    // Adds the picture under the checkpoint policy, the kind of node at which the segment plans
    // below are told to stop.
    NodeId add_picture(Graph& graph, ImageSize size, std::vector<float> values) {
        return rig.add_values(graph, palomir::testing::image_descriptor(size.width, size.height),
                              std::move(values), pipeline::CachePolicy::checkpoint);
    }

    // Renders the node over its own full bounds, whatever size it has, so the same helper serves
    // pictures and small tables of measurements.
    pipeline::CpuImage render(const Graph& graph, NodeId node, std::uint32_t tile = 64) {
        Result<pipeline::CpuImage> image =
            rig.render(graph, node, pipeline::bounds(graph.descriptor(node).size), tile);
        EXPECT_TRUE(image.ok());
        return std::move(image).value();
    }
};

TEST_F(DenoiseGraph, RefusesPicturesThatAreNotFourChannelLinearRec2020) {
    Graph graph;
    const NodeId good = rig.add_source(graph, palomir::testing::image_descriptor(32, 32));
    const NodeId one = rig.add_source(
        graph, palomir::testing::image_descriptor(32, 32, PixelLayout::single_channel,
                                                  PixelEncoding::scene_linear));
    const NodeId display =
        rig.add_source(graph, palomir::testing::image_descriptor(32, 32, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    const DenoiseData data = data_of({0.5, 0.5, 0.5, 0.5});
    const std::size_t before = graph.size();
    struct Case {
        NodeId input;
        std::optional<NodeId> full;
        const char* argument;
    };
    // The third case has a good input, which lets the check reach the full-resolution picture. In
    // the last both are wrong, and the input is the one named.
    for (const Case& c : {Case{one, std::nullopt, "input"}, Case{display, good, "input"},
                          Case{good, display, "full_resolution"}, Case{one, one, "input"}}) {
        const Result<NodeId> added = add_denoise(graph, c.input, c.full, data);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error().message(), "denoise reads four-channel linear Rec.2020");
        EXPECT_EQ(added.error().details().at("argument"), DetailValue(std::string(c.argument)));
        EXPECT_EQ(added.error().details().at("reason"),
                  DetailValue(std::string("expected four-channel linear Rec.2020")));
        // A refusal leaves the graph as it was: the check comes before any node is added.
        EXPECT_EQ(graph.size(), before);
    }
}

TEST_F(DenoiseGraph, BuildsTheSeventeenStepsInOrder) {
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(200, 150));
    const NodeId last =
        add_denoise(graph, input, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5})).value();
    std::vector<std::string> names;
    // Nodes get consecutive ids as they are added, so everything after the source was added by
    // add_denoise.
    for (std::uint32_t i = input.value + 1; i < graph.size(); ++i) {
        names.emplace_back(graph.node(NodeId{i}).name());
    }
    // The seventeen distinct denoise steps take 23 nodes: the wavelet step occurs five times, and
    // the two passes of the Gaussian blur stand between the camera levels and the stabilising
    // step.
    const std::vector<std::string> expected = {
        "denoise.camera_statistics",
        "denoise.camera_histograms",
        "denoise.camera_buckets",
        "denoise.camera_parts",
        "denoise.camera_noise",
        "denoise.flat_partials",
        "denoise.flat_blocks",
        "denoise.camera_levels",
        "filters.gaussian_horizontal",
        "filters.gaussian_vertical",
        "denoise.stabilized",
        "denoise.wavelet_level",
        "denoise.wavelet_level",
        "denoise.wavelet_level",
        "denoise.wavelet_level",
        "denoise.wavelet_level",
        "denoise.band_statistics",
        "denoise.band_histograms",
        "denoise.band_buckets",
        "denoise.band_parts",
        "denoise.band_noise",
        "denoise.shrunk",
        "denoise",
    };
    EXPECT_EQ(names, expected);  // one super-tile: nothing to sum
    // The returned id is that of the last node, and the result keeps the size and encoding of the
    // input.
    EXPECT_EQ(last.value, graph.size() - 1);
    EXPECT_EQ(graph.descriptor(last).size, graph.descriptor(input).size);
    EXPECT_EQ(graph.descriptor(last).encoding, PixelEncoding::scene_linear);
    const NodeId levels = *find_node(graph, "denoise.camera_levels");
    // The picture is reduced by the scale of 4 and rounded up: 200 / 4 = 50 and 150 / 4 = 37.5, so
    // 38.
    EXPECT_EQ(graph.descriptor(levels).size, (ImageSize{50, 38}));
    // Relies on the blur's two passes following the levels directly. The cast to a reference
    // throws if another kind of node stands there.
    const auto& blur =
        dynamic_cast<const detail::GaussianNode&>(graph.node(NodeId{levels.value + 2}));
    // The kernel reaches three sigma to each side.
    EXPECT_EQ(blur.radius(), 12u);  // sigma 4
    // Blocks are 16 pixels wide and a cut block counts: 200 x 150 has 13 x 10 of them. Each takes
    // two pixels side by side, hence 26 x 10.
    EXPECT_EQ(graph.descriptor(*find_node(graph, "denoise.camera_statistics")).size,
              (ImageSize{26, 10}));
    EXPECT_EQ(graph.descriptor(*find_node(graph, "denoise.camera_histograms")).size,
              (ImageSize{24, 91}));
    EXPECT_EQ(graph.descriptor(*find_node(graph, "denoise.camera_noise")).size, (ImageSize{3, 1}));
    EXPECT_EQ(graph.descriptor(*find_node(graph, "denoise.band_parts")).size, (ImageSize{8, 12}));

    // 800 x 600 has 4 x 3 super-tiles: each histogram and parts image is
    // summed once, down to one area per colour.
    Graph large;
    const NodeId picture = rig.add_source(large, palomir::testing::image_descriptor(800, 600));
    (void)add_denoise(large, picture, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5})).value();
    // Sizes are collected in graph order, so the camera's two sums come before the bands' two. The
    // last, 8 x 12, is the size that denoise.band_parts has above with a single super-tile.
    std::vector<ImageSize> sums;
    for (std::uint32_t i = 0; i < large.size(); ++i) {
        if (large.node(NodeId{i}).name() == "analysis.partial_sum")
            sums.push_back(large.descriptor(NodeId{i}).size);
    }
    EXPECT_EQ(sums, (std::vector<ImageSize>{{24, 91}, {24, 60}, {8, 36}, {8, 12}}));
    // Before the sum, each super-tile has an area of its own: 4 x 24 = 96 across and 3 x 91 = 273
    // down.
    EXPECT_EQ(large.descriptor(*find_node(large, "denoise.camera_histograms")).size,
              (ImageSize{96, 273}));
}

// The same chain is added three times to one graph: twice with equal settings, then with
// luminance_detail at 0.25. Equal hashes mean equal work, so the measurements must not depend on a
// setting that only the shrinkage uses.
TEST_F(DenoiseGraph, OnlyTheStepsAfterAChangedSettingChangeTheirKeys) {
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(64, 48));
    const std::size_t first = graph.size();
    (void)add_denoise(graph, input, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5})).value();
    const std::size_t second = graph.size();
    (void)add_denoise(graph, input, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5})).value();
    const std::size_t third = graph.size();
    (void)add_denoise(graph, input, std::nullopt, data_of({0.5, 0.25, 0.5, 0.5})).value();
    // Equal lengths are what makes the offset i stand for the same step in each chain; without
    // them the loop would compare unrelated nodes.
    ASSERT_EQ(second - first, third - second);
    for (std::size_t i = 0; i < second - first; ++i) {
        const NodeId a{static_cast<std::uint32_t>(first + i)};
        const NodeId b{static_cast<std::uint32_t>(second + i)};
        const NodeId c{static_cast<std::uint32_t>(third + i)};
        EXPECT_EQ(graph.hash(a), graph.hash(b)) << graph.node(a).name();
        const std::string_view name = graph.node(a).name();
        const bool changes = name == "denoise.shrunk" || name == "denoise";
        // Checks both directions: the last two steps must change, and every earlier one must not.
        EXPECT_EQ(graph.hash(a) != graph.hash(c), changes) << name;
    }
}

// Has a rig of its own because it is a plain test outside the fixture. The zeros are valid
// settings, so denoise_data returns data and it is add_denoise that ends the process, even with
// detail settings of 0.5.
TEST(DenoiseGraphDeathTest, RefusesSettingsThatChangeNothing) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(32, 32));
    const DenoiseData data = data_of({0.0, 0.5, 0.0, 0.5});
    EXPECT_DEATH(
        (void)add_denoise(graph, input, std::nullopt, data),
        palomir::testing::contract_report("!is_identity(data.settings)",
                                          "denoise is added only when it changes the image"));
}

TEST_F(DenoiseGraph, StepsMatchTheirReferenceOverTheRegionTable) {
    const ImageSize size{160, 128};
    // The grid that scales the picture is also given to the operator, so dividing by it brings
    // back the levels to which the noise line applies.
    const GraphPicture picture = make_picture(size, scene, k_noise, gain_grid(), 11);
    Graph graph;
    const NodeId input = add_picture(graph, size, picture.noisy);
    const NodeId last =
        add_denoise(graph, input, std::nullopt, data_of({0.8, 0.3, 0.9, 0.2}, gain_grid())).value();
    // The measurements the shrinkage depends on were made.
    const pipeline::CpuImage camera = render(graph, *find_node(graph, "denoise.camera_noise"));
    // Each channel has one pixel of four floats: slope, intercept, and a third that is 1 when the
    // line was measured. Without this check the comparisons below could agree on a result that
    // never used a measurement.
    for (std::uint32_t c = 0; c < 3; ++c) EXPECT_EQ(camera.values[4 * c + 2], 1.0f) << c;
    const pipeline::CpuImage bands = render(graph, *find_node(graph, "denoise.band_noise"));
    // Value 10 is the third float of the third pixel, 4 x 2 + 2.
    EXPECT_EQ(bands.values[10], 1.0f);
    // The steps are compared one by one before the final picture, so a difference is reported at
    // the step where it arises and not only at the end.
    for (const char* name :
         {"denoise.camera_statistics", "denoise.camera_buckets", "denoise.flat_blocks",
          "denoise.band_statistics", "denoise.band_noise", "denoise.camera_levels"}) {
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *find_node(graph, name)))
            << name;
    }
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last,
                                                    std::array<std::uint32_t, 2>{16, 64}));
}

TEST_F(DenoiseGraph, TheLastLevelAndTheCameraLevelsBeginPassesAndMatchTheReferenceOnOddTiles) {
    const ImageSize size{160, 128};
    const GraphPicture picture = make_picture(size, scene, k_noise, gain_grid(), 5);
    Graph graph;
    const NodeId input = add_picture(graph, size, picture.noisy);
    const NodeId last =
        add_denoise(graph, input, std::nullopt, data_of({0.7, 0.4, 0.6, 0.5}, gain_grid())).value();
    std::vector<NodeId> levels;
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        if (graph.node(NodeId{i}).name() == "denoise.wavelet_level") levels.push_back(NodeId{i});
    }
    ASSERT_EQ(levels.size(), 5u);
    // A tile at the picture's bottom right corner: the levels before the
    // last are read around their pixels and stay in memory; the last is
    // read by the shrinkage alone, at its own pixels, and lives in band memory.
    const pipeline::SegmentPlan plan = pipeline::plan_segment(
        graph, last, {96, 80, 64, 48}, pipeline::CheckpointHandling::stop, {});
    std::vector<NodeId> in_chains;
    for (const pipeline::PixelChain& chain : pipeline::plan_pixel_chains(graph, plan)) {
        for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
            // The body runs only if the last level is found in a chain. Should it be in none,
            // these checks would be skipped, and the loop over the levels further down is what
            // fails.
            if (chain.nodes[i] == levels.back()) {
                EXPECT_EQ(i, 0u) << "the last level begins its chain";
                EXPECT_TRUE(chain.transient[i]);
                // The fatal check guards the index into the second node below.
                ASSERT_GE(chain.nodes.size(), 3u);
                EXPECT_EQ(graph.node(chain.nodes[1]).name(), "denoise.shrunk");
                EXPECT_EQ(chain.nodes.back(), last);
            }
            in_chains.push_back(chain.nodes[i]);
        }
    }
    // The four earlier levels must be in no chain at all, and the last must be in one.
    for (const NodeId level : levels) {
        const bool chained = std::ranges::find(in_chains, level) != in_chains.end();
        EXPECT_EQ(chained, level == levels.back()) << "level node " << level.value;
    }
    // The camera levels begin the pass of the blur's horizontal rows, in the
    // blur's cells, and never reach memory either.
    const NodeId camera_levels = *find_node(graph, "denoise.camera_levels");
    const NodeId blurred = *find_node(graph, "filters.gaussian_vertical");
    // Planned over the blurred image's full bounds, since the blur has a size of its own, a
    // quarter of the picture's.
    const pipeline::SegmentPlan cell =
        pipeline::plan_segment(graph, blurred, pipeline::bounds(graph.descriptor(blurred).size),
                               pipeline::CheckpointHandling::stop, {});
    const std::vector<pipeline::PixelChain> blur_chains = pipeline::plan_pixel_chains(graph, cell);
    ASSERT_EQ(blur_chains.size(), 1u);
    EXPECT_EQ(blur_chains.front().nodes,
              (std::vector<NodeId>{camera_levels, NodeId{camera_levels.value + 1}}));
    // The flags run parallel to the nodes: the levels are passed on inside the chain, while the
    // horizontal blur ends it and is stored for the vertical pass.
    EXPECT_EQ(blur_chains.front().transient, (std::vector<bool>{true, false}));
    // Passes and node by node give the same bits, and both the reference's,
    // for tiles that cut the levels' reach at odd rows and columns.
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last,
                                                    std::array<std::uint32_t, 2>{23, 37}));
}

// The levels' packed rows are written and read by every thread count and
// tile size alike: the denoised picture is the reference's, with the band
// statistics measured on the levels themselves and on the flat blocks.
TEST_F(DenoiseGraph, EveryThreadCountAndTileGivesTheReferencePicture) {
    // Both sides are odd, so the last row and column have no partner and tiles of any of the sizes
    // below are cut at the picture's edge.
    const ImageSize size{161, 83};
    const GraphPicture picture = make_picture(size, scene, k_noise, gain_grid(), 8);
    for (const BandLevels band_levels : {BandLevels::level_steps, BandLevels::flat_blocks}) {
        // Takes the rig as a parameter because each threaded device needs the picture added
        // through its own rig, while the settings and the noisy values stay the same.
        const auto build = [&](palomir::testing::OperatorRig& on, Graph& graph) {
            const NodeId input =
                on.add_values(graph, palomir::testing::image_descriptor(size.width, size.height),
                              picture.noisy, pipeline::CachePolicy::checkpoint);
            return add_denoise(graph, input, std::nullopt,
                               data_of({0.7, 0.4, 0.6, 0.5}, gain_grid()), band_levels)
                .value();
        };
        Graph reference;
        const NodeId reference_last = build(rig, reference);
        // Rendered once for each kind of band levels and then compared with every combination of
        // threads and tile size.
        const pipeline::CpuImage expected =
            palomir::testing::reference_render(reference, reference_last, pipeline::bounds(size));
        for (const unsigned threads : {1u, 2u, 3u, 7u}) {
            palomir::testing::OperatorRig threaded(palomir::testing::threaded_device(threads));
            Graph graph;
            const NodeId last = build(threaded, graph);
            // A tile of 256 covers the whole picture at once. Tiles of 61 and 23 begin at odd
            // columns and rows, where a level's reach is cut differently from one tile to the
            // next.
            for (const std::uint32_t tile : {256u, 61u, 23u}) {
                EXPECT_TRUE(palomir::testing::same_image(
                    threaded.render(graph, last, pipeline::bounds(size), tile).value(), expected))
                    << threads << " threads, tile " << tile << ", band levels "
                    << static_cast<int>(band_levels);
            }
        }
    }
}

TEST_F(DenoiseGraph, WithAFullResolutionPictureMatchesTheReference) {
    const ImageSize full{160, 128};
    // Noise is added at full resolution and then averaged down with the picture, as happens to a
    // reduced view. The reduced picture alone would show less noise than the sensor's.
    const GraphPicture picture = make_picture(full, scene, k_noise, CameraGains{}, 12);
    const ImageSize size{80, 64};
    Graph graph;
    const NodeId full_node = add_picture(graph, full, picture.noisy);
    const NodeId input = add_picture(graph, size, halved(picture.noisy, full));
    const NodeId last = add_denoise(graph, input, full_node, data_of({0.6, 0.5, 0.6, 0.5})).value();
    const auto& flat =
        dynamic_cast<const DenoiseNode&>(graph.node(*find_node(graph, "denoise.flat_partials")));
    EXPECT_EQ(flat.setup().cells, 1u);
    EXPECT_EQ(flat.setup().full_size, full);
    // The statistics are taken from the full picture: 160 / 16 = 10 blocks across at two pixels
    // each, and 128 / 16 = 8 down. The 80 x 64 input would give half of each.
    EXPECT_EQ(graph.descriptor(*find_node(graph, "denoise.camera_statistics")).size,
              (ImageSize{20, 8}));
    for (const char* name :
         {"denoise.flat_partials", "denoise.flat_blocks", "denoise.band_noise"}) {
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *find_node(graph, name)))
            << name;
    }
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last,
                                                    std::array<std::uint32_t, 2>{16, 64}));
}

TEST_F(DenoiseGraph, ManyFullResolutionBlocksPerTileAreReducedInCells) {
    // A picture reduced 16 times: a tile spans up to 19 full-resolution blocks
    // (16 plus the margin), so each tile gets 2 x 2 cells.
    const ImageSize full{512, 384};
    const GraphPicture picture = make_picture(
        full, [](std::uint32_t, std::uint32_t, int c) { return 0.1 + 0.02 * c; }, k_noise,
        CameraGains{}, 13);
    std::vector<float> small = picture.noisy;
    ImageSize size = full;
    // Four halvings take 512 x 384 to 32 x 24. The values are halved before the size is, because
    // halved needs the size of the picture it reads.
    for (int i = 0; i < 4; ++i) {
        small = halved(small, size);
        size = {size.width / 2, size.height / 2};
    }
    Graph graph;
    const NodeId full_node = add_picture(graph, full, picture.noisy);
    const NodeId input = add_picture(graph, size, small);
    (void)add_denoise(graph, input, full_node, data_of({0.5, 0.5, 0.5, 0.5})).value();
    const NodeId partials = *find_node(graph, "denoise.flat_partials");
    EXPECT_EQ(dynamic_cast<const DenoiseNode&>(graph.node(partials)).setup().cells, 2u);
    // Tiles of 16 pixels cover the 32 x 24 picture in 2 x 2, the lower ones cut. With 2 x 2 cells
    // in each, that makes 4 x 4.
    EXPECT_EQ(graph.descriptor(partials).size, (ImageSize{4, 4}));
    const NodeId blocks = *find_node(graph, "denoise.flat_blocks");
    EXPECT_EQ(dynamic_cast<const DenoiseNode&>(graph.node(blocks)).setup().cells, 2u);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, partials));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, blocks));
    // Pure noise everywhere: every tile is flat.
    const pipeline::CpuImage flat = render(graph, blocks);
    for (std::size_t i = 0; i < flat.values.size(); i += 4)
        EXPECT_EQ(flat.values[i], 1.0f) << i / 4;
}

// Textured squares of 48 pixels on every fourth diagonal of a gentle
// shading: rows of blocks with and without flat blocks, runs of flat blocks
// cut by strips and by the picture's edges.
double patches(std::uint32_t x, std::uint32_t y, int c) {
    const double tint[3] = {1.0, 0.9, 1.1};
    double v = 0.1 + 0.05 * x / 300.0 + 0.03 * y / 280.0;
    // Integer division makes cells of 48 x 40 pixels, and a cell is textured when its column and
    // row add up to a multiple of 4: pixel (50, 130) is in cell (1, 3) and is textured. Forty rows
    // are two and a half blocks, so some blocks are only partly covered by texture.
    if ((x / 48 + y / 40) % 4 == 0) v = 0.25 + 0.12 * std::sin(x * 0.9) * std::cos(y * 0.6);
    return v * tint[c];
}

// Texture everywhere but in bands two blocks wide that move a block across
// every three rows of blocks: the flat blocks of a run of rows lie in
// columns that change from row to row and cover a part of a strip.
double moving_bands(std::uint32_t x, std::uint32_t y, int c) {
    const double tint[3] = {1.0, 0.9, 1.1};
    double v = 0.1 + 0.05 * x / 300.0 + 0.03 * y / 280.0;
    // Counted in blocks of 16, rows 0 to 47 are smooth in columns 0, 1, 11 and 12. In the next 48
    // rows the sum is one higher, so the smooth columns move one to the left: 0, 10 and 11.
    if ((x / 16 + y / 48) % 11 >= 2) v = 0.25 + 0.12 * std::sin(x * 0.9) * std::cos(y * 0.6);
    return v * tint[c];
}

// Compares the shorter ways of getting the band statistics with BandLevels::level_steps, which
// reads the five wavelet levels. They may leave out blocks that are not flat, but must give the
// same bits for flat ones and for everything computed afterwards.
TEST_F(DenoiseGraph, BandStatisticsOfFlatBlocksAreThoseOfTheLevelSteps) {
    // The paths that compute the flat blocks' statistics in the step, with
    // the inputs of their band statistics node.
    struct Path {
        BandLevels levels;
        std::size_t inputs;
    };
    const Path paths[] = {
        {BandLevels::flat_blocks, 4},      // the stabilised rows, too
        {BandLevels::stabilized_step, 2},  // from the stabilising step's image
    };
    struct Case {
        ImageSize size;
        double (*level)(std::uint32_t, std::uint32_t, int);
        bool with_full_resolution;  // measured on a picture twice as large
        std::uint32_t tile;
    };
    // The cases vary the shape of the flat areas, the cut at the edges and the tile. A picture of
    // 150 x 110 ends in blocks 6 pixels wide and 14 tall, and tiles of 512 take the 300 x 280
    // picture in one piece.
    const Case cases[] = {
        {{160, 128}, scene, false, 64},
        {{150, 110}, scene, false, 32},    // blocks cut by both edges
        {{300, 280}, patches, false, 64},  // many strips, more than one down
        {{300, 280}, patches, false, 512},
        {{300, 280}, moving_bands, false, 64},
        {{80, 64}, scene, true, 16},
    };
    for (const Path& path : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "path " << static_cast<int>(path.levels) << ", " << c.size.width
                         << " x " << c.size.height << ", tiles of " << c.tile);
            const ImageSize full =
                c.with_full_resolution ? ImageSize{2 * c.size.width, 2 * c.size.height} : c.size;
            const GraphPicture picture = make_picture(full, c.level, k_noise, gain_grid(), 41);
            const DenoiseData data = data_of({0.7, 0.4, 0.8, 0.3}, gain_grid());
            // Both graphs are built from the same noisy values and settings, so the kind of band
            // levels is the only difference between them. The full-resolution id stays empty
            // unless the case asks for one.
            const auto build = [&](Graph& graph, BandLevels levels) {
                std::optional<NodeId> full_node;
                NodeId input{};
                if (c.with_full_resolution) {
                    full_node = add_picture(graph, full, picture.noisy);
                    input = add_picture(graph, c.size, halved(picture.noisy, full));
                } else {
                    input = add_picture(graph, c.size, picture.noisy);
                }
                return add_denoise(graph, input, full_node, data, levels).value();
            };
            Graph graph;
            Graph reference;
            const NodeId last = build(graph, path.levels);
            const NodeId reference_last = build(reference, BandLevels::level_steps);
            const NodeId stats = *find_node(graph, "denoise.band_statistics");
            const NodeId reference_stats = *find_node(reference, "denoise.band_statistics");
            // The input counts prove that the intended path was built. Without them, a graph that
            // fell back to the level steps would match trivially.
            EXPECT_EQ(graph.node(stats).input_count(), path.inputs);
            EXPECT_EQ(reference.node(reference_stats).input_count(), 5u);

            const pipeline::CpuImage a = render(graph, stats, c.tile);
            const pipeline::CpuImage b = render(reference, reference_stats, c.tile);
            ASSERT_EQ(a.values.size(), b.values.size());
            std::size_t flat = 0;
            std::size_t other = 0;
            // Each block has eight floats: six statistics, then its flatness and its number of
            // pixels. The last two must agree for all blocks, because they decide how the other
            // six are compared.
            for (std::size_t block = 0; block < a.values.size() / 8; ++block) {
                const float* x = &a.values[8 * block];
                const float* y = &b.values[8 * block];
                EXPECT_EQ(x[6], y[6]) << "flatness of block " << block;
                EXPECT_EQ(x[7], y[7]) << "pixels of block " << block;
                if (y[6] > 0.0f) {
                    ++flat;
                    // Compared as bits and not within a tolerance, since the noise computed from
                    // these values has to be identical too.
                    EXPECT_TRUE(palomir::testing::same_bits(std::span(x, 8), std::span(y, 8)))
                        << "flat block " << block;
                } else {
                    // For a block that is not flat the shorter paths write zeros, whatever the
                    // level steps hold there. The images of the band noise below show that the
                    // difference has no effect.
                    ++other;
                    for (int k = 0; k < 6; ++k)
                        EXPECT_EQ(x[k], 0.0f) << "block " << block << " value " << k;
                }
            }
            // Both kinds of block have to occur, or one branch of the loop would have tested
            // nothing.
            EXPECT_GT(flat, 0u);
            EXPECT_GT(other, 0u);

            // The band noise and the denoised picture are the same bits.
            EXPECT_TRUE(palomir::testing::same_image(
                render(graph, *find_node(graph, "denoise.band_noise"), c.tile),
                render(reference, *find_node(reference, "denoise.band_noise"), c.tile)));
            EXPECT_TRUE(palomir::testing::same_image(render(graph, last, c.tile),
                                                     render(reference, reference_last, c.tile)));
        }
    }
}

// Here each kind is held against its own reference over many regions, while the test above holds
// the kinds against each other on whole images.
TEST_F(DenoiseGraph, BothBandStatisticsMatchTheirReferenceOverTheRegionTable) {
    const ImageSize size{300, 280};
    const GraphPicture picture = make_picture(size, patches, k_noise, gain_grid(), 43);
    for (const BandLevels levels :
         {BandLevels::flat_blocks, BandLevels::stabilized_step, BandLevels::level_steps}) {
        Graph graph;
        const NodeId input = add_picture(graph, size, picture.noisy);
        (void)add_denoise(graph, input, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5}, gain_grid()),
                          levels)
            .value();
        EXPECT_TRUE(palomir::testing::matches_reference(
            rig, graph, *find_node(graph, "denoise.band_statistics")))
            << static_cast<int>(levels);
    }
}

// The picture has 24 rows of 32 blocks. Darkest green, at 2^-8, has a slope term of 1.5e-4 x
// 0.0039 = 5.9e-7, far below the intercept of 6e-6; at the brightest, about 0.29, the slope term
// is 4.3e-5 and dominates. Both ends are needed to tell slope and intercept apart.
TEST_F(DenoiseGraph, MeasuresTheNoiseLineOfEachCameraChannel) {
    // Flat blocks at 24 levels from 2^-8 to about 2^-1.8, each row of blocks
    // at one level, behind a gains grid and a camera matrix.
    const ImageSize size{512, 384};
    const double tint[3] = {0.8, 1.0, 1.3};
    const auto level = [&](std::uint32_t, std::uint32_t y, int c) {
        // One step per 16 rows, the height of a block, so no block straddles two levels and each
        // stays flat.
        const std::uint32_t band = y / 16;
        return std::exp2(-8.0 + 0.27 * band) * tint[c];
    };
    const GraphPicture picture = make_picture(size, level, k_noise, gain_grid(), 21);
    Graph graph;
    const NodeId input = add_picture(graph, size, picture.noisy);
    (void)add_denoise(graph, input, std::nullopt, data_of({0.5, 0.5, 0.5, 0.5}, gain_grid()))
        .value();
    const pipeline::CpuImage noise = render(graph, *find_node(graph, "denoise.camera_noise"));
    for (int c = 0; c < 3; ++c) {
        const float slope = noise.values[4 * c];
        const float intercept = noise.values[4 * c + 1];
        EXPECT_EQ(noise.values[4 * c + 2], 1.0f);
        // The bucket estimates are quantiles of block variances of 253
        // degrees of freedom, and the fit costs a bucket below the line nine
        // times one above it, so the line runs a little low: within 15 %.
        EXPECT_NEAR(slope, k_noise.alpha[c], 0.15 * k_noise.alpha[c]) << c;
        EXPECT_NEAR(intercept, k_noise.beta[c], 0.15 * k_noise.beta[c]) << c;
        // The fit leans low, so the slope may not exceed the true one: green has to land between
        // 1.275e-4 and 1.5e-4.
        EXPECT_LE(slope, k_noise.alpha[c]) << c;
    }
}

// Peak signal-to-noise ratio of the colour channels against `clean`, peak 1.
double psnr(const std::vector<float>& values, const std::vector<float>& clean) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // Alpha is 1 in both pictures, and counting its zero error would raise the ratio.
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(values[i]) - clean[i];
        sum += d * d;
        ++count;
    }
    return 10.0 * std::log10(1.0 / (sum / static_cast<double>(count)));
}

TEST_F(DenoiseGraph, RaisesTheSignalToNoiseRatioAtEveryStrength) {
    const ImageSize size{256, 192};
    const GraphPicture picture = make_picture(
        size,
        [](std::uint32_t x, std::uint32_t y, int c) {
            // Stretches the 160 x 128 scene over 256 x 192. The product comes before the integer
            // division, so column 255 maps to 159 and row 191 to 127, and the whole scene is
            // shown.
            return scene(x * 160 / 256, y * 128 / 192, c);
        },
        k_noise, gain_grid(), 31);
    const double noisy = psnr(picture.noisy, picture.clean);
    double previous = noisy;
    // Strengths have to rise, because each result is compared with the one before and the first
    // with the noisy picture itself.
    for (const double strength : {0.25, 0.5, 1.0}) {
        Graph graph;
        const NodeId input = add_picture(graph, size, picture.noisy);
        const NodeId last = add_denoise(graph, input, std::nullopt,
                                        data_of({strength, 0.5, strength, 0.5}, gain_grid()))
                                .value();
        const double denoised = psnr(render(graph, last).values, picture.clean);
        EXPECT_GT(denoised, previous) << strength;
        previous = denoised;
    }
    // Three decibels mean that full strength at least about halves the mean squared error.
    EXPECT_GT(previous, noisy + 3.0);
}

}  // namespace
}  // namespace palomir::operators
