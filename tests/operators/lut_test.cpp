/*
 * Tests the application of lookup tables at two levels: the kernels that look up code values, and
 * the graph node that decodes, mixes and checks its input around them. Node tests build a table,
 * turn it into a resource, pair it with an amount through lut_data and add it with add_lut, then
 * compare rendered pixels with worked values or with the node's reference. Kernel tests fill
 * LutParameters and padded entries by hand and call look_up or look_up_lanes directly. The
 * remaining tests pin down which inputs are refused and what goes into the node's hash.
 */
#include "palomir/operators/lut.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/lut.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {
namespace {

using color::LutEncoding;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// A table whose every entry is `scale` times its own input coordinate:
// the identity at scale 1.
io::Lut3D scaled_table(std::uint32_t dimension, std::uint32_t size, float scale) {
    io::Lut3D t;
    t.dimension = dimension;
    t.size = size;
    // A size of 1 would divide by zero here, so callers pass at least 2.
    const float step = 1.0f / static_cast<float>(size - 1);
    if (dimension == 1) {
        for (std::uint32_t i = 0; i < size; ++i) {
            for (int c = 0; c < 3; ++c) t.values.push_back(scale * step * static_cast<float>(i));
        }
    } else {
        // Red runs fastest and blue slowest, so entry (r, g, b) sits at r + size * (g + size * b).
        // At size 3 and scale 1, entry 5 is r = 2, g = 1, b = 0 and holds (1, 0.5, 0).
        for (std::uint32_t b = 0; b < size; ++b) {
            for (std::uint32_t g = 0; g < size; ++g) {
                for (std::uint32_t r = 0; r < size; ++r) {
                    t.values.insert(t.values.end(), {scale * step * static_cast<float>(r),
                                                     scale * step * static_cast<float>(g),
                                                     scale * step * static_cast<float>(b)});
                }
            }
        }
    }
    t.title = "test";
    return t;
}

// Failures are reported with EXPECT, since googletest's ASSERT macros cannot be used in a function
// that returns a value. On failure the caller gets a null pointer, which lut_data refuses.
std::shared_ptr<const LutResource> resource(palomir::testing::OperatorRig& rig, io::Lut3D table,
                                            LutEncoding input, LutEncoding output) {
    Result<std::shared_ptr<const LutResource>> made =
        make_lut_resource(rig.device(), "look", std::move(table), input, output);
    EXPECT_TRUE(made.ok()) << describe_error(made.error());
    return made.ok() ? *made : nullptr;
}

// Runs the pixels through a LUT node as an image one row high, without a separate rendering to mix
// with. An empty result means a step failed and was reported, so callers check the size before
// they index the values.
std::vector<float> applied(palomir::testing::OperatorRig& rig, const LutData& data,
                           std::vector<float> pixels, PixelEncoding encoding) {
    Graph graph;
    // Taken before the pixels are moved into the source below; four floats make one pixel.
    const auto width = static_cast<std::uint32_t>(pixels.size() / 4);
    const NodeId source = rig.add_values(
        graph, palomir::testing::image_descriptor(width, 1, PixelLayout::four_channel, encoding),
        std::move(pixels));
    const Result<NodeId> node = add_lut(graph, source, std::nullopt, data);
    EXPECT_TRUE(node.ok()) << describe_error(node.error());
    if (!node.ok()) return {};
    Result<pipeline::CpuImage> image = rig.render(graph, *node, {0, 0, width, 1}, 16);
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    return image.ok() ? image->values : std::vector<float>{};
}

// The sRGB curve in double precision, worked out apart from the kernels so that expected values do
// not depend on them. Its pieces meet at 0.0031308, where 12.92 * x is about 0.04045, the
// threshold that srgb_decode uses. Small and negative values take the linear piece, so pow gets no
// negative base.
double srgb_encode(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}
double srgb_decode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// With an identity table only the encoding to ACEScct, the interpolation and the decoding are
// left, and together they must cancel out. Size 2 is one interval across the whole domain, while
// size 5 also has inner entries. The loop covers the fourth channel as well, so alpha has to come
// through too.
TEST(LutNode, IdentityTablesKeepTheColour) {
    palomir::testing::OperatorRig rig;
    const std::vector<float> pixels{0.18f, 0.05f, 0.6f, 0.5f, 0.9f, 0.3f, 0.02f, 1.0f};
    for (const std::uint32_t dimension : {1u, 3u}) {
        for (const std::uint32_t size : {2u, 5u}) {
            const LutData data = *lut_data(resource(rig, scaled_table(dimension, size, 1.0f),
                                                    LutEncoding::acescct, LutEncoding::acescct),
                                           1.0);
            const std::vector<float> values =
                applied(rig, data, pixels, PixelEncoding::scene_linear);
            ASSERT_EQ(values.size(), pixels.size());
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                EXPECT_NEAR(values[i], pixels[i], 2e-4 * std::max(1.0f, pixels[i]))
                    << dimension << " " << size << " " << i;
            }
        }
    }
}

TEST(LutNode, DisplayTablesKeepTheHeadroom) {
    palomir::testing::OperatorRig rig;
    // Halves every sRGB code value; the pixel (2, 1, 0.5) is looked up as
    // (1, 0.5, 0.25) and the result doubled.
    const LutData data = *lut_data(
        resource(rig, scaled_table(3, 9, 0.5f), LutEncoding::srgb, LutEncoding::srgb), 1.0);
    // The largest channel is 2, so the colour is halved to fit the table and doubled afterwards.
    // Alpha must take no part in either step.
    const std::vector<float> pixel{2.0f, 1.0f, 0.5f, 0.75f};
    for (const PixelEncoding encoding :
         {PixelEncoding::display_linear, PixelEncoding::scene_linear}) {
        const std::vector<float> values = applied(rig, data, pixel, encoding);
        ASSERT_EQ(values.size(), 4u);
        // Scene-referred input takes the same headroom step.
        EXPECT_EQ(values[3], 0.75f);
    }
    // A grey has equal channels in linear Rec.2020 and in sRGB primaries, so the expected value
    // needs no matrix. Here 2 is scaled to 1, whose code is 1; the table halves it to 0.5, which
    // decodes to about 0.214, and the headroom brings it to about 0.428.
    const std::vector<float> grey{2.0f, 2.0f, 2.0f, 1.0f};
    const std::vector<float> values = applied(rig, data, grey, PixelEncoding::display_linear);
    const double expected = 2.0 * srgb_decode(0.5 * srgb_encode(1.0));
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(values[c], expected, 2e-4) << c;
}

TEST(LutLookUp, CubesInterpolateInsideTetrahedra) {
    // Only the far corner is 1: inside the cell the value is the smallest
    // fraction, whichever tetrahedron holds the point.
    std::vector<float> entries(8 * 4, 0.0f);
    for (int c = 0; c < 3; ++c) entries[7 * 4 + c] = 1.0f;
    // The domain minimum stays 0 and the inverse range is 1, so a code value is its own coordinate
    // in the cube.
    kernels::shared::LutParameters p{};
    p.dimension = 3;
    p.size = 2;
    for (int c = 0; c < 3; ++c) p.inverse_range[c] = 1.0f;
    // The first point must give 0.2, where trilinear interpolation would give 0.2 * 0.7 * 0.5 =
    // 0.07. The last lies outside the domain: it is clamped to (0, 1, 0.5), whose smallest
    // fraction is 0.
    const float points[][3] = {{0.2f, 0.7f, 0.5f},
                               {0.9f, 0.4f, 0.6f},
                               {0.3f, 0.3f, 0.8f},
                               {1.0f, 1.0f, 1.0f},
                               {-1.0f, 2.0f, 0.5f}};
    const float expected[] = {0.2f, 0.4f, 0.3f, 1.0f, 0.0f};
    for (std::size_t i = 0; i < std::size(points); ++i) {
        float out[3];
        kernels::lut::look_up(p, entries.data(), points[i], out);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], expected[i], 1e-6f) << i;
    }
}

TEST(LutLookUp, ANanCodeValueLooksUpTheFirstEntry) {
    // A NaN must not become a table index: it reads the first entry, in
    // curves and in cubes alike, and leaves the other channels alone.
    std::vector<float> curve = {0.1f, 0.2f, 0.3f, 0.0f, 0.5f, 0.6f,
                                0.7f, 0.0f, 0.9f, 0.8f, 0.6f, 0.0f};
    std::vector<float> cube(8 * 4, 0.0f);
    for (int c = 0; c < 3; ++c) cube[7 * 4 + c] = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row red is NaN and takes 0.1 from entry 0, green at 0.5 hits entry 1 and reads
    // 0.6, and blue at 1 reads 0.6 from entry 2. In the cube a NaN counts as coordinate 0, so the
    // smallest fraction is 0 although the other two are 1.
    const struct {
        std::uint32_t dimension, size;
        const std::vector<float>* entries;
        float u[3];
        float expected[3];
    } cases[] = {
        {1, 3, &curve, {nan, 0.5f, 1.0f}, {0.1f, 0.6f, 0.6f}},
        {1, 3, &curve, {nan, nan, nan}, {0.1f, 0.2f, 0.3f}},
        {3, 2, &cube, {nan, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        {3, 2, &cube, {1.0f, nan, 1.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        kernels::shared::LutParameters p{};
        p.dimension = c.dimension;
        p.size = c.size;
        for (int k = 0; k < 3; ++k) p.inverse_range[k] = 1.0f;
        float out[3];
        kernels::lut::look_up(p, c.entries->data(), c.u, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << c.dimension << " " << k;
    }
}

TEST(LutLookUp, EightLanesGiveTheBitsOfOneAtATime) {
    // The rows look up eight code values at once; every lane must hold the
    // bits look_up gives for its value alone: in each of the six tetrahedra,
    // on their shared faces (equal fractions), at the grid's points and
    // edges, outside the domain and at NaN.
    std::mt19937 random(209);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::uint32_t dimension : {1u, 3u}) {
        for (const std::uint32_t size : {2u, 17u, 33u}) {
            kernels::shared::LutParameters p{};
            p.dimension = dimension;
            p.size = size;
            // Each channel gets its own domain, 0 to 1, -0.05 to 1.05 and -0.1 to 1.1, so using
            // one channel's parameters for another changes the result. Values are drawn from -0.2
            // to 1.2 and thus fall outside all three on both sides.
            for (int c = 0; c < 3; ++c) {
                p.domain_min[c] = -0.05f * static_cast<float>(c);
                p.inverse_range[c] = 1.0f / (1.0f + 0.1f * static_cast<float>(c));
            }
            std::vector<float> entries(4 * kernels::lut_entry_count(dimension, size));
            for (std::size_t i = 0; i < entries.size(); ++i) {
                entries[i] = i % 4 == 3 ? 0.0f : value(random);
            }
            for (int round = 0; round < 400; ++round) {
                kernels::fastmath::Lanes r, g, b;
                for (int lane = 0; lane < kernels::fastmath::k_lanes; ++lane) {
                    float u[3] = {value(random), value(random), value(random)};
                    // Rounds down to a quarter. In the first channel, whose domain is 0 to 1, a
                    // quarter falls on an entry of the larger tables: 0.25 * 16 = 4 at size 17 and
                    // 0.25 * 32 = 8 at size 33.
                    const float grid = std::floor(u[0] * 4.0f) / 4.0f;
                    // Eight lanes and eight remainders put every kind of point into each round,
                    // and adding the round moves each kind on to another lane. Over 400 rounds
                    // each lane meets each kind 50 times. Remainders 5 to 7 keep the three
                    // independent draws.
                    switch ((round + lane) % 8) {
                        case 0:
                            u[1] = u[0];
                            break;
                        case 1:
                            u[2] = u[1];
                            break;
                        case 2:
                            u[2] = u[0];
                            break;
                        case 3:
                            u[0] = u[1] = u[2] = grid;
                            break;
                        case 4:
                            u[lane % 3] = nan;
                            break;
                        default:
                            break;
                    }
                    r[lane] = u[0];
                    g[lane] = u[1];
                    b[lane] = u[2];
                }
                // The lookup writes its results over r, g and b, so the code values are kept for
                // the scalar calls and for the failure message.
                const kernels::fastmath::Lanes ur = r, ug = g, ub = b;
                kernels::lut::look_up_lanes(p, entries.data(), r, g, b);
                for (int lane = 0; lane < kernels::fastmath::k_lanes; ++lane) {
                    const float u[3] = {ur[lane], ug[lane], ub[lane]};
                    float out[3];
                    kernels::lut::look_up(p, entries.data(), u, out);
                    const float got[3] = {r[lane], g[lane], b[lane]};
                    for (int c = 0; c < 3; ++c) {
                        // Bits are compared because == would treat 0 and -0 as equal and would
                        // fail on two identical NaNs.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c]),
                                  std::bit_cast<std::uint32_t>(out[c]))
                            << dimension << " " << size << " " << u[0] << " " << u[1] << " " << u[2]
                            << " channel " << c;
                    }
                }
            }
        }
    }
}

// The codes 0.1 and 0.9 lie beyond the domain on either side. Continuing the curve's slope would
// give (0.1 - 0.25) / 0.5 = -0.3 and (0.9 - 0.25) / 0.5 = 1.3; clamping gives the edge entries 0
// and 1.
TEST(LutNode, ValuesOutsideTheDomainTakeItsEdges) {
    palomir::testing::OperatorRig rig;
    io::Lut3D table = scaled_table(1, 2, 1.0f);
    table.domain_min = {0.25f, 0.25f, 0.25f};
    table.domain_max = {0.75f, 0.75f, 0.75f};
    // Curves from code 0.25 (entry 0) to 0.75 (entry 1) in linear light.
    const LutData data = *lut_data(resource(rig, table, LutEncoding::srgb, LutEncoding::srgb), 1.0);
    // The node takes linear light and encodes it itself, so the intended codes are decoded first.
    const double low = srgb_decode(0.1);
    const double high = srgb_decode(0.9);
    const std::vector<float> values = applied(
        rig, data,
        {static_cast<float>(low), static_cast<float>(low), static_cast<float>(low), 1.0f,
         static_cast<float>(high), static_cast<float>(high), static_cast<float>(high), 1.0f},
        PixelEncoding::display_linear);
    ASSERT_EQ(values.size(), 8u);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(values[c], 0.0f, 1e-6f) << c;
        EXPECT_NEAR(values[4 + c], 1.0f, 2e-4f) << c;
    }
}

// A partly applied rendering table needs something display-referred to mix with, and its
// scene-referred input cannot be that. At amount 1 nothing of the rendering would remain, so
// passing one is refused as well. Only a call whose amount and base agree adds a node.
TEST(AddLut, OnlyAMixedRenderingTableTakesTheRendering) {
    palomir::testing::OperatorRig rig;
    const auto rendering_table =
        resource(rig, scaled_table(3, 3, 1.0f), LutEncoding::acescct, LutEncoding::srgb);
    Graph graph;
    const NodeId scene = rig.add_source(graph, palomir::testing::image_descriptor(8, 8));
    const NodeId rendered =
        rig.add_source(graph, palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    const Error needs =
        invalid_argument("base", "a rendering table mixed with the rendering needs the rendering",
                         "the lookup table cannot be applied");
    const Error refuses =
        invalid_argument("base", "only a rendering table mixed with the rendering takes it",
                         "the lookup table cannot be applied");
    EXPECT_EQ(add_lut(graph, scene, std::nullopt, *lut_data(rendering_table, 0.5)).error(), needs);
    EXPECT_EQ(add_lut(graph, scene, rendered, *lut_data(rendering_table, 1.0)).error(), refuses);
    // Still just the two sources: a refused call must leave the graph as it was.
    EXPECT_EQ(graph.size(), 2u);

    const Result<NodeId> full =
        add_lut(graph, scene, std::nullopt, *lut_data(rendering_table, 1.0));
    ASSERT_TRUE(full.ok()) << describe_error(full.error());
    EXPECT_EQ(graph.descriptor(*full).encoding, PixelEncoding::display_linear);
    const Result<NodeId> mixed = add_lut(graph, scene, rendered, *lut_data(rendering_table, 0.5));
    ASSERT_TRUE(mixed.ok()) << describe_error(mixed.error());
    EXPECT_EQ(graph.node(*mixed).input_count(), 2u);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *mixed));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *full));

    // The hash takes the identifier, the amount and a final byte, in this order and with these
    // widths. The table's values are not part of it, so tables with different contents need
    // different identifiers to hash apart.
    Hasher expected;
    expected.add_string("look").add_double(0.5).add_uint8(1);
    Hasher actual;
    graph.node(*mixed).hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

// The nodes are built directly, and output_descriptor is asked without rendering. Display tables
// are tried with camera_rgb and output only, because they do accept scene_linear, as the headroom
// test shows.
TEST(LutNode, RefusesInputsItsTableWasNotMadeFor) {
    palomir::testing::OperatorRig rig;
    const struct {
        LutEncoding input, output;
        PixelEncoding refused;
        const char* problem;
    } cases[] = {
        {LutEncoding::acescct, LutEncoding::srgb, PixelEncoding::display_linear,
         "a rendering table expects scene-referred linear Rec.2020"},
        {LutEncoding::acescct, LutEncoding::arri_logc3, PixelEncoding::display_linear,
         "a scene table expects scene-referred linear Rec.2020"},
        {LutEncoding::srgb, LutEncoding::srgb, PixelEncoding::camera_rgb,
         "a display table expects display-referred values"},
        {LutEncoding::srgb, LutEncoding::rec709, PixelEncoding::output,
         "a display table expects display-referred values"},
    };
    for (const auto& c : cases) {
        const LutNode node(
            *lut_data(resource(rig, scaled_table(1, 4, 1.0f), c.input, c.output), 1.0), false);
        const ImageDescriptor input =
            palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel, c.refused);
        EXPECT_EQ(node.output_descriptor({&input, 1}).error(),
                  detail::input_error("lut", c.problem));
        // The encoding is wrong for these tables too, yet the error names the channels: the layout
        // is checked before the encoding.
        const ImageDescriptor one = palomir::testing::image_descriptor(
            4, 4, PixelLayout::single_channel, PixelEncoding::data);
        EXPECT_EQ(node.output_descriptor({&one, 1}).error(),
                  detail::input_error("lut", "expected four channels"));
    }
}

TEST(LutNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    io::Lut3D cube = scaled_table(3, 7, 1.0f);
    // Multiplying by 37 modulo 11 scatters the values: 0, 0.4, 0.8, 0.1, 0.5 and so on.
    // Neighbouring entries differ by large steps, so reading a wrong entry or weight changes the
    // result visibly, which a smooth table could hide.
    for (std::size_t i = 0; i < cube.values.size(); ++i)
        cube.values[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    const LutData data =
        *lut_data(resource(rig, cube, LutEncoding::acescct, LutEncoding::acescct), 0.7);
    Graph graph;
    // A width of 67 is eight groups of eight lanes and three pixels over, so a full row does not
    // divide evenly into lanes.
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 6);
    const NodeId node = *add_lut(graph, source, std::nullopt, data);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
}

// A rendering kept in the node cache arrives in regions of its own cells, so
// its texture starts elsewhere than the image's: the mix reads each input at
// its own origin.
TEST(LutNode, MixesWithARenderingHeldFromElsewhere) {
    palomir::testing::OperatorRig rig;
    // The amount lies between 0 and 1 so that both inputs count, and the scale of 0.8 keeps the
    // table from being the identity.
    const LutData data = *lut_data(
        resource(rig, scaled_table(3, 5, 0.8f), LutEncoding::acescct, LutEncoding::srgb), 0.4);
    Graph graph;
    const NodeId scene = rig.add_source(graph, palomir::testing::image_descriptor(61, 37), 3);
    const NodeId rendered =
        rig.add_source(graph,
                       palomir::testing::image_descriptor(61, 37, PixelLayout::four_channel,
                                                          PixelEncoding::display_linear),
                       4, pipeline::CachePolicy::checkpoint);
    const NodeId mixed = *add_lut(graph, scene, rendered, data);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, mixed));
}

using LutDeathTest = ::testing::Test;

// googletest runs suites whose names end in DeathTest before the others, hence the alias. The
// report quotes the node's condition as text, so rewording the condition means changing this
// string.
TEST_F(LutDeathTest, TheDataWereChecked) {
    const std::string report = palomir::testing::contract_report(
        "data_.lut != nullptr && data_.amount > 0.0 && data_.amount <= 1.0",
        "the data were checked");
    // Building LutData by hand goes around lut_data, which would refuse both cases. The amount is
    // valid here and the table is valid below, so each call breaks one part of the condition.
    EXPECT_DEATH(LutNode(LutData{nullptr, 1.0}, false), report);
    palomir::testing::OperatorRig rig;
    const auto table =
        resource(rig, scaled_table(1, 2, 1.0f), LutEncoding::srgb, LutEncoding::srgb);
    EXPECT_DEATH(LutNode(LutData{table, 0.0}, false), report);
}

}  // namespace
}  // namespace palomir::operators
