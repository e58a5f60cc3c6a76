/*
 * Checks tone and colour curves from their control points to finished pixels. Points are first
 * validated, then turned into tables of positions, values and slopes, and the tables are evaluated
 * on a logarithmic axis where 16 stops span 0 to 1. The node tests pack such tables into
 * parameters and run single pixels through the CPU row function, or whole images through a graph
 * that is compared with the CPU twin. The last tests cover the hash and the contracts that reject
 * unchecked curves.
 */
#include "palomir/operators/curves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;

// Middle grey sits at 0.625 on the curve axis: a value v maps to (log2(v / k_grey) + 10) / 16, and
// v = k_grey gives 10 / 16.
constexpr float k_grey = 0.1845f;

// Nothing is validated here, so the tests can also build curves that must be refused.
Curve curve(std::vector<CurvePoint> points,
            CurveInterpolation interpolation = CurveInterpolation::monotone_spline) {
    return Curve{std::move(points), interpolation};
}

// Spreads the points evenly along the diagonal: a count of 3 gives 0, 0.5 and 1. A count of 1
// would divide by zero and uses 0.5 instead. With 21 points the spacing is still 0.05, so their
// number is the only thing wrong with them.
std::vector<CurvePoint> points(std::size_t count) {
    std::vector<CurvePoint> result;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = count == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(count - 1);
        result.push_back({x, x});
    }
    return result;
}

// Both results are dereferenced unchecked, so the settings must be valid and the input must be one
// that the node accepts.
NodeId add_curves(Graph& graph, NodeId input, const CurvesSettings& settings) {
    const NodeId inputs[] = {input};
    return *graph.add(std::make_shared<CurvesNode>(*curves_data(settings)), inputs);
}

// One pixel through the node's CPU twin.
std::array<float, 4> apply(const CurvesSettings& settings, std::array<float, 4> pixel) {
    // The default geometry is enough here, because the row function is handed its pixel and a
    // count of 1 directly.
    const CurvesNode node(*curves_data(settings));
    const kernels::PreparedCurves curves = kernels::prepare_curves(node.parameters({}));
    std::array<float, 4> out{};
    kernels::curves_row(curves, pixel.data(), out.data(), 1);
    return out;
}

TEST(ValidateCurve, RefusesInTheOrderOfItsChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<CurvePoint> points;
        const char* reason;
    } cases[] = {
        {points(1), "a curve has 2 to 20 points, not 1"},
        {points(21), "a curve has 2 to 20 points, not 21"},
        {{}, "a curve has 2 to 20 points, not 0"},
        {{{0.0, 0.0}, {0.0005, 0.5}, {1.0, 1.0}},
         "the input of point 1 is not at least 0.001 above the last"},
        {{{0.0, 0.0}, {0.5, 0.5}, {0.4, 0.6}, {1.2, 1.0}},
         "the input of point 2 is not at least 0.001 above the last"},
        // The range of a point is checked before its distance to the last.
        {{{0.0, 0.0}, {0.5, 0.5}, {1.2, 1.0}}, "point 2 is not within [0, 1] on both axes"},
        {{{0.0, 0.0}, {0.5, -0.1}, {0.5, 1.0}}, "point 1 is not within [0, 1] on both axes"},
        {{{nan, 0.0}, {1.0, 1.0}}, "point 0 is not within [0, 1] on both axes"},
        {{{0.0, 0.0}, {1.0, std::numeric_limits<double>::infinity()}},
         "point 1 is not within [0, 1] on both axes"},
    };
    // The count is checked first, then the points one after another, each for its range before its
    // distance. In the fifth case point 2 at 0.4 is reported although point 3 at 1.2 is out of
    // range, so the ranges are not all checked up front.
    for (const auto& c : cases) {
        const Status status = validate_curve("red", c.points);
        ASSERT_FALSE(status.ok()) << c.reason;
        EXPECT_EQ(status.error(), invalid_argument("red", c.reason, "the curve is not usable"));
    }
    EXPECT_TRUE(validate_curve("tone", points(2)).ok());
    EXPECT_TRUE(validate_curve("tone", points(20)).ok());
    // A distance of exactly 0.001 is enough, and the outputs may fall from one point to the next.
    EXPECT_TRUE(validate_curve("tone", std::vector<CurvePoint>{{0.0, 1.0}, {0.001, 0.0}}).ok());
}

TEST(CurvesData, NamesTheFirstCurveThatFails) {
    // One point is too few. Each case below puts a valid default curve in place of the curve that
    // failed before, which moves the failure on through tone, red, green and blue.
    const Curve bad = curve(points(1));
    const struct {
        CurvesSettings settings;
        const char* name;
    } cases[] = {
        {{bad, ColorPreservation::per_channel, bad, bad, bad}, "tone"},
        {{Curve{}, ColorPreservation::luminance, bad, bad, bad}, "red"},
        {{Curve{}, ColorPreservation::luminance, Curve{}, bad, bad}, "green"},
        {{Curve{}, ColorPreservation::luminance, Curve{}, Curve{}, bad}, "blue"},
    };
    for (const auto& c : cases) {
        const Result<CurvesData> data = curves_data(c.settings);
        ASSERT_FALSE(data.ok()) << c.name;
        EXPECT_EQ(data.error().details().at("argument"), DetailValue(std::string(c.name)));
    }
    const Result<CurvesData> data = curves_data({});
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->rgb_to_xyz.elements, color::rec2020_to_xyz().elements);
}

TEST(CurveTable, TwoPointsGiveTheStraightLineInEveryInterpolation) {
    for (const CurveInterpolation interpolation :
         {CurveInterpolation::monotone_spline, CurveInterpolation::cubic_spline,
          CurveInterpolation::hermite_spline}) {
        // The slope is (0.5 - 0.3) / (0.7 - 0.2) = 0.4 at both points, so every interpolation has
        // to reduce to the same line.
        const kernels::shared::CurveTable table =
            curve_table(curve({{0.2, 0.3}, {0.7, 0.5}}, interpolation));
        EXPECT_EQ(table.count, 2u);
        EXPECT_EQ(table.x[0], 0.2f);
        EXPECT_EQ(table.y[1], 0.5f);
        EXPECT_FLOAT_EQ(table.slope[0], 0.4f);
        EXPECT_FLOAT_EQ(table.slope[1], 0.4f);
        EXPECT_EQ(table.x[2], 0.0f);  // unused entries are 0
        // The samples stay between the two points, because outside them the curve goes on with
        // slope 1 and leaves this line.
        for (const float t : {0.2f, 0.33f, 0.5f, 0.69f}) {
            EXPECT_NEAR(kernels::curves::evaluate(table, t), 0.3f + 0.4f * (t - 0.2f), 1e-6f);
        }
    }
}

TEST(CurveTable, SlopesOfEachInterpolation) {
    // The two segments are 0.5 wide and have secants of 1.5 and 0.5. These are the numbers from
    // which the slopes below follow.
    const std::vector<CurvePoint> bend{{0.0, 0.0}, {0.5, 0.75}, {1.0, 1.0}};
    // Natural cubic spline: M1 = -3 from (1/12) M0 + (1/3) M1 + (1/12) M2 = -1.
    const kernels::shared::CurveTable cubic =
        curve_table(curve(bend, CurveInterpolation::cubic_spline));
    // With M0 = M2 = 0 the end slopes are 1.5 + 0.5 * 3 / 6 = 1.75 and 0.5 - 0.5 * 3 / 6 = 0.25.
    // At the middle both segments agree on 1.5 - 0.5 * 6 / 6 = 1.
    EXPECT_FLOAT_EQ(cubic.slope[0], 1.75f);
    EXPECT_FLOAT_EQ(cubic.slope[1], 1.0f);
    EXPECT_FLOAT_EQ(cubic.slope[2], 0.25f);
    // Hermite: one-sided secants at the ends, the centred one between.
    const kernels::shared::CurveTable hermite =
        curve_table(curve(bend, CurveInterpolation::hermite_spline));
    EXPECT_FLOAT_EQ(hermite.slope[0], 1.5f);
    // The centred secant spans both segments: (1 - 0) / (1 - 0) = 1.
    EXPECT_FLOAT_EQ(hermite.slope[1], 1.0f);
    EXPECT_FLOAT_EQ(hermite.slope[2], 0.5f);
    // Monotone: the tangents of the monotone interpolation; flat at a peak.
    const kernels::shared::CurveTable peak =
        curve_table(curve({{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}));
    // The secants on either side are 2 and -2. A tangent other than 0 here would carry the curve
    // above its highest point.
    EXPECT_EQ(peak.slope[1], 0.0f);
    for (const kernels::shared::CurveTable* table : {&cubic, &hermite, &peak}) {
        // Every curve passes through its points.
        for (std::uint32_t i = 0; i < table->count; ++i) {
            // The match is exact, so evaluating at a stored position may not add any rounding
            // error, the last point included.
            EXPECT_EQ(kernels::curves::evaluate(*table, table->x[i]), table->y[i]);
        }
    }
}

TEST(CurveTable, BeyondTheEndPointsTheSlopeIsOne) {
    // This curve lies 0.05 above the diagonal. At 0.1 it continues from its first point as 0.3 +
    // (0.1 - 0.25) = 0.15, and at 0.9 from its last as 0.8 + (0.9 - 0.75) = 0.95.
    const kernels::shared::CurveTable table = curve_table(curve({{0.25, 0.3}, {0.75, 0.8}}));
    EXPECT_FLOAT_EQ(kernels::curves::evaluate(table, 0.1f), 0.15f);
    EXPECT_FLOAT_EQ(kernels::curves::evaluate(table, -0.375f), -0.325f);
    EXPECT_FLOAT_EQ(kernels::curves::evaluate(table, 0.9f), 0.95f);
    // 16 stops below middle grey sits at -0.375 on the axis and is lifted by
    // 0.05, that is 0.8 stops.
    const float dark = k_grey * std::exp2(-16.0f);
    EXPECT_NEAR(kernels::curves::map(table, dark) / dark, std::exp2(0.8f), 1e-5f);
    // 6 stops above middle grey (axis position 1) likewise.
    const float bright = k_grey * 64.0f;
    EXPECT_NEAR(kernels::curves::map(table, bright) / bright, std::exp2(0.8f), 1e-5f);
}

TEST(CurveTable, MappingStaysWithinItsBoundOfTheExactLogarithms) {
    // The same table through double-precision logarithms and powers of two.
    const auto exact = [](const kernels::shared::CurveTable& table, float v) {
        // One stop above grey gives (1 + 10) * 0.0625 = 0.6875. The curve itself is evaluated by
        // the same float function as in map, so the difference comes from the logarithm, the power
        // and the rounding around them.
        const double t = (std::log2(static_cast<double>(v) / k_grey) + 10.0) * 0.0625;
        const double f = kernels::curves::evaluate(table, static_cast<float>(t));
        return k_grey * std::exp2(16.0 * f - 10.0);
    };
    const Curve curves[] = {
        curve({{0.0, 0.0}, {0.3, 0.25}, {0.6, 0.65}, {0.85, 0.9}, {1.0, 1.0}}),
        curve({{0.1, 0.0}, {0.4, 0.6}, {1.0, 0.95}}, CurveInterpolation::cubic_spline),
    };
    for (const Curve& c : curves) {
        const kernels::shared::CurveTable table = curve_table(c);
        double worst = 0.0;
        // The steps grow by a constant factor, which spaces them evenly in stops. The range runs
        // from about -0.26 to 1.29 on the axis, so the straight parts beyond the end points are
        // covered too.
        for (float v = 1e-5f; v < 300.0f; v *= 1.0013f) {
            const double reference = exact(table, v);
            worst =
                std::max(worst, std::fabs(kernels::curves::map(table, v) - reference) / reference);
        }
        // The error is relative to the reference, so dark and bright values are held to the same
        // bound.
        EXPECT_LT(worst, 4e-6);
    }
}

TEST(CurvesNode, MiddleGreyStaysOnACurveThroughIt) {
    CurvesSettings settings;
    settings.tone = curve({{0.0, 0.1}, {0.625, 0.625}, {1.0, 0.9}});
    // The point (0.625, 0.625) is the axis position of grey, and the result must equal the input
    // bit for bit. Alpha passes through unchanged.
    EXPECT_EQ(apply(settings, {k_grey, k_grey, k_grey, 0.5f}),
              (std::array<float, 4>{k_grey, k_grey, k_grey, 0.5f}));
}

TEST(CurvesNode, FlagsFollowTheCurvesAndNeutralSettingsChangeNothing) {
    const CurvesNode neutral(*curves_data({}));
    const kernels::shared::CurvesParameters p = neutral.parameters({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(p.geometry.x, 1u);
    EXPECT_EQ(p.geometry.input_y, 6u);
    EXPECT_EQ(p.tone, 0u);
    EXPECT_EQ(p.color, 0u);
    EXPECT_EQ(p.luminance, 0u);
    // Luminance is the Y of XYZ, so its weights are the middle row of the matrix.
    EXPECT_EQ(p.luminance_row[1], static_cast<float>(color::rec2020_to_xyz().at(1, 1)));

    // A curve counts as neutral when its points lie on the diagonal, whatever its interpolation.
    // The blue curve need not reach 0 and 1, because slope 1 beyond its ends continues the same
    // line. The luminance flag still follows the mode.
    CurvesSettings diagonal;
    diagonal.tone = curve({{0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}}, CurveInterpolation::cubic_spline);
    diagonal.mode = ColorPreservation::luminance;
    diagonal.blue = curve({{0.1, 0.1}, {0.9, 0.9}});
    const kernels::shared::CurvesParameters d = CurvesNode(*curves_data(diagonal)).parameters({});
    EXPECT_EQ(d.tone, 0u);
    EXPECT_EQ(d.color, 0u);
    EXPECT_EQ(d.luminance, 1u);

    // One colour curve off the diagonal is enough to set the flag shared by red, green and blue.
    CurvesSettings green;
    green.green = curve({{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}});
    const kernels::shared::CurvesParameters g = CurvesNode(*curves_data(green)).parameters({});
    EXPECT_EQ(g.tone, 0u);
    EXPECT_EQ(g.color, 1u);

    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(29, 19);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 4);
    const NodeId node = add_curves(graph, rig.add_values(graph, descriptor, values), diagonal);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 29, 19}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // Exact equality is possible because both flags are 0 and no channel takes the way through
    // logarithm and power.
    EXPECT_EQ(image->values, values);
}

TEST(CurvesNode, LuminanceModeScalesTheChannelsTogether) {
    CurvesSettings settings;
    settings.tone = curve({{0.0, 0.05}, {1.0, 1.0}});
    settings.mode = ColorPreservation::luminance;
    // The gain is found once from the luminance and applied to red, green and blue, so the ratios
    // 3 and 2 survive. The pixel tested last has a luminance of about 0.2627 * -0.2 + 0.678 * 0.01
    // = -0.046, for which no logarithm exists.
    const std::array<float, 4> out = apply(settings, {0.3f, 0.1f, 0.05f, 0.7f});
    EXPECT_FLOAT_EQ(out[0] / out[1], 3.0f);
    EXPECT_FLOAT_EQ(out[1] / out[2], 2.0f);
    EXPECT_GT(out[1], 0.1f);
    EXPECT_EQ(out[3], 0.7f);
    // A pixel without positive luminance is not touched by the tone curve.
    EXPECT_EQ(apply(settings, {-0.2f, 0.01f, 0.0f, 1.0f}),
              (std::array<float, 4>{-0.2f, 0.01f, 0.0f, 1.0f}));
}

TEST(CurvesNode, PerChannelCurvesLeaveChannelsAtOrBelowZero) {
    CurvesSettings settings;
    settings.tone = curve({{0.0, 0.05}, {1.0, 1.0}});
    settings.red = curve({{0.0, 0.1}, {1.0, 1.0}});
    // Values of 0 and below have no place on a logarithmic axis and must come back as they were,
    // even with two curves active.
    const std::array<float, 4> out = apply(settings, {-0.5f, 0.0f, k_grey, 1.0f});
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_EQ(out[1], 0.0f);
    // Blue went through the tone curve only: grey at 0.625 lifted by 0.05 * 0.375.
    const float lifted = 0.05f * (1.0f - 0.625f);
    // The lift of 0.01875 on the axis is 16 * 0.01875 = 0.3 stops, a factor of about 1.23.
    EXPECT_NEAR(out[2], k_grey * std::exp2(16.0f * lifted), 1e-6f);

    // Red goes through the tone curve, then its own.
    const std::array<float, 4> red = apply(settings, {k_grey, 1.0f, 1.0f, 1.0f});
    const kernels::shared::CurveTable tone = curve_table(settings.tone);
    const kernels::shared::CurveTable own = curve_table(settings.red);
    // On the axis grey goes from 0.625 to 0.05 + 0.95 * 0.625 = 0.64375 and then to 0.1 + 0.9 *
    // 0.64375 = 0.679375.
    EXPECT_EQ(red[0], kernels::curves::map(own, kernels::curves::map(tone, k_grey)));
}

TEST(CurvesNode, MatchesItsTwinOverTheRegionTable) {
    CurvesSettings luminance;
    luminance.tone =
        curve({{0.0, 0.0}, {0.4, 0.5}, {0.7, 0.72}, {1.0, 1.0}}, CurveInterpolation::cubic_spline);
    luminance.mode = ColorPreservation::luminance;
    luminance.red =
        curve({{0.1, 0.0}, {0.6, 0.65}, {1.0, 0.95}}, CurveInterpolation::hermite_spline);
    // The copy keeps the tone and red curves and changes how the tone is applied. Its added blue
    // curve brings in the third interpolation, the monotone one.
    CurvesSettings per_channel = luminance;
    per_channel.mode = ColorPreservation::per_channel;
    per_channel.blue = curve({{0.0, 0.2}, {0.5, 0.5}, {0.8, 0.6}, {1.0, 1.0}});
    palomir::testing::OperatorRig rig;
    for (const CurvesSettings* settings : {&luminance, &per_channel}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 11);
        EXPECT_TRUE(
            palomir::testing::matches_reference(rig, graph, add_curves(graph, source, *settings)));
    }
}

TEST(CurvesNode, DescribesItselfAndHashesItsCurves) {
    const CurvesNode node(*curves_data({}));
    EXPECT_EQ(node.name(), "curves");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    // The layout is the accepted one, so the encoding alone causes the refusal.
    const ImageDescriptor refused = palomir::testing::image_descriptor(
        4, 4, pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::display_linear);
    const Result<ImageDescriptor> output = node.output_descriptor({&refused, 1});
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().details().at("reason"),
              DetailValue(std::string("expected four-channel linear Rec.2020")));

    // Each default curve adds a byte, its number of points and the coordinates of (0, 0) and (1,
    // 1). The extra byte after the first curve stands where the mode does in the settings, between
    // tone and red. Writing the count before the points keeps the points of neighbouring curves
    // apart.
    Hasher expected;
    for (int i = 0; i < 4; ++i) {
        expected.add_uint8(0).add_uint64(2).add_double(0).add_double(0).add_double(1).add_double(1);
        if (i == 0) expected.add_uint8(0);
    }
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());

    CurvesSettings luminance;
    luminance.mode = ColorPreservation::luminance;
    Hasher other;
    CurvesNode(*curves_data(luminance)).hash(other);
    // The mode alone changes the key, even though neutral curves give the same pixels in both
    // modes.
    EXPECT_NE(other.finish(), expected.finish());
}

using CurvesDeathTest = ::testing::Test;

TEST_F(CurvesDeathTest, TablesAndNodesNeedValidCurves) {
    EXPECT_DEATH((void)curve_table(curve(points(21))), "the curve is valid");
    // The curve is spoilt only after curves_data has accepted the settings, so the node's
    // constructor has to validate them again.
    CurvesData data = *curves_data({});
    data.settings.green = curve(points(1));
    EXPECT_DEATH(CurvesNode{data},
                 palomir::testing::contract_report("curves_data(data_.settings).has_value()",
                                                   "the curves are valid"));
}

}  // namespace
}  // namespace palomir::operators
