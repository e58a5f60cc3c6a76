/*
 * Checks how brush strokes become a weight per pixel, and how the colours for the automatic mask
 * are measured. Most tests paint on a small canvas through SelectionGraph and compare the weights
 * with values from footprint, the fall-off of a single disc. every_segment evaluates the whole
 * brush definition directly and serves as the yardstick for long strokes. The BrushColorsNode
 * tests cover the table of measured colours, with one entry per position, its size, the input
 * region it asks for and the data it rejects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "selection_fixture.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;
using testing_selection::flat;
using testing_selection::SelectionGraph;
using testing_selection::stroke;

// q is the distance divided by the radius. The weight is 1 up to the hardness and then falls
// smoothly to 0 at the rim: with hardness 0.5 and q = 0.75, t is 0.5 and the weight 0.5. With
// hardness 1 the first two tests catch each ordinary q, so the division by zero below is not
// reached.
float footprint(float q, float hardness) {
    if (q >= 1.0f) return 0.0f;
    if (q <= hardness) return 1.0f;
    const float t = (q - hardness) / (1.0f - hardness);
    return 1.0f - t * t * (3.0f - 2.0f * t);
}

// A 20 x 20 canvas: long side 20, so a radius of 0.2 is 4 pixels.
constexpr ImageSize k_size{20, 20};

std::vector<float> paint(std::vector<BrushStroke> strokes, bool invert = false,
                         double amount = 1.0) {
    // The weights come back row by row, so pixel (x, y) is at y * 20 + x.
    SelectionGraph s(BrushSelection{std::move(strokes)}, invert, amount, k_size);
    return s.weights();
}

TEST(BrushSelection, OnePointIsASoftDisc) {
    // A stroke is given as radius, feather, flow and points, each point as x, y and pressure. The
    // hardness is 1 minus the feather.
    const std::vector<float> w = paint({stroke(0.2, 0.5, 1, {{0.5, 0.5, 1}})});
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Weights belong to pixel centres, hence the half pixel.
            const float dx = (x + 0.5f) / 20.0f - 0.5f;
            const float dy = (y + 0.5f) / 20.0f - 0.5f;
            EXPECT_NEAR(w[y * 20 + x], footprint(std::sqrt(dx * dx + dy * dy) / 0.2f, 0.5f), 1e-5f)
                << x << "," << y;
        }
    }
    // The repeated point makes a segment of length 0, which must not divide by zero. It must not
    // build up either: a weight of 0.5 added to itself would become 0.75 on the soft rim.
    const std::vector<float> twice = paint({stroke(0.2, 0.5, 1, {{0.5, 0.5, 1}, {0.5, 0.5, 1}})});
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(twice[i], w[i], 1e-6f) << i;
}

TEST(BrushSelection, FeatherZeroIsAHardDisc) {
    const std::vector<float> w = paint({stroke(0.2, 0.0, 1, {{0.5, 0.5, 1}})});
    int inside = 0;
    for (const float v : w) {
        EXPECT_TRUE(v == 0.0f || v == 1.0f);
        inside += v == 1.0f;
    }
    // A disc of radius 4 covers about 50.3 pixels; the bounds leave room for how pixel centres
    // fall at the rim.
    EXPECT_GT(inside, 40);
    EXPECT_LT(inside, 60);
}

TEST(BrushSelection, StrokesPaintAndEraseInOrder) {
    const BrushStroke dab = stroke(0.2, 0.5, 1, {{0.5, 0.5, 1}});
    const BrushStroke half = stroke(0.2, 0.5, 0.5, {{0.5, 0.5, 1}});
    const BrushStroke eraser = stroke(0.3, 0.5, 0.5, {{0.5, 0.5, 1}}, BrushMode::erase);
    // Pixel (10, 10) lies 0.035 from the point, well inside the hard core of all three strokes, so
    // its footprint is 1 and the flow alone decides.
    const std::size_t centre = 10 * 20 + 10;
    // Erasing an empty canvas leaves 0, so an eraser that comes first has no effect.
    EXPECT_EQ(paint({eraser, dab}), paint({dab}));
    EXPECT_EQ(paint({dab, eraser})[centre], 0.5f);
    // Separate strokes do build up: 0.5 + 0.5 - 0.5 * 0.5 = 0.75.
    EXPECT_EQ(paint({half, half})[centre], 0.75f);
    EXPECT_EQ(paint({})[centre], 0.0f);
    // Without strokes the weight is 0; inverting makes it 1 and the amount then scales it to 0.4.
    EXPECT_EQ(paint({}, true, 0.4)[centre], 0.4f);
}

TEST(BrushSelection, SegmentsJoinThePoints) {
    // From (0.2, 0.5) to (0.8, 0.5), the radius shrinking from 0.1 to 0.05.
    const std::vector<float> w = paint({stroke(0.1, 0.0, 1, {{0.2, 0.5, 1}, {0.8, 0.5, 0.5}})});
    EXPECT_EQ(w[10 * 20 + 4], 1.0f);
    EXPECT_EQ(w[10 * 20 + 15], 1.0f);
    // Columns 4 and 15 have their centres at x = 0.225 and 0.775, where the radius is 0.098 and
    // 0.052. The same distance of 0.075 is inside the first and outside the second.
    EXPECT_EQ(w[8 * 20 + 4], 1.0f);    // 0.075 from the line, radius about 0.1
    EXPECT_EQ(w[8 * 20 + 15], 0.0f);   // 0.075 from the line, radius about 0.05
    EXPECT_EQ(w[10 * 20 + 19], 0.0f);  // past the end
}

// The weight of a point by every disc and segment of every stroke, as the
// brush is defined, without leaving any out.
float every_segment(const BrushSelection& brush, float x, float y) {
    float b = 0.0f;
    for (const BrushStroke& s : brush.strokes) {
        const float hardness = static_cast<float>(1.0 - s.feather);
        const auto px = [&](std::size_t i) { return static_cast<float>(s.points[i].x); };
        const auto py = [&](std::size_t i) { return static_cast<float>(s.points[i].y); };
        const auto pr = [&](std::size_t i) {
            return static_cast<float>(s.radius * s.points[i].pressure);
        };
        // The first point gets its own disc because a stroke of one point has no segments. The
        // stroke must have at least one point, and a pressure of 0 paints nothing instead of
        // dividing by zero.
        float f =
            pr(0) > 0.0f ? footprint(std::hypot(x - px(0), y - py(0)) / pr(0), hardness) : 0.0f;
        for (std::size_t m = 0; m + 1 < s.points.size(); ++m) {
            const float sx = px(m + 1) - px(m);
            const float sy = py(m + 1) - py(m);
            const float length = sx * sx + sy * sy;
            // t is the nearest place on the segment, clamped to its ends so that the caps are
            // round; a segment of length 0 uses its first point.
            const float t =
                length > 0.0f
                    ? std::clamp(((x - px(m)) * sx + (y - py(m)) * sy) / length, 0.0f, 1.0f)
                    : 0.0f;
            // The radius changes linearly along the segment with t.
            const float r = pr(m) + t * (pr(m + 1) - pr(m));
            if (r > 0.0f) {
                // Within one stroke the largest footprint counts, so a stroke that crosses itself
                // does not get stronger there.
                f = std::max(f,
                             footprint(std::hypot(x - (px(m) + t * sx), y - (py(m) + t * sy)) / r,
                                       hardness));
            }
        }
        const float c = static_cast<float>(s.flow) * f;
        // Strokes apply in order. Painting covers the share c of what is still unpainted, and
        // erasing removes the share c of what is there; both keep b within 0 and 1.
        b = s.mode == BrushMode::erase ? b * (1.0f - c) : b + c - b * c;
    }
    return b;
}

TEST(BrushSelection, LongStrokesWeighTheSameAsEverySegmentVisited) {
    // Two wandering strokes of 3000 points over a 96 x 96 canvas, one erasing.
    BrushSelection brush;
    for (int k = 0; k < 2; ++k) {
        std::vector<BrushPoint> points;
        for (int i = 0; i < 3000; ++i) {
            // The second stroke follows the same kind of path with its phase shifted by 1, so it
            // erases part of the first and leaves the rest. The pressure swings between 0.5 and 1,
            // which varies the radius from 0.02 to 0.04.
            const double a = 0.013 * i + k;
            points.push_back({0.5 + 0.4 * std::sin(a * 1.7) * std::cos(a * 0.3),
                              0.5 + 0.4 * std::cos(a * 1.1),
                              0.5 + 0.5 * std::sin(a * 5.0) * std::sin(a * 5.0)});
        }
        brush.strokes.push_back(stroke(0.04, 0.6, 0.9, std::move(points),
                                       k == 0 ? BrushMode::paint : BrushMode::erase));
    }
    SelectionGraph s(brush, false, 1.0, {96, 96});
    const std::vector<float> w = s.weights();
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            // The tolerance allows for float rounding along two ways of computing the weight; a
            // segment wrongly left out would usually differ by far more.
            EXPECT_NEAR(w[y * 96 + x], every_segment(brush, (x + 0.5f) / 96.0f, (y + 0.5f) / 96.0f),
                        2e-5f)
                << x << "," << y;
        }
    }
}

TEST(BrushSelection, TheAutomaticMaskPaintsOnlyOnTheColourUnderThePoints) {
    const ImageSize size{20, 10};
    std::vector<float> values;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (x < 10)
                values.insert(values.end(), {0.6f, 0.2f, 0.1f, 1.0f});
            else
                values.insert(values.end(), {0.1f, 0.3f, 0.8f, 1.0f});
        }
    }
    // The radius is 0.6 * 20 = 12 pixels around x = 5, so the footprint reaches well into the
    // other colour, which starts at column 10. The zeros from column 12 on therefore come from the
    // mask and not from distance.
    const BrushSelection brush{{stroke(0.6, 0.2, 1, {{0.25, 0.5, 1}}, BrushMode::paint, true)}};
    SelectionGraph s(brush, false, 1.0, size, values);
    const std::vector<float> w = s.weights();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 8; ++x) EXPECT_GT(w[y * 20 + x], 0.5f) << x << "," << y;
        for (int x = 12; x < 20; ++x) EXPECT_EQ(w[y * 20 + x], 0.0f) << x << "," << y;
    }
    EXPECT_TRUE(palomir::testing::matches_reference(s.rig, s.graph, *s.added));

    // A point left of the image has no colour: its footprint adds nothing.
    const BrushSelection outside{{stroke(0.6, 0.2, 1, {{-0.1, 0.5, 1}}, BrushMode::paint, true)}};
    SelectionGraph o(outside, false, 1.0, size, values);
    for (const float v : o.weights()) EXPECT_EQ(v, 0.0f);
}

TEST(BrushColorsNode, MeasuresTheColourUnderEachPosition) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const ImageSize size{6, 4};
    std::vector<float> values;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            // Red rises with x and blue with y, so a measured mean tells which window was read.
            values.insert(values.end(), {0.1f * static_cast<float>(x), 0.2f,
                                         0.05f * static_cast<float>(y), 1.0f});
        }
    }
    const pipeline::NodeId image =
        rig.add_values(graph, palomir::testing::image_descriptor(size.width, size.height), values);
    BrushColorsData data;
    // Positions are in pixels: one that is absent, one left of the image, one beyond the top right
    // corner and one inside.
    data.positions = {std::nullopt, ImagePoint{-0.5, 1}, ImagePoint{40, -3}, ImagePoint{2.7, 1.2}};
    const pipeline::NodeId inputs[] = {image};
    const pipeline::NodeId colors = *graph.add(std::make_shared<BrushColorsNode>(data), inputs);
    EXPECT_EQ(graph.descriptor(colors).size, (ImageSize{256, 1}));
    Result<pipeline::CpuImage> out = rig.render(graph, colors, {0, 0, 256, 1}, 64);
    ASSERT_TRUE(out.ok()) << describe_error(out.error());
    for (int c = 0; c < 4; ++c) {
        // Entries without a colour are zero in all four channels, and so is the unused rest of the
        // row, such as entry 200.
        EXPECT_EQ(out->value(0, 0, c), 0.0f);
        EXPECT_EQ(out->value(1, 0, c), 0.0f);
        EXPECT_EQ(out->value(200, 0, c), 0.0f);
    }
    // Beyond the right edge and above the top: the corner's window.
    EXPECT_EQ(out->value(2, 0, 3), 1.0f);
    // Measures pixel (5, 0) alone in a graph of its own, giving the value that the position (40,
    // -3) must match exactly.
    const pipeline::CpuImage mean_corner = [&] {
        BrushColorsData corner;
        corner.positions = {ImagePoint{5, 0}};
        pipeline::Graph g;
        const pipeline::NodeId i =
            rig.add_values(g, palomir::testing::image_descriptor(6, 4), values);
        const pipeline::NodeId in[] = {i};
        const pipeline::NodeId n = *g.add(std::make_shared<BrushColorsNode>(corner), in);
        return *rig.render(g, n, {0, 0, 1, 1}, 64);
    }();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out->value(2, 0, c), mean_corner.value(0, 0, c));
    // Luminance of the 3 x 3 mean around (2, 1), in stops.
    const float red = 0.1f * (1 + 2 + 3) / 3.0f;
    const float blue = 0.05f * (0 + 1 + 2) / 3.0f;
    const float y = static_cast<float>(0.2627 * red + 0.678 * 0.2 + 0.0593 * blue);
    EXPECT_NEAR(out->value(3, 0, 0), std::log2(y), 1e-4f);
    // The fourth channel marks a measured colour with 1, which sets it apart from the all-zero
    // entries.
    EXPECT_EQ(out->value(3, 0, 3), 1.0f);

    const ImageDescriptor image_descriptor[] = {palomir::testing::image_descriptor(6, 4)};
    const BrushColorsNode node(data);
    // The region joins the windows that the requested entries need: columns 1 to 3 and rows 0 to 2
    // for the inside point, columns 4 and 5 and rows 0 and 1 for the clipped corner.
    EXPECT_EQ(node.input_region(0, {0, 0, 256, 1}, image_descriptor), (PixelRegion{1, 0, 5, 3}));
    EXPECT_EQ(node.input_region(0, {0, 0, 3, 1}, image_descriptor), (PixelRegion{4, 0, 2, 2}));
    // Neither of the first two entries reads the image, yet the region is a single pixel and not
    // empty.
    EXPECT_EQ(node.input_region(0, {0, 0, 2, 1}, image_descriptor), (PixelRegion{0, 0, 1, 1}));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, colors));
}

TEST(BrushColorsNode, FillsRowsOf256Positions) {
    const ImageDescriptor image[] = {palomir::testing::image_descriptor(6, 4)};
    // The row count is rounded up: 256 positions fill one row exactly, and the 257th starts a
    // second.
    for (const auto& [count, rows] :
         {std::pair{256u, 1u}, std::pair{257u, 2u}, std::pair{1u, 1u}}) {
        BrushColorsData data;
        data.positions.assign(count, ImagePoint{1, 1});
        const Result<ImageDescriptor> d = BrushColorsNode(data).output_descriptor(image);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d->size, (ImageSize{256, rows}));
        EXPECT_EQ(d->encoding, PixelEncoding::data);
    }
    BrushColorsData data;
    data.positions = {ImagePoint{1, 1}};
    const ImageDescriptor wrong[] = {
        palomir::testing::image_descriptor(6, 4, PixelLayout::four_channel, PixelEncoding::output)};
    EXPECT_EQ(
        BrushColorsNode(data).output_descriptor(wrong).error(),
        detail::input_error("selection.brush_colors", "expected four-channel linear Rec.2020"));
}

using BrushColorsNodeDeathTest = ::testing::Test;

TEST_F(BrushColorsNodeDeathTest, ThePositionsAreChecked) {
    // A table without entries is rejected on construction, whereas an entry without a position is
    // allowed.
    EXPECT_DEATH(BrushColorsNode(BrushColorsData{}), "a brush has points");
    BrushColorsData data;
    data.positions = {ImagePoint{std::nan(""), 1}};
    EXPECT_DEATH(BrushColorsNode{data}, "the positions are finite");
}

}  // namespace
}  // namespace palomir::operators
