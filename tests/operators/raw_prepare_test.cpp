/*
 * Checks how RawPrepareNode turns sensor values into white-balanced linear ones: each photosite
 * loses its black level, is divided by the distance from black to white, and is scaled by the
 * coefficient of its filter colour and by its site gain. Helpers assemble RawPrepareData from
 * levels, coefficients and gains, and `prepared` joins it to a source of values in a graph, which
 * the tests render through an OperatorRig and compare with worked numbers or the reference. The
 * remaining tests cover the descriptor, refused inputs, the hash, data taken from a decoded RAW
 * image, and the constructor's contracts.
 */
#include "palomir/operators/raw_prepare.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "raw_fixture.hpp"
#include "raw_mosaics.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// Goes through site_gains_of rather than filling SiteGains by hand, because the node's constructor
// accepts only gains in the form that function returns. An exposure of 0 leaves values unchanged
// and 1 doubles them.
SiteGains gains_of(double exposure, std::vector<io::GainMap> maps = {}) {
    io::RawImage image;
    image.baseline_exposure = exposure;
    image.gain_maps = std::move(maps);
    return site_gains_of(image).value();
}

// `k` holds the coefficients in the order red, green, blue.
RawPrepareData prepare_data(io::BlackLevels black, float white, std::array<float, 3> k,
                            SiteGains gains = gains_of(0.0)) {
    return RawPrepareData{std::move(black), white, k, std::move(gains)};
}

// Black 511 and white 16383 leave a range of 15872, so a raw value of 8447 lies exactly halfway:
// 7936 / 15872 = 0.5.
RawPrepareData worked_example(SiteGains gains = gains_of(0.0)) {
    return prepare_data(io::BlackLevels(1, 1, 1, {511.0f}), 16383.0f, {2.0f, 1.0f, 1.5f},
                        std::move(gains));
}

// The descriptor's white stays at 16383 even where the node's own data uses another white level,
// as two cases of MatchesItsReference do.
ImageDescriptor sensor(std::uint32_t width, std::uint32_t height,
                       io::CfaPattern cfa = palomir::testing::rggb()) {
    return palomir::testing::mosaic_descriptor(width, height, PixelEncoding::raw_sensor, cfa,
                                               16383.0f);
}

// Raw values from 0 to 16383 that vary with the position.
std::vector<float> sensor_values(std::uint32_t width, std::uint32_t height) {
    std::vector<float> values;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The x * y term makes the step between neighbours 977 + 31 * y before the wrap, so it
            // changes from row to row. Photosite (1, 1) gets 977 + 613 + 31 = 1621, and (0, 0)
            // gets 0, which is below the black levels used here.
            values.push_back(static_cast<float>((x * 977u + y * 613u + x * y * 31u) % 16384u));
        }
    }
    return values;
}

// A node id has meaning only within its graph, so the two travel together.
struct Prepared {
    Graph graph;
    NodeId node;
};

// The source has to be added first, since its id is the input of the node. The data is checked
// when RawPrepareNode is constructed, so invalid levels, coefficients or gains end the process
// here.
Prepared prepared(palomir::testing::OperatorRig& rig, const ImageDescriptor& input,
                  std::vector<float> values, RawPrepareData data) {
    Prepared p;
    const NodeId source = rig.add_values(p.graph, input, std::move(values));
    p.node = *p.graph.add(std::make_shared<RawPrepareNode>(std::move(data)), std::span(&source, 1));
    return p;
}

TEST(RawPrepareNode, WorkedNumbersOfTheLevelsAndCoefficients) {
    palomir::testing::OperatorRig rig;
    // RGGB: red at (0, 0), green at (1, 0), blue at (1, 1); one value below black.
    Prepared p = prepared(rig, sensor(2, 2), {16383.0f, 511.0f, 100.0f, 8447.0f}, worked_example());
    const ImageDescriptor out = p.graph.descriptor(p.node);
    EXPECT_EQ(out.encoding, PixelEncoding::linear_raw);
    EXPECT_EQ(out.layout, PixelLayout::single_channel);
    // The peak is the largest coefficient, red's 2, times a largest gain of 1.
    EXPECT_EQ(out.white, 2.0f);
    EXPECT_EQ(out.cfa, palomir::testing::rggb());
    const pipeline::CpuImage rendered = rig.render(p.graph, p.node, {0, 0, 2, 2}, 7).value();
    EXPECT_EQ(rendered.values[0], 2.0f);
    EXPECT_EQ(rendered.values[1], 0.0f);
    // Index 2 is (0, 1), a green site with coefficient 1: -411 / 15872, about -0.026.
    EXPECT_EQ(rendered.values[2], 1.0f * ((100.0f - 511.0f) / (16383.0f - 511.0f)));
    EXPECT_LT(rendered.values[2], 0.0f);  // below the black level: kept negative
    // Halfway between black and white, times blue's 1.5.
    EXPECT_EQ(rendered.values[3], 0.75f);
    EXPECT_TRUE(palomir::testing::same_image(
        rendered, palomir::testing::reference_render(p.graph, p.node, {0, 0, 2, 2})));
}

TEST(RawPrepareNode, BlackPatternIsAnchoredAtTheImageOrigin) {
    palomir::testing::OperatorRig rig;
    constexpr std::uint32_t width = 120;
    constexpr std::uint32_t height = 90;
    // One raw value everywhere, with unit coefficients and gains, leaves the black level as the
    // only thing that can vary between pixels.
    const std::vector<float> values(std::size_t{width} * height, 1514.0f);
    Prepared p = prepared(rig, sensor(width, height), values,
                          prepare_data(io::BlackLevels(2, 2, 1, {512.0f, 514.0f, 513.0f, 515.0f}),
                                       16383.0f, {1.0f, 1.0f, 1.0f}));
    // A region at odd coordinates far from the origin: its first pixel is an
    // odd column of an even row.
    const pipeline::PixelRegion region{101, 64, 5, 3};
    const pipeline::CpuImage rendered = rig.render(p.graph, p.node, region, 16).value();
    // Indexed by the parity of full-image coordinates. Pixel (101, 64) is row 0, column 1 of the
    // pattern and subtracts 514, giving 1000 / 15869; counting from the corner of the region would
    // wrongly subtract 512.
    const float expected[2][2] = {
        {(1514.0f - 512.0f) / (16383.0f - 512.0f), (1514.0f - 514.0f) / (16383.0f - 514.0f)},
        {(1514.0f - 513.0f) / (16383.0f - 513.0f), (1514.0f - 515.0f) / (16383.0f - 515.0f)}};
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
            EXPECT_EQ(rendered.value(x, y, 0), expected[y % 2][x % 2]) << x << ", " << y;
        }
    }
}

TEST(RawPrepareNode, GainsScaleTheOutputAndThePeak) {
    palomir::testing::OperatorRig rig;
    // Every photosite sits at the white level and normalises to 1, so each output is simply
    // coefficient times gain.
    const std::vector<float> values(16 * 8, 16383.0f);
    Prepared doubled = prepared(rig, sensor(16, 8), values, worked_example(gains_of(1.0)));
    EXPECT_EQ(doubled.graph.descriptor(doubled.node).white, 4.0f);
    const pipeline::CpuImage out =
        rig.render(doubled.graph, doubled.node, {0, 0, 16, 8}, 7).value();
    EXPECT_EQ(out.value(0, 0, 0), 4.0f);
    EXPECT_EQ(out.value(1, 0, 0), 2.0f);
    EXPECT_EQ(out.value(1, 1, 0), 3.0f);

    // A map of 1.5 over every second row from row 1 and every column.
    io::GainMap map = palomir::testing::gain_map(1, 0, 8, 16, 1, 1, 1, {1.5f});
    // Only the row pitch changes; the column pitch stays 1, so rows 1, 3, 5 and 7 are covered in
    // full.
    map.row_pitch = 2;
    Prepared mapped = prepared(rig, sensor(16, 8), values, worked_example(gains_of(0.0, {map})));
    // The peak multiplies the largest coefficient by the largest gain without asking whether they
    // meet at a photosite. Here they don't: red sites lie on even rows and the map covers odd
    // ones, so the brightest output is blue's 2.25, below the stated 3.
    EXPECT_EQ(mapped.graph.descriptor(mapped.node).white, 3.0f);
    const pipeline::CpuImage m = rig.render(mapped.graph, mapped.node, {0, 0, 16, 8}, 7).value();
    EXPECT_EQ(m.value(0, 2, 0), 2.0f);         // red, row skipped
    EXPECT_EQ(m.value(0, 3, 0), 1.5f);         // green, covered
    EXPECT_EQ(m.value(3, 5, 0), 1.5f * 1.5f);  // blue, covered
    EXPECT_EQ(m.value(3, 4, 0), 1.0f);         // green, row skipped
}

TEST(RawPrepareNode, MatchesItsReference) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        io::CfaPattern cfa;
        RawPrepareData data;
    };
    // Starting at row 3, column 2 with a pitch of 2, this map covers odd rows and even columns,
    // which are the red sites of the GBRG case below. The 3 x 4 grid needs exactly twelve gains.
    io::GainMap smooth = palomir::testing::gain_map(
        3, 2, 70, 51, 2, 3, 4,
        {1.0f, 1.1f, 1.2f, 1.3f, 0.9f, 1.05f, 1.15f, 1.25f, 1.4f, 1.0f, 0.95f, 1.1f});
    smooth.origin_h = 0.1;
    // Covers even rows and odd columns, the blue sites of GBRG. The two maps never share a
    // photosite, and green sites get the exposure gain alone.
    io::GainMap second =
        palomir::testing::gain_map(4, 3, 60, 40, 2, 2, 2, {0.8f, 1.2f, 1.1f, 0.9f});
    // The sizes are mostly odd, so rows end partway through a filter pattern. The last case sets a
    // black pattern of three levels against a filter pattern of six, with an exposure that
    // darkens.
    const Case cases[] = {
        {"bayer, one level", 41, 27, palomir::testing::rggb(), worked_example()},
        {"bayer, level pattern and gain maps", 53, 71, palomir::testing::cfa_of(2, 2, "GBRG"),
         prepare_data(io::BlackLevels(2, 2, 1, {512.0f, 514.0f, 513.0f, 515.0f}), 15000.0f,
                      {2.1f, 1.0f, 1.7f}, gains_of(0.35, {smooth, second}))},
        {"x-trans, 3 x 1 levels", 38, 29, palomir::testing::xtrans(),
         prepare_data(io::BlackLevels(3, 1, 1, {1020.0f, 1024.0f, 1022.0f}), 16000.0f,
                      {1.8f, 1.0f, 1.4f}, gains_of(-0.5))},
    };
    for (const Case& c : cases) {
        palomir::testing::OperatorRig rig;
        Prepared p = prepared(rig, sensor(c.width, c.height, c.cfa),
                              sensor_values(c.width, c.height), c.data);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, p.graph, p.node)) << c.name;
    }
}

TEST(RawPrepareNode, DescribesHashesAndRefuses) {
    const RawPrepareNode node(worked_example());
    EXPECT_EQ(node.name(), "raw_prepare");
    EXPECT_EQ(node.version(), 3u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor input = sensor(30, 20);
    // Each output pixel depends on the input pixel at the same place, so the region asked of the
    // input is the region rendered, without a margin.
    EXPECT_EQ(node.input_region(0, {5, 6, 7, 8}, {&input, 1}), (pipeline::PixelRegion{5, 6, 7, 8}));

    ImageDescriptor no_cfa = sensor(8, 8);
    no_cfa.cfa.reset();
    // In order: values that are already linear, four channels, no filter array, and a cyan site,
    // for which the three coefficients have no entry. One message serves them all.
    const ImageDescriptor refused[] = {
        palomir::testing::mosaic_descriptor(8, 8, PixelEncoding::linear_raw),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::raw_sensor),
        no_cfa,
        sensor(8, 8, palomir::testing::cfa_of(2, 2, "CGGB")),
    };
    for (const ImageDescriptor& bad : refused) {
        EXPECT_EQ(node.output_descriptor({&bad, 1}).error(),
                  detail::input_error("raw_prepare",
                                      "expected single-channel raw sensor data with a colour "
                                      "filter array of red, green, and blue sites"));
    }

    Hasher expected;
    // Field order and integer widths are part of the hash, so this sequence has to change together
    // with the node's own. The site gains come last, through the same helper.
    expected.add_uint8(1).add_uint8(1).add_uint64(1).add_float(511.0f).add_float(16383.0f);
    expected.add_float(2.0f).add_float(1.0f).add_float(1.5f);
    hash_site_gains(expected, gains_of(0.0));
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
    Hasher other;
    // Only the exposure differs from the first node, so an equal hash would mean that the gains
    // were left out.
    RawPrepareNode(worked_example(gains_of(0.25))).hash(other);
    EXPECT_NE(other.finish(), expected.finish());
}

TEST(RawPrepareData, ComesFromTheImagesLevelsCalibrationAndGains) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    const std::vector<std::byte> bytes = palomir::testing::raw_fixture("canon_eos_d30.crw");
    ASSERT_FALSE(bytes.empty());
    io::RawImage image = io::decode_raw(bytes, "crw").value();
    ASSERT_TRUE(image.is_mosaic());
    const RawPrepareData data = raw_prepare_data(image).value();
    EXPECT_EQ(data.black_levels, image.black_levels.reduced());
    EXPECT_EQ(data.white_level, image.white_level);
    // Green is the reference of the white balance; red and blue are relative to it.
    EXPECT_EQ(data.coefficients[1], 1.0f);
    EXPECT_TRUE(coefficients_valid(data.coefficients));
    EXPECT_EQ(data.site_gains.base_gain, site_gains_of(image).value().base_gain);
    // Constructing the node is the check: data that broke one of its contracts would abort the
    // test program.
    RawPrepareNode node(data);  // passes its own checks

    // White equal to the highest black would make white - black zero and the division meaningless,
    // so equality is refused too.
    image.white_level = data.black_levels.maximum();
    const Result<RawPrepareData> flat = raw_prepare_data(image);
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.error().message(), "the white level is not above every black level");
    // An infinite white is above every black level but still has to be refused, because levels
    // must be finite.
    image.white_level = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(raw_prepare_data(image).ok());

    // The white level is still infinite here, so getting the message about components shows that
    // they are checked before the levels.
    image.components = 3;
    const Result<RawPrepareData> linear = raw_prepare_data(image);
    ASSERT_FALSE(linear.ok());
    EXPECT_EQ(linear.error().message(), "raw_prepare needs one component per pixel");
    EXPECT_EQ(linear.error().details().at("reason"),
              DetailValue(std::string("3 components per pixel")));
}

using RawPrepareDeathTest = ::testing::Test;

// Each statement breaks one of the constructor's three contracts and leaves the other two intact,
// so the reported condition identifies the check that fired.
TEST_F(RawPrepareDeathTest, DataBreakingTheInvariantsAreContractFailures) {
    EXPECT_DEATH(RawPrepareNode(
                     prepare_data(io::BlackLevels(1, 1, 1, {600.0f}), 600.0f, {1.0f, 1.0f, 1.0f})),
                 palomir::testing::contract_report(
                     "levels_valid(data_.black_levels, data_.white_level)",
                     "raw_prepare has single-component black levels below a finite white level"));
    EXPECT_DEATH(
        RawPrepareNode(prepare_data(io::BlackLevels(1, 1, 1, {0.0f}), 1.0f, {1.0f, 0.0f, 1.0f})),
        palomir::testing::contract_report("coefficients_valid(data_.coefficients)",
                                          "white balance coefficients are finite and positive"));
    // With exposure 0 and no maps the largest gain is 1. Setting 2 by hand leaves the field in
    // disagreement with the rest of the gains.
    SiteGains stale = gains_of(0.0);
    stale.largest_gain = 2.0f;
    EXPECT_DEATH(
        RawPrepareNode(worked_example(stale)),
        palomir::testing::contract_report("site_gains_valid(data_.site_gains)",
                                          "the site gains are as site_gains_of returns them"));
}

}  // namespace
}  // namespace palomir::operators
