/*
 * Renders selection nodes over small canvases and checks the weights, the descriptors and regions
 * they accept, and their cache keys. Most tests go through SelectionGraph, which builds the
 * canvas, adds the lightness or brush colour node that a shape needs, and then adds the selection
 * node. The expected weights follow one rule throughout: the shape gives a value from 0 to 1,
 * inversion turns it into 1 minus that value, and the amount scales the result last. Pixels are
 * sampled at their centres, so pixel i of a row of n lies at (i + 0.5) / n.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/kernels/selection.hpp"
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
using testing_selection::raster_of;
using testing_selection::SelectionGraph;
using testing_selection::stroke;

// The cubic ramp 3t^2 - 2t^3, written out apart from the kernels so that the gradient test has an
// expectation of its own.
float smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Compares the rendered result of each shape with the reference implementation, so it catches the
// two drifting apart but not an error they share. The tests below pin down actual values.
TEST(SelectionNode, EveryKindMatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig raster_rig;
    // Fills 5 x 4 samples in 3 planes. The step of 37 wraps past 255, as from 222 at i = 6 to 3 at
    // i = 7, so the samples hold both gentle steps and sharp drops.
    std::vector<std::uint8_t> samples(5 * 4 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i * 37 % 256);
    const auto raster = raster_of(raster_rig, 5, 4, 3, samples);
    // The automatic mask makes SelectionGraph add a brush colour node as a second input, so the
    // brush list below runs both with and without one.
    BrushStroke automatic = stroke(0.2, 0.4, 0.8, {{0.3, 0.4, 1}, {0.5, 0.6, 0.7}, {0.7, 0.3, 0.9}},
                                   BrushMode::paint, true);
    const SelectionShape shapes[] = {
        LinearGradient{0.1, 0.2, 0.8, 0.9},
        RadialGradient{0.4, 0.6, 0.3, 0.2, 30, 0.5},
        BrushSelection{{stroke(0.1, 0.5, 0.7, {{0.2, 0.2, 1}, {0.6, 0.5, 0.5}, {0.9, 0.9, 1}}),
                        stroke(0.05, 0.0, 0.5, {{0.5, 0.5, 1}}, BrushMode::erase)}},
        BrushSelection{{stroke(0.1, 0.5, 0.7, {{0.2, 0.8, 1}, {0.5, 0.2, 0.8}}), automatic}},
        LuminanceRange{0.2, 0.7, 0.15},
        ColorRange{{{0.2, 0.5, 0.1}, {0.8, 0.3, 0.4}}, 0.6},
        RasterSelection{raster, {2, 0}, {}},
        RasterSelection{raster, {1}, RasterPlacement{0.4, 0.6, 0.7, 20}},
        WholeImage{},
    };
    for (const SelectionShape& shape : shapes) {
        // Invert is set just for the variant's second alternative. The amount of 0.8 keeps the
        // final scaling in play.
        SelectionGraph s(shape, shape.index() == 1, 0.8, {67, 45});
        ASSERT_TRUE(s.added.ok());
        EXPECT_TRUE(palomir::testing::matches_reference(s.rig, s.graph, *s.added)) << shape.index();
    }
}

// Holds because the amount is applied after inversion: 0 x (1 - w) is 0 whatever w is. Inverting
// last would give 1 everywhere.
TEST(SelectionNode, AnAmountOfZeroSelectsNothingInvertedOrNot) {
    palomir::testing::OperatorRig raster_rig;
    const auto raster = raster_of(raster_rig, 1, 1, 1, {200});
    const SelectionShape shapes[] = {
        LinearGradient{0, 0, 1, 1},
        RadialGradient{0.5, 0.5, 1, 1, 0, 0.2},
        BrushSelection{{stroke(0.5, 0.2, 1, {{0.5, 0.5, 1}})}},
        LuminanceRange{0, 1, 0},
        ColorRange{{{0.1, 0.1, 0.1}}, 1},
        RasterSelection{raster, {0}, {}},
        WholeImage{},
    };
    for (const SelectionShape& shape : shapes) {
        for (const bool invert : {false, true}) {
            SelectionGraph s(shape, invert, 0.0, {9, 7});
            for (const float w : s.weights()) EXPECT_EQ(w, 0.0f) << shape.index();
        }
    }
}

// The gradient runs from x = 0.2 to 0.8. Pixel 0 lies at 0.05, before the start, and gets exactly
// 1; pixel 9 lies at 0.95, past the end, and gets exactly 0.
TEST(SelectionNode, LinearGradientsRunFromFullEffectToNone) {
    const ImageSize size{10, 2};
    SelectionGraph forward(LinearGradient{0.2, 0.5, 0.8, 0.5}, false, 1.0, size);
    SelectionGraph backward(LinearGradient{0.8, 0.5, 0.2, 0.5}, false, 1.0, size);
    const std::vector<float> w = forward.weights();
    const std::vector<float> mirrored = backward.weights();
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[9], 0.0f);
    // Pixel 4 lies at 0.45, so t = 0.25 / 0.6, about 0.417, and the weight is about 0.624.
    EXPECT_NEAR(w[4], 1.0f - smooth((0.45f - 0.2f) / 0.6f), 1e-6f);
    // Swapping the ends replaces t by 1 - t, and the ramp is symmetric: its value at 1 - t is 1
    // minus its value at t.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(mirrored[i], 1.0f - w[i], 1e-6f) << i;
}

// An odd size puts the centre of pixel 10 exactly at 0.5. Four pixels away is 4 / 21, about 0.19,
// which is inside the radius of 0.3 along x but outside the 0.15 along y.
TEST(SelectionNode, RadialGradientsAreEllipses) {
    const ImageSize size{21, 21};
    const auto at = [&](const std::vector<float>& w, int x, int y) { return w[y * 21 + x]; };
    SelectionGraph hard(RadialGradient{0.5, 0.5, 0.3, 0.15, 0, 0}, false, 1.0, size);
    const std::vector<float> h = hard.weights();
    EXPECT_EQ(at(h, 10, 10), 1.0f);
    EXPECT_EQ(at(h, 14, 10), 1.0f);
    EXPECT_EQ(at(h, 10, 14), 0.0f);
    // With a feather of 0 the edge is a hard step, with no values in between.
    for (const float v : h) EXPECT_TRUE(v == 0.0f || v == 1.0f);

    // A quarter turn swaps the axes, so the two pixels checked above exchange their results.
    SelectionGraph turned(RadialGradient{0.5, 0.5, 0.3, 0.15, 90, 0}, false, 1.0, size);
    const std::vector<float> t = turned.weights();
    EXPECT_EQ(at(t, 14, 10), 0.0f);
    EXPECT_EQ(at(t, 10, 14), 1.0f);

    // Inverted at amount 0.5, the weight rises from 0.5 x (1 - 1) = 0 at the centre to 0.5 x (1 -
    // 0) = 0.5 outside. Pixel 20 is 10 / 21, about 0.48, from the centre and so beyond the radius
    // of 0.4.
    SelectionGraph soft(RadialGradient{0.5, 0.5, 0.4, 0.4, 0, 1}, true, 0.5, size);
    const std::vector<float> s = soft.weights();
    EXPECT_NEAR(at(s, 10, 10), 0.0f, 1e-6f);
    for (int x = 11; x < 21; ++x) EXPECT_GE(at(s, x, 10), at(s, x - 1, 10));
    EXPECT_GT(at(s, 13, 10), 0.0f);
    EXPECT_LT(at(s, 13, 10), 0.5f);
    EXPECT_EQ(at(s, 20, 10), 0.5f);
}

TEST(SelectionNode, RastersCoverTheSourceOrTheirPlacement) {
    palomir::testing::OperatorRig raster_rig;
    // Unplaced: a 2 x 1 raster spans the 8-pixel row and clamps to its edges.
    SelectionGraph spread(RasterSelection{raster_of(raster_rig, 2, 1, 1, {0, 255}), {0}, {}}, false,
                          1.0, {8, 4});
    const std::vector<float> w = spread.weights();
    // Pixel x lands at (x + 0.5) / 8 x 2 - 0.5 in raster samples. Pixel 3 gives 0.375, which is
    // also the blend of 0 and 1 there; pixels 0 and 7 give -0.375 and 1.375 and clamp to the end
    // samples. Index 31 is the last pixel of the last row, which the single raster row must reach
    // too.
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[3], 0.375f, 1e-6f);
    EXPECT_EQ(w[7], 1.0f);
    EXPECT_EQ(w[31], 1.0f);

    SelectionGraph constant(RasterSelection{raster_of(raster_rig, 1, 1, 1, {51}), {0}, {}}, false,
                            1.0, {5, 3});
    // Bytes are scaled by 255, so 51 becomes 0.2.
    for (const float v : constant.weights()) EXPECT_NEAR(v, 0.2f, 1e-6f);

    // Placed at half scale in the middle: 0 outside its rectangle.
    SelectionGraph placed(RasterSelection{raster_of(raster_rig, 2, 2, 1, {255, 255, 255, 255}),
                                          {0},
                                          RasterPlacement{0.5, 0.5, 0.5, 0}},
                          false, 1.0, {8, 8});
    const std::vector<float> p = placed.weights();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Half scale around 0.5 covers 0.25 to 0.75, which is 2 to 6 in pixels. The centres
            // from 2.5 to 5.5 lie within it, so pixels 2 to 5 are selected.
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            EXPECT_EQ(p[y * 8 + x], inside ? 1.0f : 0.0f) << x << "," << y;
        }
    }

    // The largest of the instances; none selects nothing.
    const auto planes = raster_of(raster_rig, 1, 1, 3, {10, 200, 90});
    SelectionGraph both(RasterSelection{planes, {0, 2}, {}}, false, 1.0, {3, 3});
    // Instances 0 and 2 hold 10 and 90, so the result is 90 / 255. The 200 of instance 1 must not
    // leak in, as it is not listed.
    for (const float v : both.weights()) EXPECT_NEAR(v, 90.0f / 255.0f, 1e-6f);
    // With no instances the weight is 0 before inversion, so inverting gives the full amount of
    // 0.7.
    SelectionGraph none(RasterSelection{planes, {}, {}}, true, 0.7, {3, 3});
    for (const float v : none.weights()) EXPECT_NEAR(v, 0.7f, 1e-6f);
}

TEST(SelectionNode, LuminanceRangesSelectBandsOfLightness) {
    const ImageSize size{4, 1};
    // Lightness about 0.3, 0.49, 1 and far above 1.
    std::vector<float> values{0.05f, 0.05f, 0.05f, 1, 0.18f, 0.18f, 0.18f, 1,
                              1,     1,     1,     1, 30,    30,    30,    1};
    // The range from 0 to 1 must take every pixel, even the last one with a lightness far above 1:
    // the upper end of 1 does not cut off highlights.
    SelectionGraph all(LuminanceRange{0, 1, 0}, false, 1.0, size, values);
    for (const float v : all.weights()) EXPECT_EQ(v, 1.0f);
    SelectionGraph band(LuminanceRange{0.4, 0.6, 0}, false, 1.0, size, values);
    EXPECT_EQ(band.weights(), (std::vector<float>{0, 1, 0, 0}));
    // The falloff reaches 0.5 beyond either end of the band. Lightness 0.3 is 0.1 below it and
    // lightness 1 is 0.4 above it, so both get partial weights, while 0.49 inside the band stays
    // at exactly 1.
    SelectionGraph soft(LuminanceRange{0.4, 0.6, 0.5}, false, 1.0, size, values);
    const std::vector<float> s = soft.weights();
    EXPECT_GT(s[0], 0.0f);
    EXPECT_LT(s[0], 1.0f);
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_GT(s[2], 0.0f);
    EXPECT_LT(s[2], 1.0f);
}

// The lightness node and the luminance range are a pair: the first turns the picture into one
// channel of data, and the second accepts that and not the picture. Neither is cached, and each
// reads its own pixel. Changing the descriptor on one side breaks the other.
TEST(SelectionNode, ALuminanceRangeReadsThePicturesLightnessAtItsPixel) {
    const LightnessNode lightness;
    EXPECT_EQ(lightness.name(), "selection.lightness");
    EXPECT_EQ(lightness.cache_policy(), pipeline::CachePolicy::none);
    EXPECT_TRUE(lightness.reads_own_pixel(0));
    const ImageDescriptor picture = palomir::testing::image_descriptor(8, 6);
    const ImageDescriptor lightness_image = *lightness.output_descriptor({&picture, 1});
    EXPECT_EQ(lightness_image.layout, PixelLayout::single_channel);
    EXPECT_EQ(lightness_image.encoding, PixelEncoding::data);
    EXPECT_EQ(lightness_image.size, (ImageSize{8, 6}));
    // The node refuses its own output as input, so lightness cannot be measured twice by mistake.
    EXPECT_EQ(lightness.output_descriptor({&lightness_image, 1}).error(),
              detail::input_error("selection.lightness", "expected four-channel linear Rec.2020"));

    const SourceMapping mapping{{8, 6}};
    const SelectionNode range(*selection_data(LuminanceRange{0.2, 0.6, 0.1}, false, 1.0, mapping));
    EXPECT_TRUE(range.reads_lightness());
    EXPECT_EQ(range.cache_policy(), pipeline::CachePolicy::none);
    EXPECT_TRUE(range.reads_own_pixel(0));
    EXPECT_TRUE(range.output_descriptor({&lightness_image, 1}).ok());
    EXPECT_EQ(range.output_descriptor({&picture, 1}).error(),
              detail::input_error("selection", "expected the lightness of the picture"));
    // The other kinds read the picture and are kept.
    const SelectionNode gradient(*selection_data(LinearGradient{0, 0, 1, 1}, false, 1.0, mapping));
    EXPECT_FALSE(gradient.reads_lightness());
    EXPECT_EQ(gradient.cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(gradient.output_descriptor({&lightness_image, 1}).error(),
              detail::input_error("selection", "expected four-channel linear Rec.2020"));

    // The lightness of each pixel, the very number the range compares.
    const ImageSize size{5, 1};
    // Five pixels of four values: a dark grey, a colour, white, one with a negative red, and one
    // far above white. The last two are where a clamp on one side alone would show.
    const std::vector<float> values{0.05f, 0.05f, 0.05f, 1,    0.18f, 0.3f, 0.1f, 1,  1,  1,
                                    1,     1,     -1,    0.2f, 0.1f,  1,    30,   30, 30, 1};
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId canvas =
        rig.add_values(graph, palomir::testing::image_descriptor(size.width, size.height), values);
    const pipeline::NodeId inputs[] = {canvas};
    const pipeline::NodeId measured = *graph.add(std::make_shared<LightnessNode>(), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, measured, pipeline::bounds(size), 16);
    ASSERT_TRUE(image.ok());
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    // Asks for exact equality with the kernel function given the same matrix. Alpha, the fourth
    // value of each pixel, takes no part.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(image->values[i],
                  kernels::selection::lightness(m.data(), values[4 * i], values[4 * i + 1],
                                                values[4 * i + 2]))
            << i;
    }
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, measured));
}

// A pixel equal to a sample gets exactly 1. The blue and black pixels get 0 from the red sample
// alone.
TEST(SelectionNode, ColorRangesSelectNearTheirSamples) {
    const ImageSize size{3, 1};
    std::vector<float> values{0.6f, 0.2f, 0.1f, 1, 0.1f, 0.3f, 0.8f, 1, 0, 0, 0, 1};
    SelectionGraph red(ColorRange{{{0.6, 0.2, 0.1}}, 0.5}, false, 1.0, size, values);
    const std::vector<float> w = red.weights();
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 0.0f);
    // Black matches only through samples near neutral.
    SelectionGraph grey(ColorRange{{{0.6, 0.2, 0.1}, {0.2, 0.2, 0.2}}, 0.5}, false, 1.0, size,
                        values);
    EXPECT_NEAR(grey.weights()[2], 1.0f, 1e-4f);
}

// The whole image has weight 1 everywhere, so the result is 0.3 x 1, or 0.3 x (1 - 1) = 0 when
// inverted.
TEST(SelectionNode, TheWholeImageIsTheAmountOrNothing) {
    SelectionGraph whole(WholeImage{}, false, 0.3, {5, 4});
    for (const float v : whole.weights()) EXPECT_EQ(v, 0.3f);
    SelectionGraph inverted(WholeImage{}, true, 0.3, {5, 4});
    for (const float v : inverted.weights()) EXPECT_EQ(v, 0.0f);
}

TEST(SelectionNode, RefusesInputsItCannotTake) {
    const SelectionNode whole(*selection_data(WholeImage{}, false, 1.0, SourceMapping{{8, 6}}));
    // The rows change the encoding, the layout and the size in turn. The last is 8 x 7 against a
    // mapping of 8 x 6, one row too many.
    const struct {
        ImageDescriptor image;
        const char* problem;
    } cases[] = {
        {palomir::testing::image_descriptor(8, 6, PixelLayout::four_channel,
                                            PixelEncoding::display_linear),
         "expected four-channel linear Rec.2020"},
        {palomir::testing::image_descriptor(8, 6, PixelLayout::single_channel,
                                            PixelEncoding::scene_linear),
         "expected four-channel linear Rec.2020"},
        {palomir::testing::image_descriptor(8, 7),
         "the image is not the one the source mapping describes"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.image};
        const Result<ImageDescriptor> output = whole.output_descriptor(inputs);
        ASSERT_FALSE(output.ok()) << c.problem;
        EXPECT_EQ(output.error(), detail::input_error("selection", c.problem));
    }
    const ImageDescriptor image = palomir::testing::image_descriptor(8, 6);
    const ImageDescriptor inputs[] = {image};
    const Result<ImageDescriptor> output = whole.output_descriptor(inputs);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->layout, PixelLayout::single_channel);
    EXPECT_EQ(output->encoding, PixelEncoding::data);
    EXPECT_EQ(output->size, (ImageSize{8, 6}));
    EXPECT_EQ(whole.input_count(), 1u);
    // A whole image asks for the requested region as it is, without the border that the brush
    // below needs.
    EXPECT_EQ(whole.input_region(0, {1, 2, 3, 4}, inputs), (PixelRegion{1, 2, 3, 4}));

    // 257 points need two rows of colours.
    BrushSelection brush{{testing_selection::stroke(
        0.1, 0, 1, std::vector<BrushPoint>(257, {0.5, 0.5, 1}), BrushMode::paint, true)}};
    const SelectionNode automatic(*selection_data(brush, false, 1.0, SourceMapping{{8, 6}}));
    EXPECT_EQ(automatic.input_count(), 2u);
    // One row is too few and three are too many: the size must match the number of points exactly.
    for (const std::uint32_t rows : {1u, 3u}) {
        const ImageDescriptor colors[] = {
            image, palomir::testing::image_descriptor(256, rows, PixelLayout::four_channel,
                                                      PixelEncoding::data)};
        EXPECT_EQ(
            automatic.output_descriptor(colors).error(),
            detail::input_error("selection", "expected the colours under the brush's points"));
    }
    const ImageDescriptor colors[] = {
        image,
        palomir::testing::image_descriptor(256, 2, PixelLayout::four_channel, PixelEncoding::data)};
    EXPECT_TRUE(automatic.output_descriptor(colors).ok());
    // The automatic brush reads one pixel more on each side, clipped to the 8 x 6 image. Columns 0
    // to 2 grow to 0 to 3, as there is nothing to the left, and rows 2 to 5 grow to 1 to 5, as row
    // 5 is the last.
    EXPECT_EQ(automatic.input_region(0, {0, 2, 3, 4}, colors), (PixelRegion{0, 1, 4, 5}));
    EXPECT_EQ(automatic.input_region(0, {5, 0, 3, 6}, colors), (PixelRegion{4, 0, 4, 6}));
    // Any tile may need the colour of any point, so the second input is read whole whatever region
    // is asked for.
    EXPECT_EQ(automatic.input_region(1, {5, 0, 3, 6}, colors), (PixelRegion{0, 0, 256, 2}));
}

// Fixes the amount and the inversion, so two keys can differ just by the shape or the mapping.
Hash128 key_of(const SelectionShape& shape, SourceMapping mapping) {
    Hasher hasher;
    SelectionNode(*selection_data(shape, false, 1.0, mapping)).hash(hasher);
    return hasher.finish();
}

// A range or a whole image gives the same weights whatever the mapping, so its key leaves the
// mapping out. A gradient or a brush is placed through the mapping, and without it in the key a
// result for one source size could be taken for another.
TEST(SelectionNode, OnlyGeometricKindsHashTheirMapping) {
    const SourceMapping small{{40, 30}};
    const SourceMapping large{{80, 60}};
    EXPECT_EQ(key_of(LuminanceRange{0.1, 0.5, 0.2}, small),
              key_of(LuminanceRange{0.1, 0.5, 0.2}, large));
    EXPECT_EQ(key_of(ColorRange{{{0.1, 0.2, 0.3}}, 0.5}, small),
              key_of(ColorRange{{{0.1, 0.2, 0.3}}, 0.5}, large));
    EXPECT_EQ(key_of(WholeImage{}, small), key_of(WholeImage{}, large));
    EXPECT_NE(key_of(LinearGradient{0, 0, 1, 1}, small), key_of(LinearGradient{0, 0, 1, 1}, large));
    EXPECT_NE(key_of(BrushSelection{}, small), key_of(BrushSelection{}, large));
    // Neither shape has parameters to hash here, so the kind itself must be part of the key.
    EXPECT_NE(key_of(WholeImage{}, small), key_of(BrushSelection{}, small));
}

using SelectionNodeDeathTest = ::testing::Test;

// The record can be filled in directly, past the checks of selection_data. The constructor
// therefore checks it again and ends the process on the amount of 2, since this is a caller's
// mistake and not bad user input.
TEST_F(SelectionNodeDeathTest, TheRecordWasChecked) {
    SelectionData data{WholeImage{}, false, 2.0, SourceMapping{{4, 4}}};
    EXPECT_DEATH(SelectionNode{data}, "the selection was made by selection_data");
}

}  // namespace
}  // namespace palomir::operators
