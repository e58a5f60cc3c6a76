/*
 * Renders clones and heals through a graph and compares them with pixels computed from the raw
 * picture. Each Retouched holds one picture with one spot on it: a clone adds a single node, while
 * a heal first adds a boundary node that measures the colour difference around the spot and feeds
 * it to the spot node. Other tests ask the nodes which input pixels they need, including sources
 * beyond the picture's edges, and which input descriptors they refuse. The death tests hold the
 * constructors and the builder to spots that were checked and are not removals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/retouch.hpp"

namespace palomir::operators {
namespace {

using pipeline::CpuImage;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

// Does not check the spot, which lets the death tests pass settings that the nodes must reject.
RetouchData ellipse_retouch_spot(RetouchMethod method, RetouchEllipse ellipse, RetouchOffset offset,
                                 double feather = 0.0, double opacity = 1.0) {
    return {method, ellipse, offset, feather, opacity};
}

RetouchData brush_retouch_spot(RetouchMethod method, std::vector<RetouchStroke> strokes,
                               RetouchOffset offset, double feather = 0.0, double opacity = 1.0) {
    return {method, RetouchBrush{std::move(strokes)}, offset, feather, opacity};
}

// A picture of width x height whose values are given, with one spot on it.
struct Retouched {
    // The builder's result is stored and not unwrapped, so a test can assert on it and print the
    // error before using the node.
    Retouched(std::uint32_t width, std::uint32_t height, std::vector<float> values,
              const RetouchData& data)
        : picture(std::move(values)), size{width, height} {
        // The picture is kept as a member after it enters the graph, because the expected pixels
        // are read from it later.
        source = rig.add_values(graph, palomir::testing::image_descriptor(width, height), picture);
        added = add_retouch_spot(graph, source, data);
    }

    CpuImage render(NodeId node, const PixelRegion& region, std::uint32_t tile = 16) {
        Result<CpuImage> image = rig.render(graph, node, region, tile);
        // A fatal assertion needs a function that returns void, so this one records the failure
        // and carries on, and the next line returns an empty image instead of the missing value.
        EXPECT_TRUE(image.ok()) << describe_error(image.error());
        return image.ok() ? std::move(image).value() : CpuImage{};
    }

    // Needs `added` to hold a node, since it is dereferenced here without a test.
    CpuImage render_all() { return render(*added, pipeline::bounds(size)); }

    // Four floats a pixel, row by row. The row is widened to size_t before the multiplication, so
    // the index is not computed in 32 bits.
    float at(std::uint32_t x, std::uint32_t y, std::size_t c) const {
        return picture[(std::size_t{y} * size.width + x) * 4 + c];
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    std::vector<float> picture;
    pipeline::ImageSize size;
    NodeId source;
    // Holds a placeholder until the constructor's body sets it: the builder needs the graph and
    // the source node, which have to exist first.
    Result<NodeId> added = NodeId{};
};

std::vector<float> pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    return palomir::testing::pattern_values(palomir::testing::image_descriptor(width, height),
                                            seed);
}

TEST(RetouchSpot, ACloneCopiesItsSourceUnderItsOpacity) {
    // 64 x 48: a circle of 6.4 pixels around (32, 24), its source 16
    // pixels to the right, so every read falls on a pixel centre.
    for (const double opacity : {1.0, 0.5}) {
        const RetouchData data = ellipse_retouch_spot(
            RetouchMethod::clone, {0.5, 0.5, 0.1, 0.1, 0.0}, {0.25, 0.0}, 0.0, opacity);
        Retouched r(64, 48, pattern(64, 48), data);
        ASSERT_TRUE(r.added.ok()) << describe_error(r.added.error());
        // The picture and the spot alone: a clone needs no boundary measures.
        EXPECT_EQ(r.graph.size(), 2u);
        EXPECT_EQ(r.graph.node(*r.added).name(), "retouch.spot");
        const CpuImage out = r.render_all();
        const SpotShape shape = spot_shape(data, r.size);
        int covered = 0;
        for (std::uint32_t j = 0; j < 48; ++j) {
            for (std::uint32_t i = 0; i < 64; ++i) {
                // Weights are taken at pixel centres, half a pixel in from the corner, as the
                // spot's geometry is in pixel coordinates.
                const bool inside = spot_weight(shape, i + 0.5, j + 0.5) > 0.0f;
                covered += inside ? 1 : 0;
                for (std::size_t c = 0; c < 4; ++c) {
                    const float in = r.at(i, j, c);
                    // Inside the spot a colour moves from the picture towards its source by the
                    // opacity, so 0.5 gives the mean of the two. The fourth channel keeps its own
                    // value. The source is read only for covered pixels, whose columns end near
                    // 38, so i + 16 stays within the row of 64.
                    const float expected = inside && c < 3 ? in + static_cast<float>(opacity) *
                                                                      (r.at(i + 16, j, c) - in)
                                                           : in;
                    ASSERT_NEAR(out.value(i, j, c), expected, 1e-6f) << i << ", " << j << ", " << c;
                }
            }
        }
        // Guards against a spot that covers nothing, which would pass the loop above trivially. A
        // circle of 6.4 pixels has an area of about 129.
        EXPECT_GT(covered, 100);
    }
}

// A picture that repeats every 16 pixels across, with a colour shift added
// to its right half.
std::vector<float> shifted_stripes(std::uint32_t width, std::uint32_t height) {
    const std::vector<float> base = pattern(16, height, 7);
    const float shift[3] = {0.1f, 0.2f, 0.3f};
    std::vector<float> values(std::size_t{width} * height * 4);
    for (std::uint32_t j = 0; j < height; ++j) {
        for (std::uint32_t i = 0; i < width; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                // The column is taken modulo 16, so two pixels a multiple of 16 apart differ by
                // nothing except the shift.
                float v = base[(std::size_t{j} * 16 + i % 16) * 4 + c];
                if (c < 3 && i >= width / 2) v += shift[c];
                values[(std::size_t{j} * width + i) * 4 + c] = v;
            }
        }
    }
    return values;
}

TEST(RetouchSpot, AHealMatchesTheSourceToTheColoursAroundTheSpot) {
    // The spot lies in the shifted half, 48 pixels (three repeats) right of
    // its source: the source has the same texture without the shift, and the
    // heal puts the shift back, so the picture comes out as it was, where a
    // clone would darken the spot by the shift.
    const RetouchEllipse circle{0.75, 0.5, 0.04, 0.04, 0.0};
    // The circle has a radius of 5.12 pixels around (96, 32) and its source lies around (48, 32).
    // Even the ring 1.5 pixels further out stays within its own half on either side of column 64,
    // so every boundary point sees the same shift.
    const RetouchData heal = ellipse_retouch_spot(RetouchMethod::heal, circle, {-0.375, 0.0});
    Retouched healed(128, 64, shifted_stripes(128, 64), heal);
    ASSERT_TRUE(healed.added.ok()) << describe_error(healed.added.error());
    ASSERT_EQ(healed.graph.size(), 3u);
    // The builder adds the boundary node after the picture and before the spot, which takes it as
    // its second input.
    const NodeId boundary{1};
    EXPECT_EQ(healed.graph.node(boundary).name(), "retouch.boundary");
    EXPECT_EQ(healed.graph.inputs(*healed.added)[1], boundary);
    const std::size_t count = boundary_points(heal, healed.size).size();
    const CpuImage measures = healed.render(boundary, {0, 0, static_cast<std::uint32_t>(count), 1});
    // Each measure is the picture's colour minus the source's at one boundary point, stored as one
    // row with a pixel per point and 1 in the fourth channel. All points agree on the shift here,
    // so what the heal adds must be the same across the whole spot.
    for (std::uint32_t k = 0; k < count; ++k) {
        EXPECT_NEAR(measures.value(k, 0, 0), 0.1f, 1e-6f);
        EXPECT_NEAR(measures.value(k, 0, 1), 0.2f, 1e-6f);
        EXPECT_NEAR(measures.value(k, 0, 2), 0.3f, 1e-6f);
        EXPECT_EQ(measures.value(k, 0, 3), 1.0f);
    }
    const CpuImage out = healed.render_all();
    for (std::uint32_t j = 0; j < 64; ++j) {
        for (std::uint32_t i = 0; i < 128; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                ASSERT_NEAR(out.value(i, j, c), healed.at(i, j, c), 1e-5f) << i << ", " << j;
            }
        }
    }

    Retouched cloned(128, 64, shifted_stripes(128, 64),
                     ellipse_retouch_spot(RetouchMethod::clone, circle, {-0.375, 0.0}));
    const CpuImage copy = cloned.render_all();
    // The clone at column 96 reads column 48, the same texture from the unshifted half, so its
    // third channel lacks the 0.3. This shows that the heal's match above comes from the boundary
    // measures and not from the picture.
    EXPECT_NEAR(copy.value(96, 32, 2), cloned.at(96, 32, 2) - 0.3f, 1e-6f);
}

TEST(RetouchSpot, ASourceOffThePictureReadsItsNearestEdge) {
    // A circle of 2 pixels around (36, 15) in 40 x 30 whose source lies 20
    // pixels to the right, beyond the picture: it takes the last column.
    const RetouchData data =
        ellipse_retouch_spot(RetouchMethod::clone, {0.9, 0.5, 0.05, 0.05, 0.0}, {0.5, 0.0});
    Retouched r(40, 30, pattern(40, 30), data);
    ASSERT_TRUE(r.added.ok());
    const ImageDescriptor inputs[] = {palomir::testing::image_descriptor(40, 30)};
    const pipeline::Node& node = r.graph.node(*r.added);
    // The asked region ends at column 38, but the spot's source around column 56 is clamped to
    // column 39. The node has to ask for that column as well, so the width grows from 18 to 20.
    EXPECT_EQ(node.input_region(0, {20, 10, 18, 10}, inputs), (PixelRegion{20, 10, 20, 10}));
    // This region does not touch the spot, so it needs no source pixels and stays as it is.
    EXPECT_EQ(node.input_region(0, {0, 0, 10, 10}, inputs), (PixelRegion{0, 0, 10, 10}));
    const CpuImage out = r.render(*r.added, {30, 10, 8, 10});
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(out.value(36, 15, c), r.at(39, 15, c), 1e-6f);
        EXPECT_NEAR(out.value(35, 16, c), r.at(39, 16, c), 1e-6f);
    }
    // Two pixels clear of the spot's bounds the value passes through unchanged, so the comparison
    // is exact.
    EXPECT_EQ(out.value(30, 15, 0), r.at(30, 15, 0));
}

TEST(RetouchSpot, ASourceBelowThePictureStillReadsEveryNeighbourItWeighs) {
    // A circle of 4 pixels around (20, 15) in 40 x 30 with its source 10
    // pixels across and 30 down: whole-pixel reads whose upper neighbours
    // lie one column past the moved spot, in the last row.
    const RetouchData data =
        ellipse_retouch_spot(RetouchMethod::clone, {0.5, 0.5, 0.1, 0.1, 0.0}, {0.25, 1.0});
    Retouched r(40, 30, pattern(40, 30), data);
    ASSERT_TRUE(r.added.ok());
    const ImageDescriptor inputs[] = {palomir::testing::image_descriptor(40, 30)};
    // The part of the spot in the asked region ends at column 20, and its source 10 further at 30.
    // The result reaches 32 to hold the neighbours on the right, and all rows down to the last,
    // since the source rows are clamped to row 29. A region cut tight to the moved spot would
    // leave the kernel without a pixel it weighs.
    EXPECT_EQ(r.graph.node(*r.added).input_region(0, {0, 0, 20, 20}, inputs),
              (PixelRegion{0, 0, 32, 30}));
    EXPECT_TRUE(palomir::testing::matches_reference(r.rig, r.graph, *r.added));
    const CpuImage out = r.render_all();
    // Pixel (19, 15) reads column 19 + 10 = 29 and row 15 + 30 = 45, clamped to 29.
    EXPECT_NEAR(out.value(19, 15, 0), r.at(29, 29, 0), 1e-6f);
}

TEST(RetouchSpot, AHealWhollyOffThePictureLeavesItUnchanged) {
    const RetouchData data =
        ellipse_retouch_spot(RetouchMethod::heal, {1.5, 0.5, 0.1, 0.1, 0.0}, {0.1, 0.0});
    Retouched r(40, 30, pattern(40, 30), data);
    ASSERT_TRUE(r.added.ok()) << describe_error(r.added.error());
    const ImageDescriptor inputs[] = {palomir::testing::image_descriptor(40, 30)};
    // The ring around x = 60 is wholly to the right, so the region shrinks to the nearest column,
    // 39, and does not become empty. Down, the ring spans 15 - 5.5 to 15 + 5.5; grown by 2 it runs
    // from 7.5 to 22.5, which rounds outwards to rows 7 to 22.
    EXPECT_EQ(r.graph.node(NodeId{1}).input_region(0, {0, 0, 1, 1}, inputs),
              (PixelRegion{39, 7, 1, 16}));
    const CpuImage out = r.render_all();
    // No pixel of the picture lies in the spot, so the values must match bit for bit, without a
    // tolerance.
    EXPECT_EQ(out.values, r.picture);
}

// The cases mix both methods and both shapes with turned ellipses, varying pressure, feather and
// opacity. Most offsets are not whole pixels in 67 x 45, so the source is read between pixels, and
// the last case takes its source from beyond the top left corner. Neither side of the picture is a
// multiple of 16, so tiles of that size are cut at its edges.
TEST(RetouchSpot, MatchesItsTwinOverTheRegionTable) {
    const RetouchStroke curve{0.08, {{0.2, 0.3, 1.0}, {0.35, 0.5, 0.6}, {0.5, 0.45, 0.9}}};
    const RetouchStroke dab{0.05, {{0.7, 0.7, 1.0}}};
    const RetouchData cases[] = {
        ellipse_retouch_spot(RetouchMethod::clone, {0.4, 0.55, 0.12, 0.07, 25.0}, {-0.2, 0.15}, 0.6,
                             0.8),
        ellipse_retouch_spot(RetouchMethod::heal, {0.4, 0.55, 0.12, 0.07, -40.0}, {0.3, -0.1}, 0.3,
                             1.0),
        brush_retouch_spot(RetouchMethod::heal, {curve, dab}, {0.1, 0.2}, 0.5, 0.9),
        brush_retouch_spot(RetouchMethod::clone, {curve, dab}, {-0.05, 0.33}, 1.0, 0.7),
        ellipse_retouch_spot(RetouchMethod::heal, {0.1, 0.2, 0.1, 0.1, 0.0}, {-0.6, -0.9}, 0.2,
                             1.0),
    };
    for (const RetouchData& data : cases) {
        Retouched r(67, 45, pattern(67, 45, 3), data);
        ASSERT_TRUE(r.added.ok()) << describe_error(r.added.error());
        EXPECT_TRUE(palomir::testing::matches_reference(r.rig, r.graph, *r.added));
    }
}

TEST(RetouchSpot, RefusesInputsThatAreNotItsOwn) {
    const RetouchData heal =
        ellipse_retouch_spot(RetouchMethod::heal, {0.5, 0.5, 0.1, 0.1, 0.0}, {0.2, 0.0});
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId display =
        rig.add_source(graph, palomir::testing::image_descriptor(40, 30, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    const Result<NodeId> refused = add_retouch_spot(graph, display, heal);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              detail::input_error("retouch.boundary", "expected four-channel linear Rec.2020"));
    // The boundary node is added first, so it reports the wrong encoding, and a refused build
    // leaves the graph with the picture alone.
    EXPECT_EQ(graph.size(), 1u);

    const RetouchSpotNode spot(heal);
    EXPECT_EQ(spot.input_count(), 2u);
    const ImageDescriptor picture = palomir::testing::image_descriptor(40, 30);
    // The width of the measures follows from the spot and the picture's size together: here a ring
    // of 5.5 pixels, ceil(5.5 * pi) = 18 points.
    const auto count = static_cast<std::uint32_t>(boundary_points(heal, {40, 30}).size());
    const ImageDescriptor measures = palomir::testing::image_descriptor(
        count, 1, PixelLayout::four_channel, PixelEncoding::data);
    // Each case breaks one property: the picture's layout and encoding, then the measures'
    // encoding, width and height. A width off by one matters because pixel k of the row belongs to
    // boundary point k.
    const struct {
        ImageDescriptor picture, measures;
        const char* problem;
    } cases[] = {
        {palomir::testing::image_descriptor(40, 30, PixelLayout::single_channel,
                                            PixelEncoding::data),
         measures, "expected four-channel linear Rec.2020"},
        {picture, palomir::testing::image_descriptor(count, 1),
         "expected the measures of the spot's boundary node"},
        {picture,
         palomir::testing::image_descriptor(count + 1, 1, PixelLayout::four_channel,
                                            PixelEncoding::data),
         "expected the measures of the spot's boundary node"},
        {picture,
         palomir::testing::image_descriptor(count, 2, PixelLayout::four_channel,
                                            PixelEncoding::data),
         "expected the measures of the spot's boundary node"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.picture, c.measures};
        const Result<ImageDescriptor> output = spot.output_descriptor(inputs);
        ASSERT_FALSE(output.ok()) << c.problem;
        EXPECT_EQ(output.error(), detail::input_error("retouch.spot", c.problem));
    }
    const ImageDescriptor inputs[] = {picture, measures};
    EXPECT_EQ(spot.output_descriptor(inputs)->size, picture.size);
    // Whatever part of the picture is asked for, the spot needs the whole row, since every healed
    // pixel draws on all boundary points.
    EXPECT_EQ(spot.input_region(1, {3, 4, 5, 6}, inputs), (PixelRegion{0, 0, count, 1}));

    // The boundary node takes the picture alone, hence the span of one input. Its input region
    // covers the whole ring and its source even when one measure is asked for: across, 20 - 5.5 -
    // 2 = 12.5 floors to 12 and 28 + 5.5 + 2 = 35.5 rises to 36, a width of 24.
    const RetouchBoundaryNode boundary(heal);
    const Result<ImageDescriptor> row = boundary.output_descriptor(std::span(inputs, 1));
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->size, (pipeline::ImageSize{count, 1}));
    EXPECT_EQ(row->encoding, PixelEncoding::data);
    // Points 1.5 pixels outside a circle of 4 pixels around (20, 15) and
    // their sources 8 pixels right, grown by 2.
    EXPECT_EQ(boundary.input_region(0, {0, 0, 1, 1}, std::span(inputs, 1)),
              (PixelRegion{12, 7, 24, 16}));
}

using RetouchSpotDeathTest = ::testing::Test;

// Three spots, each wrong in its own way: a valid clone has no boundary to measure, a valid
// removal has no source to copy, and a clone with a zero offset is one that retouch_data refuses.
TEST_F(RetouchSpotDeathTest, TheDataWereChecked) {
    const RetouchEllipse circle{0.5, 0.5, 0.1, 0.1, 0.0};
    const RetouchData clone = ellipse_retouch_spot(RetouchMethod::clone, circle, {0.2, 0.0});
    const RetouchData removal = ellipse_retouch_spot(RetouchMethod::remove, circle, {0.0, 0.0});
    const RetouchData unchecked = ellipse_retouch_spot(RetouchMethod::clone, circle, {0.0, 0.0});
    EXPECT_DEATH(
        RetouchBoundaryNode{clone},
        palomir::testing::contract_report("passes(data_) && data_.method == RetouchMethod::heal",
                                          "the spot was checked and heals"));
    const std::string spot =
        palomir::testing::contract_report("passes(data_) && data_.method != RetouchMethod::remove",
                                          "the spot was checked, and heals or clones");
    // The braces matter: with parentheses this statement would declare a variable named `removal`
    // and not construct a node from the spot.
    EXPECT_DEATH(RetouchSpotNode{removal}, spot);
    EXPECT_DEATH(RetouchSpotNode{unchecked}, spot);
    Graph graph;
    // The builder's condition names `data` where the nodes' names `data_`, so this pattern matches
    // only if the builder itself stops, before it constructs a node or looks up the input in the
    // empty graph.
    const std::string builder =
        palomir::testing::contract_report("passes(data) && data.method != RetouchMethod::remove",
                                          "the spot was checked, and heals or clones");
    EXPECT_DEATH((void)add_retouch_spot(graph, NodeId{0}, removal), builder);
}

}  // namespace
}  // namespace palomir::operators
