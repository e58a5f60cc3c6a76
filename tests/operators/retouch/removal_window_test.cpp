/*
 * Pins down how a removal spot is turned into the square window its model sees. Spots built by one
 * helper go through removal_window, whose result then feeds removal_box and add_removal_analysis,
 * so the window comes before either of them. The expected pixels are worked out here from the
 * picture's raw values, with the same mirror, block_start and spot_weight functions that the
 * kernels' headers offer, and compared with what the graph renders. The last test fixes the
 * precondition that both entry points share: a checked spot whose method is remove.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/retouch_removal.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {
namespace {

using pipeline::CpuImage;
using pipeline::Graph;
using pipeline::ImageSize;
using pipeline::NodeId;

// A removal of an ellipse whose box is (2·rx + 2) x (2·ry + 2) pixels around
// (cx, cy), all in pixels of a picture of `size`.
RetouchData removal(ImageSize size, double cx, double cy, double rx, double ry,
                    double opacity = 1.0) {
    // Radii are fractions of the picture's longer side, while the centre is a fraction of each
    // axis of its own. In 6000 x 4000 a radius of 49 pixels becomes 49 / 6000 for both rx and ry,
    // so the spot stays round.
    const double l = std::max(size.width, size.height);
    return {RetouchMethod::remove,
            RetouchEllipse{cx / size.width, cy / size.height, rx / l, ry / l, 0.0},
            {0.0, 0.0},
            0.0,
            opacity};
}

// The box is cut to the picture, the window is at least 512 pixels and otherwise twice the box's
// longer side, and it slides inward where the picture is large enough to hold it. The last four
// numbers are the box in the cells of the fifth number, grown by one cell on each side and cut to
// the window. For "tall", the left edge is (2950 - 2700) * 1024 / 600 = 426.7, which floors to 426
// and grows to 425; the right edge is 597.3, which becomes 598 and then 599.
TEST(RemovalWindow, CentresASquareOnTheSpotWithinThePicture) {
    const ImageSize big{6000, 4000};
    const struct {
        const char* what;
        ImageSize size;
        RetouchData data;
        RemovalWindow expected;
    } cases[] = {
        // A 100 x 100 box: the smallest window, 512 pixels, around it.
        {"small",
         big,
         removal(big, 3000, 2000, 49, 49),
         {2744, 1744, 512, 512, 512, 205, 205, 307, 307}},
        // 100 x 300: twice the longer side, the model at 1024.
        {"tall",
         big,
         removal(big, 3000, 2000, 49, 149),
         {2700, 1700, 600, 600, 1024, 425, 255, 599, 769}},
        // Boxes touching the picture's left and right edges.
        {"left", big, removal(big, 20, 2000, 49, 49), {0, 1744, 512, 512, 512, 0, 205, 71, 307}},
        {"right",
         big,
         removal(big, 5990, 2000, 49, 49),
         {5488, 1744, 512, 512, 512, 451, 205, 512, 307}},
        // A picture smaller than the window: centred, with negative corners.
        {"tiny picture",
         {300, 200},
         removal({300, 200}, 150, 100, 9, 9),
         {-106, -156, 512, 512, 512, 245, 245, 267, 267}},
        // A box that covers most of the picture: the window is the long side.
        {"huge",
         {2000, 1000},
         removal({2000, 1000}, 1000, 500, 499, 499),
         {0, -500, 2000, 1024, 1024, 255, 255, 769, 769}},
    };
    for (const auto& c : cases) {
        const std::optional<RemovalWindow> window = removal_window(c.data, c.size);
        // Stops the test before the dereferences below, which are undefined on an empty optional.
        ASSERT_TRUE(window.has_value()) << c.what;
        EXPECT_EQ(*window, c.expected)
            << c.what << ": " << window->x << " " << window->y << " " << window->size << " "
            << window->left << " " << window->top << " " << window->right << " " << window->bottom;
    }
    // Wholly beyond the picture: no pixel to remove, no window.
    EXPECT_FALSE(removal_window(removal(big, -500, 2000, 49, 49), big).has_value());
}

// The order is left, top, right, bottom, with x divided by the width and y by the height. This is
// the "tall" window from above: cell 425 starts at 425 * 0.5859375 + 2700 = 2949.02 pixels, just
// left of the spot's box at 2950, so the fractions still enclose the whole box.
TEST(RemovalBox, IsTheWindowsCellsInFractionsOfThePicture) {
    const RemovalWindow window{2700, 1700, 600, 600, 1024, 425, 255, 599, 769};
    const std::array<double, 4> box = removal_box(window, {6000, 4000});
    const double d = 600.0 / 1024.0;
    EXPECT_DOUBLE_EQ(box[0], (d * 425 + 2700) / 6000);
    EXPECT_DOUBLE_EQ(box[1], (d * 255 + 1700) / 4000);
    EXPECT_DOUBLE_EQ(box[2], (d * 599 + 2700) / 6000);
    EXPECT_DOUBLE_EQ(box[3], (d * 769 + 1700) / 4000);
}

// The model's colour of picture pixel (x, y) of `values` (width wide).
std::array<float, 3> model_color(const std::vector<float>& values, std::uint32_t width,
                                 std::int64_t x, std::int64_t y) {
    // The nine values are read row by row. The sums stay in float, since the mirror test compares
    // them with the kernel's output for exact equality; a detour through double could change the
    // last bit.
    const detail::FloatMatrix m = detail::to_float_matrix(detail::rec2020_to_srgb_primaries());
    const float* c =
        &values[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
    return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
            m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}

TEST(RemovalAnalysis, MirrorsASmallPictureIntoItsWindow) {
    // 40 x 30 in a 512-pixel window: one window pixel per analysis pixel, the
    // picture reflected about its edges beyond them.
    const ImageSize size{40, 30};
    const RetouchData data = removal(size, 20, 15, 4, 4);
    const RemovalWindow window = *removal_window(data, size);
    // The picture is smaller than the window on both axes, so the window is centred on the spot
    // and its corner is negative: 20 - 256 = -236 and 15 - 256 = -241.
    ASSERT_EQ(window.x, -236);
    ASSERT_EQ(window.y, -241);
    palomir::testing::OperatorRig rig;
    Graph graph;
    const std::vector<float> values =
        palomir::testing::pattern_values(palomir::testing::image_descriptor(40, 30), 4);
    const NodeId picture =
        rig.add_values(graph, palomir::testing::image_descriptor(40, 30), values);
    const Result<NodeId> analysis = add_removal_analysis(graph, picture, data, window);
    ASSERT_TRUE(analysis.ok()) << describe_error(analysis.error());
    EXPECT_EQ(graph.size(), 3u);  // no reduction for cells of one pixel
    EXPECT_EQ(graph.node(*analysis).name(), "retouch.removal_analysis");
    EXPECT_EQ(graph.descriptor(*analysis).size, (ImageSize{512, 512}));
    // Columns 230 to 289 and rows 236 to 275 of the window cover picture columns -6 to 53 and rows
    // -5 to 34. The region thus crosses all four edges of the 40 x 30 picture, and at 60 x 40 it
    // needs more than one tile of 32.
    Result<CpuImage> image = rig.render(graph, *analysis, {230, 236, 60, 40}, 32);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    const SpotShape shape = spot_shape(data, size);
    for (std::uint32_t v = 236; v < 276; ++v) {
        for (std::uint32_t u = 230; u < 290; ++u) {
            const std::int64_t x = kernels::removal::mirror(std::int64_t{u} - 236, 40);
            const std::int64_t y = kernels::removal::mirror(std::int64_t{v} - 241, 30);
            const std::array<float, 3> expected = model_color(values, 40, x, y);
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(image->value(u, v, c), expected[c]) << u << ", " << v;
            // The fourth channel carries the spot's weight, taken at the centre of the mirrored
            // picture pixel, so the mask is reflected together with the colours.
            ASSERT_EQ(image->value(u, v, 3), spot_weight(shape, x + 0.5, y + 0.5));
        }
    }
    // Left of the picture, window pixel 235 mirrors to column 1.
    EXPECT_EQ(image->value(235, 250, 0), model_color(values, 40, 1, 9)[0]);
}

TEST(RemovalAnalysis, AveragesLargeWindowsInBlocks) {
    // A 2000 x 40 picture and a spot of half its width: a 2000-pixel window
    // shared among 1024 analysis pixels of 1 or 2 columns and rows each.
    const ImageSize size{2000, 40};
    const RetouchData data = removal(size, 1000, 20, 499, 10);
    // The box is 2 * 499 + 2 = 1000 pixels wide, which doubles to 2000. The window starts at x = 0
    // and y = 20 - 1000 = -980, far above a picture of 40 rows, so the mirror has to fold many
    // times over the window's height.
    const RemovalWindow window = *removal_window(data, size);
    ASSERT_EQ(window.size, 2000u);
    ASSERT_EQ(window.analysis, 1024u);
    palomir::testing::OperatorRig rig;
    Graph graph;
    const std::vector<float> values =
        palomir::testing::pattern_values(palomir::testing::image_descriptor(2000, 40), 5);
    const NodeId picture =
        rig.add_values(graph, palomir::testing::image_descriptor(2000, 40), values);
    const NodeId analysis = *add_removal_analysis(graph, picture, data, window);
    // Window row 980 is the picture's row 0. Analysis rows 500 to 502 take in window rows from
    // about 976 to 982, so their blocks lie on both sides of the top edge.
    Result<CpuImage> image = rig.render(graph, analysis, {510, 500, 4, 3}, 64);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (std::uint32_t v = 500; v < 503; ++v) {
        for (std::uint32_t u = 510; u < 514; ++u) {
            // A block runs from its own start up to the start of the next, so neighbours neither
            // overlap nor leave a gap even though 2000 / 1024 is not whole.
            const auto block = [&](std::int64_t k) {
                return kernels::removal::block_start(k, 2000, 1024);
            };
            double sum[3] = {0, 0, 0};
            std::int64_t count = 0;
            for (std::int64_t wy = block(v); wy < block(v + 1); ++wy) {
                for (std::int64_t wx = block(u); wx < block(u + 1); ++wx) {
                    const std::array<float, 3> c =
                        model_color(values, 2000, kernels::removal::mirror(wx + window.x, 2000),
                                    kernels::removal::mirror(wy + window.y, 40));
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                    ++count;
                }
            }
            for (std::size_t c = 0; c < 3; ++c) {
                // The sum here is kept in double, so a small tolerance replaces the exact
                // comparison of the previous test.
                EXPECT_NEAR(image->value(u, v, c), sum[c] / count, 1e-5) << u << ", " << v;
            }
        }
    }
    EXPECT_TRUE(
        palomir::testing::matches_reference(rig, graph, analysis, std::vector<std::uint32_t>{64}));
}

TEST(RemovalAnalysis, MatchesItsTwinOverTheRegionTable) {
    const ImageSize size{300, 200};
    // The second point's pressure of 0.5 halves its radius from 15 to 7.5 pixels, and the feather
    // of 0.4 gives the fourth channel weights between 0 and 1, which a hard ellipse does not.
    const RetouchData brush{RetouchMethod::remove,
                            RetouchBrush{{{0.05, {{0.3, 0.4, 1.0}, {0.6, 0.5, 0.5}}}}},
                            {0.0, 0.0},
                            0.4,
                            1.0};
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(300, 200), 6);
    const NodeId analysis =
        *add_removal_analysis(graph, picture, brush, *removal_window(brush, size));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, analysis,
                                                    std::vector<std::uint32_t>{16, 64}));
}

using RemovalWindowDeathTest = ::testing::Test;

// Both functions state the same contract, so one pattern serves for both. A clone is a valid spot
// of the wrong method; a removal with an offset has the right method but is one that retouch_data
// refuses.
TEST_F(RemovalWindowDeathTest, TheSpotWasCheckedAndRemoves) {
    const std::string report =
        palomir::testing::contract_report("removes(data)", "the spot was checked and removes");
    RetouchData clone = removal({100, 100}, 50, 50, 5, 5);
    clone.method = RetouchMethod::clone;
    clone.offset = {0.1, 0.0};
    EXPECT_DEATH((void)removal_window(clone, {100, 100}), report);
    RetouchData unchecked = removal({100, 100}, 50, 50, 5, 5);
    unchecked.offset = {0.1, 0.0};
    Graph graph;
    // The graph is empty and the window is blank, so this report can appear only if the spot is
    // examined before either of them is used.
    EXPECT_DEATH((void)add_removal_analysis(graph, NodeId{0}, unchecked, RemovalWindow{}), report);
}

}  // namespace
}  // namespace palomir::operators
