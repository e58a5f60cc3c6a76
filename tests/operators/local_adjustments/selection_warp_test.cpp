/*
 * Checks the weights a selection gives when the photo reaches the canvas through a warp, which is
 * a matrix with an optional lens stage. The helpers build the warp and the lens, a SourceMapping
 * pairs the warp with the size of the source grid, and SelectionGraph evaluates a shape on the
 * canvas. Expected weights come from a graph without a warp, from a ramp formula worked out in the
 * test, or from the rig's reference comparison. The last test covers mismatched sizes and which
 * selections let the warp into their hash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "palomir/operators/kernel_dispatch.hpp"
#include "selection_fixture.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using testing_selection::raster_of;
using testing_selection::SelectionGraph;
using testing_selection::stroke;

// A warp from a source grid onto a canvas by a centred matrix.
SourceWarp warp_of(ImageSize source, ImageSize canvas, std::array<float, 9> inverse) {
    // The matrix runs backwards, from canvas to source, with both grids measured from their
    // centres. The half sizes move the origin there and back, so they must be halves of the same
    // sizes stored above.
    SourceWarp warp;
    warp.canvas = canvas;
    warp.parameters.input_width = source.width;
    warp.parameters.input_height = source.height;
    std::copy(inverse.begin(), inverse.end(), warp.parameters.inverse);
    warp.parameters.half_canvas_x = canvas.width / 2.0f;
    warp.parameters.half_canvas_y = canvas.height / 2.0f;
    warp.parameters.half_input_x = source.width / 2.0f;
    warp.parameters.half_input_y = source.height / 2.0f;
    return warp;
}

// With one factor in every table entry, the lookup gives that factor wherever a point falls. The
// leading 20 and 10 are the middle of a 40 x 20 grid, so this lens only suits tests with that
// source size.
SourceWarpLens lens_of(float factor) {
    SourceWarpLens lens;
    lens.parameters = {20.0f, 10.0f, 25.0f, 1.0f, 1.0f};
    lens.tables.fill(factor);
    return lens;
}

constexpr std::array<float, 9> k_identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(WarpedSelection, AnIdentityWarpDrawsAsTheSourceGrid) {
    const ImageSize size{40, 20};
    const LinearGradient gradient{0.1, 0.2, 0.9, 0.7};
    SelectionGraph plain(gradient, false, 1.0, size);
    SourceMapping mapping{size, warp_of(size, size, k_identity)};
    SelectionGraph warped(gradient, false, 1.0, size, {}, mapping);
    // A lens factor of 1 leaves points in place, so the lens path must agree with the other two
    // graphs.
    mapping.warp->lens = lens_of(1.0f);
    SelectionGraph lens(gradient, false, 1.0, size, {}, mapping);
    const std::vector<float> expected = plain.weights();
    const std::vector<float> through_warp = warped.weights();
    const std::vector<float> through_lens = lens.weights();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(through_warp[i], expected[i], 1e-5f) << i;
        EXPECT_NEAR(through_lens[i], expected[i], 1e-5f) << i;
    }
}

TEST(WarpedSelection, FollowsThePhotoOntoTheCanvas) {
    // The canvas shows the source at half scale: canvas pixel (x, y) shows
    // source point 2 (x + 0.5 - 10) + 20 in x.
    const ImageSize source{40, 20};
    const ImageSize canvas{20, 10};
    const SourceMapping mapping{source, warp_of(source, canvas, {2, 0, 0, 0, 2, 0, 0, 0, 1})};
    SelectionGraph s(LinearGradient{0.25, 0.5, 0.75, 0.5}, false, 1.0, canvas, {}, mapping);
    const std::vector<float> w = s.weights();
    for (std::uint32_t x = 0; x < 20; ++x) {
        // The mapping above reduces to 2 (x + 0.5). Pixel 10 shows source x = 21, so t = (0.525 -
        // 0.25) / 0.5 = 0.55 and the weight is 1 - 0.3025 * 1.9 = 0.425.
        const float source_x = 2.0f * (x + 0.5f);
        const float t = (source_x / 40.0f - 0.25f) / 0.5f;
        const float c = std::clamp(t, 0.0f, 1.0f);
        // Both ends of the gradient have y = 0.5, so the weight depends on x alone and one row is
        // enough to check.
        EXPECT_NEAR(w[5 * 20 + x], 1.0f - c * c * (3.0f - 2.0f * c), 1e-5f) << x;
    }
    // A lens factor of one half pulls every point halfway to the optical centre.
    SourceMapping lens_mapping{source, warp_of(source, source, k_identity)};
    lens_mapping.warp->lens = lens_of(0.5f);
    SelectionGraph pulled(LinearGradient{0.25, 0.5, 0.75, 0.5}, false, 1.0, source, {},
                          lens_mapping);
    const std::vector<float> p = pulled.weights();
    for (std::uint32_t x = 0; x < 40; ++x) {
        // Column 0 lands on 10.25 and column 39 on 29.75, so t runs from 0.0125 to 0.9875 and the
        // whole ramp is seen without reaching the clamp.
        const float source_x = 20.0f + (x + 0.5f - 20.0f) * 0.5f;
        const float c = std::clamp((source_x / 40.0f - 0.25f) / 0.5f, 0.0f, 1.0f);
        EXPECT_NEAR(p[10 * 40 + x], 1.0f - c * c * (3.0f - 2.0f * c), 1e-5f) << x;
    }
}

TEST(WarpedSelection, PixelsBehindTheHorizonAreUnselected) {
    // d = 1 - 0.1 a is not above 0 from a = x + 0.5 - 20 >= 10 on.
    const ImageSize size{40, 10};
    // The bottom row of the matrix gives the divisor d. Column 29 has a = 9.5 and d = 0.05, column
    // 30 has a = 10.5 and d = -0.05.
    const SourceMapping mapping{size, warp_of(size, size, {1, 0, 0, 0, 1, 0, -0.1f, 0, 1})};
    // The selection is inverted: inside the large ellipse the weight is 0, and a pixel without a
    // source point counts as outside the shape, so it ends at 1 times 0.6.
    SelectionGraph s(RadialGradient{0.5, 0.5, 4, 4, 0, 0}, true, 0.6, size, {}, mapping);
    const std::vector<float> w = s.weights();
    // Near the horizon the source points run far away, out of the ellipse.
    for (std::uint32_t x = 0; x < 25; ++x) EXPECT_EQ(w[x], 0.0f) << x;
    // Columns 25 to 29 are left unchecked, because dividing by a d close to 0 throws their source
    // points far out. At column 29 the x offset is already 9.5 / 0.05 = 190 pixels.
    for (std::uint32_t x = 30; x < 40; ++x) EXPECT_EQ(w[x], 0.6f) << x;
}

TEST(WarpedSelection, GeometricKindsMatchTheirTwinsThroughAWarp) {
    const ImageSize source{61, 47};
    const ImageSize canvas{53, 41};
    SourceMapping mapping{
        source, warp_of(source, canvas, {1.1f, 0.1f, 2, -0.05f, 0.95f, -1, 0.002f, 0.001f, 1})};
    SourceWarpLens lens;
    lens.parameters = {30.0f, 24.0f, 38.0f, 1.02f, 1.1f};
    // The entries climb from 1.000 to 1.064 and start again at index 65, so reading a wrong
    // neighbouring entry changes the result.
    for (std::size_t i = 0; i < lens.tables.size(); ++i) lens.tables[i] = 1.0f + 0.001f * (i % 65);
    mapping.warp->lens = lens;
    // Declared before the shapes and so destroyed after them, which keeps the rig alive as long as
    // the raster made with it.
    palomir::testing::OperatorRig raster_rig;
    std::vector<std::uint8_t> samples(6 * 5);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 53 % 256);
    const SelectionShape shapes[] = {
        LinearGradient{0.1, 0.2, 0.8, 0.9},
        RadialGradient{0.4, 0.6, 0.3, 0.2, 30, 0.5},
        BrushSelection{{stroke(0.1, 0.5, 0.7, {{0.2, 0.2, 1}, {0.6, 0.5, 0.5}, {0.9, 0.9, 1}})}},
        RasterSelection{
            raster_of(raster_rig, 6, 5, 1, samples), {0}, RasterPlacement{0.5, 0.5, 0.8, 10}},
    };
    for (const SelectionShape& shape : shapes) {
        SelectionGraph s(shape, false, 0.9, canvas, {}, mapping);
        // The node id is dereferenced on the next line, so a failed add has to stop the test here.
        ASSERT_TRUE(s.added.ok());
        EXPECT_TRUE(palomir::testing::matches_reference(s.rig, s.graph, *s.added)) << shape.index();
    }
}

TEST(WarpedSelection, TheMappingIsChecked) {
    const ImageSize source{40, 20};
    // The warp starts from 40 x 21 and the mapping says 40 x 20. One row of difference is enough
    // to be refused, even for WholeImage, whose weights need no positions.
    const SourceMapping wrong{source, warp_of({40, 21}, {30, 30}, k_identity)};
    const Result<SelectionData> data = selection_data(WholeImage{}, false, 1.0, wrong);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(),
              invalid_argument("mapping", "the warp does not start from the source grid",
                               "the selection cannot be evaluated"));

    // The image must be the warp's canvas.
    const SourceMapping mapping{source, warp_of(source, {30, 30}, k_identity)};
    const SelectionNode node(*selection_data(LinearGradient{0, 0, 1, 1}, false, 1.0, mapping));
    // This has the size of the source grid, which is the wrong one here: the node runs after the
    // warp and sees the 30 x 30 canvas.
    const ImageDescriptor grid[] = {palomir::testing::image_descriptor(40, 20)};
    EXPECT_EQ(
        node.output_descriptor(grid).error(),
        detail::input_error("selection", "the image is not the one the source mapping describes"));
    const ImageDescriptor canvas[] = {palomir::testing::image_descriptor(30, 30)};
    EXPECT_TRUE(node.output_descriptor(canvas).ok());

    // Geometric kinds hash the warp; the others do not.
    const auto key = [&](const SelectionShape& shape, const SourceMapping& m) {
        Hasher hasher;
        SelectionNode(*selection_data(shape, false, 1.0, m)).hash(hasher);
        return hasher.finish();
    };
    SourceMapping other = mapping;
    // One matrix element is the only difference between the two mappings, so unequal keys show
    // that the matrix itself is hashed and not just the presence of a warp.
    other.warp->parameters.inverse[1] = 0.01f;
    EXPECT_NE(key(LinearGradient{0, 0, 1, 1}, mapping), key(LinearGradient{0, 0, 1, 1}, other));
    EXPECT_NE(key(LinearGradient{0, 0, 1, 1}, mapping),
              key(LinearGradient{0, 0, 1, 1}, SourceMapping{source}));
    EXPECT_EQ(key(LuminanceRange{0, 1, 0}, mapping),
              key(LuminanceRange{0, 1, 0}, SourceMapping{source}));
}

}  // namespace
}  // namespace palomir::operators
