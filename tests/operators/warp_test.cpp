/*
 * Checks the warp operator: how a transform, an optional lens correction and a canvas become
 * WarpData, and how that data maps points, crops and pixels. warp_data refuses unusable input and,
 * without the warp_onto tag, recentres the transformed photo on its canvas; with the tag it keeps
 * the transform as given. The same WarpData then serves the point functions, the crop functions,
 * the hash, the kernel's parameter blocks and WarpNode, which is rendered through a graph. The
 * sampler tests compare bicubic sampling with hand-worked values, with a written-out sum and with
 * itself one channel at a time. The last test covers broken preconditions, which stop the process
 * where bad input would be refused with an error.
 */
#include "palomir/operators/warp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {
namespace {

using color::Matrix3;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelRegion;

constexpr double k_pi = 3.141592653589793;

// The elements run row by row: 2 and 5 hold the shift, and 6 to 8 the row that yields the
// perspective divisor.
Matrix3 matrix(std::array<double, 9> elements) { return Matrix3{elements}; }

// The y axis points down, so a positive angle turns the picture clockwise on screen.
Matrix3 rotation(double degrees) {
    const double a = degrees * k_pi / 180.0;
    return matrix({std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a), 0.0, 0.0, 0.0, 1.0});
}

// A gentle perspective with a rotation and a shift.
Matrix3 perspective() { return matrix({0.98, -0.05, 3.0, 0.06, 1.01, -2.0, 0.0004, -0.0003, 1.0}); }

// The distortion factors fall from 1 at the centre to 0.8 at radius 1.5. Red and blue get slightly
// different scales, so the channels read from different places and a mix-up between them shows.
// The default centre lies off the middle, which also exposes code that assumes a centred lens. The
// result of lens_geometry is unwrapped twice, so this helper must only be used where a correction
// is produced.
LensGeometry barrel_lens(ImageSize size, io::LensCentre centre = {0.47, 0.53}) {
    io::LensCorrection correction;
    correction.centre = centre;
    correction.distortion = io::RadialProfile{{0.0, 0.5, 1.0, 1.5}, {1.0, 0.97, 0.9, 0.8}};
    correction.chromatic_red = io::RadialProfile{{0.0, 1.0}, {1.0, 1.004}};
    correction.chromatic_blue = io::RadialProfile{{0.0, 1.0}, {1.0, 0.997}};
    return *lens_geometry(correction, size).value();
}

// Pins the error code, the shared message and the two details that tell cases apart. The ASSERT
// leaves only this helper, so the calling test carries on with its next case.
void expect_unusable(const Result<WarpData>& result, const std::string& argument,
                     const std::string& reason) {
    ASSERT_FALSE(result.ok()) << reason;
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(result.error().message(), "the transform of the photo is not usable");
    EXPECT_EQ(result.error().details().at("argument"), DetailValue(argument));
    EXPECT_EQ(result.error().details().at("reason"), DetailValue(reason));
}

TEST(WarpData, IdentityAndQuarterTurn) {
    const WarpData identity =
        warp_data({600, 400}, Matrix3::identity(), std::nullopt, std::nullopt).value();
    EXPECT_EQ(identity.canvas, (ImageSize{600, 400}));
    EXPECT_EQ(identity.placed, Matrix3::identity());
    EXPECT_EQ(identity.inverse, Matrix3::identity());
    EXPECT_TRUE(identity.centred);

    const WarpData turned =
        warp_data({600, 400}, rotation(90.0), std::nullopt, std::nullopt).value();
    EXPECT_EQ(turned.canvas, (ImageSize{400, 600}));
    // In doubles the cosine of 90 degrees is about 6e-17 and not 0, hence the tolerance here,
    // while the canvas must still come out at exactly 400 by 600.
    EXPECT_NEAR(turned.warped_width, 400.0, 1e-9);
    // The photo's top-left corner lands at the canvas's top-right corner.
    const ImagePoint corner = warped_point(turned, {0.0, 0.0});
    EXPECT_NEAR(corner.x, 400.0, 1e-9);
    EXPECT_NEAR(corner.y, 0.0, 1e-9);

    // A shift alone is centred away; a large one does not keep the inverse from
    // being found.
    const WarpData shifted =
        warp_data({600, 400}, matrix({2.0, 0.0, 1e6, 0.0, 2.0, -3e6, 0.0, 0.0, 1.0}), std::nullopt,
                  std::nullopt)
            .value();
    EXPECT_EQ(shifted.canvas, (ImageSize{1200, 800}));
    // Only the scale is left of the transform: both shifts are gone exactly, although they were
    // millions of pixels.
    EXPECT_EQ(shifted.placed, Matrix3::diagonal({{2.0, 2.0, 1.0}}));
}

TEST(WarpData, RefusesWhatCannotBeWarped) {
    const double inf = std::numeric_limits<double>::infinity();
    const Matrix3 id = Matrix3::identity();
    expect_unusable(
        warp_data({600, 400}, matrix({1, 0, inf, 0, 1, 0, 0, 0, 1}), std::nullopt, std::nullopt),
        "transform", "an element is not finite");
    expect_unusable(warp_data({0, 400}, id, std::nullopt, std::nullopt), "input_size",
                    "the image is empty");
    // 16777217 is 2^24 + 1, one past the limit. Up to 2^24 a float holds every whole number, and
    // this is the first one it cannot hold.
    expect_unusable(warp_data({16777217, 4}, id, std::nullopt, std::nullopt), "input_size",
                    "the image is larger than 16777216 pixels on a side");
    expect_unusable(warp_data({600, 400}, id, std::nullopt, ImageSize{600, 0}), "canvas",
                    "the canvas is empty");
    // With the warp_onto tag the canvas is required and not optional, and it is held to the same
    // limit.
    expect_unusable(warp_data(warp_onto, {600, 400}, id, std::nullopt, {4, 16777217}), "canvas",
                    "the canvas is larger than 16777216 pixels on a side");
    // An extent that no longer fits the rest of the geometry must be noticed, even though the
    // value is plausible by itself.
    LensGeometry lens = barrel_lens({600, 400});
    lens.extent *= 1.01;
    expect_unusable(warp_data({600, 400}, id, lens, std::nullopt), "lens",
                    "the lens correction was not made by lens_geometry");
    // The lens is built afresh so that the zero factor is its only change. Otherwise the altered
    // extent would already cause the refusal.
    lens = barrel_lens({600, 400});
    lens.factors[2][7] = 0.0f;
    expect_unusable(warp_data({600, 400}, id, lens, std::nullopt), "lens",
                    "the lens correction was not made by lens_geometry");
    // The left edge is sent behind the viewer.
    expect_unusable(
        warp_data({600, 400}, matrix({1, 0, 0, 0, 1, 0, 0.004, 0, 1}), std::nullopt, std::nullopt),
        "transform", "a corner of the image is sent to infinity or behind the viewer");
    // Every element is finite here, but 1e308 times a half width of 300 overflows to infinity, so
    // checking the elements alone does not suffice.
    expect_unusable(warp_data({600, 400}, matrix({1e308, 0, 0, 0, 1e308, 0, 0, 0, 1}), std::nullopt,
                              std::nullopt),
                    "transform", "a corner of the image is sent to infinity or behind the viewer");
    // All four corners land on one point, which leaves a width and height of zero.
    expect_unusable(
        warp_data({600, 400}, matrix({0, 0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt, std::nullopt),
        "transform", "the transformed image is empty");
    // 6000 * 3000 gives 18000000 pixels across, over the limit, while 4000 * 3000 = 12000000 would
    // still fit.
    expect_unusable(warp_data({6000, 4000}, Matrix3::diagonal({{3000.0, 3000.0, 1.0}}),
                              std::nullopt, std::nullopt),
                    "transform", "the transformed image is larger than 16777216 pixels on a side");
    // The second row is zero, so the photo is flattened to a line. With the canvas given, the
    // reason reported is the missing inverse and not an empty image.
    expect_unusable(warp_data({600, 400}, matrix({1, 0, 0, 0, 0, 0, 0, 0, 1}), std::nullopt,
                              ImageSize{600, 400}),
                    "transform", "the transform cannot be inverted");
}

// The transform acts on offsets from the photo's centre, and its result is an offset from the
// canvas's centre. The photo's centre has offset 0 and moves by (40, -10) from the canvas's centre
// (400, 250), which gives (440, 240).
TEST(WarpData, OntoKeepsTheTransform) {
    const Matrix3 m = matrix({1.0, 0.0, 40.0, 0.0, 1.0, -10.0, 0.0, 0.0, 1.0});
    const WarpData onto = warp_data(warp_onto, {600, 400}, m, std::nullopt, {800, 500}).value();
    EXPECT_FALSE(onto.centred);
    EXPECT_EQ(onto.placed, m);
    EXPECT_EQ(onto.canvas, (ImageSize{800, 500}));
    // The photo's centre lands 40 right of and 10 above the canvas's centre.
    EXPECT_EQ(warped_point(onto, {300.0, 200.0}), (ImagePoint{440.0, 240.0}));
    EXPECT_EQ(photo_point_of_warped(onto, {440.0, 240.0}), (ImagePoint{300.0, 200.0}));
}

TEST(WarpData, PointsGoThereAndBack) {
    const ImageSize size{640, 480};
    const WarpData plain = warp_data(size, perspective(), std::nullopt, std::nullopt).value();
    const WarpData with_lens =
        warp_data(size, perspective(), barrel_lens(size), std::nullopt).value();
    // Two opposite corners, the centre, and a point off the pixel grid. With the lens off the
    // middle, even the photo's centre is displaced by it.
    const ImagePoint points[] = {{0.0, 0.0}, {640.0, 480.0}, {17.25, 401.5}, {320.0, 240.0}};
    for (const WarpData* data : {&plain, &with_lens}) {
        for (const ImagePoint p : points) {
            // warped_photo_point starts from the recorded photo and so includes the lens, whereas
            // warped_point starts from the corrected one. It returns an optional because a point
            // can lie behind the viewer, and the way back can fail likewise.
            const std::optional<ImagePoint> canvas = warped_photo_point(*data, p);
            ASSERT_TRUE(canvas.has_value());
            const std::optional<ImagePoint> back = photo_point_of_warped(*data, *canvas);
            ASSERT_TRUE(back.has_value());
            EXPECT_NEAR(back->x, p.x, 1e-6);
            EXPECT_NEAR(back->y, p.y, 1e-6);
        }
    }
    // Without a lens the corrected photo is the recorded one.
    const ImagePoint q = warped_point(plain, {17.25, 401.5});
    EXPECT_EQ(warped_photo_point(plain, {17.25, 401.5}), q);

    // A canvas point beyond the horizon has no photo point.
    const WarpData tilted =
        warp_data({100, 100}, matrix({1, 0, 0, 0, 1, 0, 0.001, 0, 1}), std::nullopt, std::nullopt)
            .value();
    // An offset x lands at x / (1 + 0.001 x), which stays below 1000 however far right the point
    // lies. A canvas offset near 4950 therefore has no source. In the other direction, photo x =
    // -2000 is an offset of -2050, and the divisor becomes 1 - 2.05 = -1.05.
    EXPECT_FALSE(photo_point_of_warped(tilted, {5000.0, 50.0}).has_value());
    EXPECT_FALSE(warped_photo_point(tilted, {-2000.0, 50.0}).has_value());
}

TEST(WarpData, CropsRescaleAndFit) {
    const WarpData identity =
        warp_data({600, 400}, Matrix3::identity(), std::nullopt, std::nullopt).value();
    // Crops are fractions of the canvas. One that already lies inside the photo must come back
    // unchanged to the last bit, so that fitting twice does no harm.
    const CropRect inside{0.1, 0.2, 0.7, 0.9};
    EXPECT_EQ(fit_crop(inside, identity).value(), inside);
    // Twice as wide as the photo: halved about its centre.
    EXPECT_EQ(fit_crop({-0.5, 0.25, 1.5, 0.75}, identity).value(),
              (CropRect{0.0, 0.375, 1.0, 0.625}));
    // The crop shrinks about its own centre, here (1.3, 0.5). With the centre outside the photo no
    // amount of shrinking helps, so the result is an error.
    const Result<CropRect> outside = fit_crop({1.2, 0.4, 1.4, 0.6}, identity);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message(), "the crop cannot be fitted inside the corrected photo");
    EXPECT_EQ(outside.error().details().at("argument"), DetailValue(std::string("rectangle")));
    EXPECT_EQ(outside.error().details().at("reason"),
              DetailValue(std::string("the crop's centre lies outside the corrected photo")));
    // A NaN edge is refused and not clamped, unlike in rescaled_crop further down.
    EXPECT_FALSE(fit_crop({std::nan(""), 0.0, 1.0, 1.0}, identity).ok());

    // A full-frame crop after a rotation of 5 degrees: the largest rectangle of
    // the frame's aspect inside the turned photo. Its corners (±a, ±b) touch
    // the photo's long edges: a sin + b cos = H / 2 with a / b = W' / H'.
    const WarpData turned =
        warp_data({600, 400}, rotation(5.0), std::nullopt, std::nullopt).value();
    const CropRect fitted = fit_crop({0.0, 0.0, 1.0, 1.0}, turned).value();
    // In numbers: the box is about 632.6 by 450.8, and the scale is 200 / (27.6 + 224.5), about
    // 0.793, so the crop runs from 0.103 to 0.897 on both axes. The short edges do not limit it:
    // with half sizes of 250.9 and 178.8 the corner reaches 265.6 along the photo's width, within
    // its 300.
    const double c = std::cos(5.0 * k_pi / 180.0);
    const double s = std::sin(5.0 * k_pi / 180.0);
    const double box_w = 600 * c + 400 * s;
    const double box_h = 600 * s + 400 * c;
    const double scale = 200.0 / (box_w / 2 * s + box_h / 2 * c);
    EXPECT_NEAR(fitted.left, 0.5 - scale / 2, 1e-12);
    EXPECT_NEAR(fitted.right, 0.5 + scale / 2, 1e-12);
    EXPECT_NEAR(fitted.top, 0.5 - scale / 2, 1e-12);
    EXPECT_NEAR(fitted.bottom, 0.5 + scale / 2, 1e-12);

    // An empty frame has no extent to spread the fractions over, so all edges collapse onto the
    // centre.
    EXPECT_EQ(rescaled_crop({-0.2, 0.1, 0.8, 1.3}, turned, ImageSize{0, 0}),
              (CropRect{0.5, 0.5, 0.5, 0.5}));
    const WarpData whole =
        warp_data({600, 400}, Matrix3::identity(), std::nullopt, std::nullopt).value();
    // A fraction f becomes 0.5 + (f - 0.5) * frame / box and is then limited to 0 to 1. Frame and
    // box are equal here, so only the limits act: -0.2 becomes 0 and 1.3 becomes 1. With 300 / 600
    // in the next case, 0 becomes 0.5 - 0.25 = 0.25, and a NaN edge comes out as 0.
    const CropRect same = rescaled_crop({-0.2, 0.1, 0.8, 1.3}, whole, {600, 400});
    EXPECT_EQ(same.left, 0.0);
    EXPECT_DOUBLE_EQ(same.top, 0.1);
    EXPECT_DOUBLE_EQ(same.right, 0.8);
    EXPECT_EQ(same.bottom, 1.0);
    // A frame half the box's width: fractions move halfway towards the centre.
    EXPECT_EQ(rescaled_crop({0.0, std::nan(""), 1.0, 1.0}, whole, {300, 400}),
              (CropRect{0.25, 0.0, 0.75, 1.0}));
}

// The hash is rebuilt by hand: transform, input size, canvas size, two tags, then the lens. The
// order and the types are part of what is pinned, because a change in either gives a different
// hash. The inverse is not fed in.
TEST(WarpData, HashAndKernelBlocks) {
    const ImageSize size{640, 480};
    const LensGeometry lens = barrel_lens(size);
    const WarpData centred = warp_data(size, perspective(), lens, ImageSize{700, 500}).value();
    const WarpData onto = warp_data(warp_onto, size, perspective(), lens, {700, 500}).value();

    Hasher expected;
    for (const double e : perspective().elements) expected.add_double(e);
    expected.add_uint32(640).add_uint32(480).add_uint32(700).add_uint32(500);
    expected.add_string("onto").add_string("clamped").add_bool(true);
    expected.add_double(lens.centre_x).add_double(lens.centre_y).add_double(lens.radius);
    expected.add_double(lens.zoom).add_double(lens.extent);
    for (const LensFactorTable& table : lens.factors) {
        for (const float f : table) expected.add_float(f);
    }
    Hasher actual;
    hash_warp_data(actual, onto);
    EXPECT_EQ(actual.finish(), expected.finish());
    // Transform, sizes and lens are the same for both, yet one is recentred and the other is not,
    // so their pixels differ and they must not share a hash.
    Hasher other;
    hash_warp_data(other, centred);
    EXPECT_NE(other.finish(), expected.finish());

    // Six distinct numbers in the region arguments make a swapped field visible: input_y must
    // receive the last of them.
    const kernels::shared::WarpParameters p = warp_parameters(onto, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(p.geometry.input_y, 6u);
    EXPECT_EQ(p.input_width, 640u);
    EXPECT_EQ(p.inverse[6], static_cast<float>(onto.inverse.elements[6]));
    // Half of the canvas width of 700, and on the next line half of the input height of 480. The
    // mapping works from the centres, so the kernel is given these halves.
    EXPECT_EQ(p.half_canvas_x, 350.0f);
    EXPECT_EQ(p.half_input_y, 240.0f);
    EXPECT_EQ(p.clamped, 1u);
    // Clamped sampling goes with the warp_onto form. The recentred form reports 0 here.
    EXPECT_EQ(warp_parameters(centred, {}).clamped, 0u);
    const kernels::shared::WarpLensParameters l = detail::lens_parameters(onto);
    EXPECT_EQ(l.radius, static_cast<float>(lens.radius));
    EXPECT_EQ(l.extent, l.zoom);
    // The three channel tables of 65 entries lie one after another in a single array, so table t
    // starts at 65 * t. Index 129 is the last entry of the second table and 194 the last of the
    // third.
    const auto factors = lens_factors(onto);
    EXPECT_EQ(factors[0], lens.factors[0][0]);
    EXPECT_EQ(factors[65 + 64], lens.factors[1][64]);
    EXPECT_EQ(factors[194], lens.factors[2][64]);
}

TEST(WarpNode, DescribesAndAsksForTheInputItReads) {
    const ImageSize size{640, 480};
    const WarpNode identity(
        warp_data(size, Matrix3::identity(), std::nullopt, std::nullopt).value());
    EXPECT_EQ(identity.name(), "warp");
    EXPECT_EQ(identity.version(), 3u);
    EXPECT_EQ(identity.cache_policy(), pipeline::CachePolicy::checkpoint);
    const ImageDescriptor input = palomir::testing::image_descriptor(640, 480);
    // The region grows by 3 pixels on each side: 100 - 3 = 97, and 20 + 6 = 26. It is then cut to
    // the input, so the whole image stays itself, and the last pixel asks for 3 pixels before it
    // plus its own, which makes 4.
    EXPECT_EQ(identity.input_region(0, {100, 50, 20, 10}, {&input, 1}),
              (PixelRegion{97, 47, 26, 16}));
    EXPECT_EQ(identity.input_region(0, {0, 0, 640, 480}, {&input, 1}),
              (PixelRegion{0, 0, 640, 480}));
    EXPECT_EQ(identity.input_region(0, {639, 479, 1, 1}, {&input, 1}),
              (PixelRegion{636, 476, 4, 4}));

    // The lens reads farther out than the corrected photo's region, by the
    // distortion and a pixel more.
    const LensGeometry lens = barrel_lens(size, {0.5, 0.5});
    const WarpNode corrected(warp_data(size, Matrix3::identity(), lens, std::nullopt).value());
    const PixelRegion near_corner = corrected.input_region(0, {20, 20, 10, 10}, {&input, 1});
    // Barrel distortion: the leftmost point read lies on the left edge where
    // it comes nearest the centre, the topmost likewise on the top edge.
    double left = INFINITY;
    double top = INFINITY;
    // All three channels count because red and blue are scaled differently, and the region has to
    // cover the one that reads farthest out. The output region spans 20 to 30 on both axes.
    // Towards the image's centre the lens factor is larger, so on the edge x = 20 the point at y =
    // 30 is displaced farthest to the left.
    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        left = std::min(left, distorted_point(lens, channel, {20.0, 30.0}).x);
        top = std::min(top, distorted_point(lens, channel, {30.0, 20.0}).y);
    }
    // The 4 is made up of the 3 pixels seen in the identity case and the extra one kept for the
    // lens.
    EXPECT_EQ(near_corner.x, static_cast<std::uint32_t>(std::floor(left - 4.0)));
    EXPECT_EQ(near_corner.y, static_cast<std::uint32_t>(std::floor(top - 4.0)));
    // The barrel factors pull the points read towards the centre, so even with its margin the
    // region begins to the right of the output's own left edge.
    EXPECT_GT(near_corner.x, 20u);

    // Entirely beyond the horizon needs the whole input.
    const WarpNode tilted(warp_data({100, 100}, matrix({1, 0, 0, 0, 1, 0, 0.001, 0, 1}),
                                    std::nullopt, ImageSize{4000, 100})
                              .value());
    const ImageDescriptor small = palomir::testing::image_descriptor(100, 100);
    // Output column 3500 is 1500 right of the canvas's centre, past the limit of 1000 that this
    // tilt can reach. No bounds can be derived from such points, so the node asks for everything
    // and not for an empty region.
    EXPECT_EQ(tilted.input_region(0, {3500, 0, 100, 100}, {&small, 1}),
              (PixelRegion{0, 0, 100, 100}));

    // The data is tied to the input size it was made for, so a difference of one pixel is refused,
    // and the message names both sizes.
    const ImageDescriptor other_size = palomir::testing::image_descriptor(641, 480);
    EXPECT_EQ(identity.output_descriptor({&other_size, 1}).error(),
              detail::input_error("warp",
                                  "the input is 641x480 pixels, not the 640x480 of the transform"));
    const ImageDescriptor display = palomir::testing::image_descriptor(
        640, 480, pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::display_linear);
    EXPECT_EQ(identity.output_descriptor({&display, 1}).error(),
              detail::input_error("warp", "expected four-channel linear Rec.2020"));
    const WarpNode turned(warp_data(size, rotation(90.0), std::nullopt, std::nullopt).value());
    // The output takes its size from the canvas, which a quarter turn makes 480 by 640.
    EXPECT_EQ(turned.output_descriptor({&input, 1}).value().size, (ImageSize{480, 640}));
}

TEST(WarpNode, IdentityCopiesAndOutsideIsTransparentBlack) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(23, 17);
    const std::vector<float> values = palomir::testing::pattern_values(input, 5);
    const NodeId source = rig.add_values(graph, input, values);
    const NodeId id = *graph.add(
        std::make_shared<WarpNode>(
            warp_data({23, 17}, Matrix3::identity(), std::nullopt, std::nullopt).value()),
        std::span(&source, 1));
    const pipeline::CpuImage copied = rig.render(graph, id, {0, 0, 23, 17}, 7).value();
    // Exact equality holds because an identity warp samples right at pixel centres, where the
    // cubic weighs the pixel itself by 1 and its neighbours by 0.
    EXPECT_EQ(copied.values, values);

    // Onto a larger canvas, shifted: pixels the photo does not cover are 0.
    const NodeId shifted =
        *graph.add(std::make_shared<WarpNode>(warp_data(warp_onto, {23, 17},
                                                        matrix({1, 0, 10, 0, 1, 0, 0, 0, 1}),
                                                        std::nullopt, {53, 17})
                                                  .value()),
                   std::span(&source, 1));
    const pipeline::CpuImage out = rig.render(graph, shifted, {0, 0, 53, 17}, 16).value();
    // Canvas column i shows the photo at x = i - 24.5.
    for (std::size_t c = 0; c < 4; ++c) {
        // Column 24 falls at -0.5, outside the photo, and column 25 at 0.5, the middle of its
        // first pixel. Column 47 falls at 22.5, the last pixel, and column 48 at 23.5, outside
        // again. All four channels are 0 outside, and the edge is neither repeated nor faded.
        EXPECT_EQ(out.value(24, 5, c), 0.0f);
        EXPECT_EQ(out.value(25, 5, c), values[(5 * 23 + 0) * 4 + c]);
        EXPECT_EQ(out.value(47, 16, c), values[(16 * 23 + 22) * 4 + c]);
        EXPECT_EQ(out.value(48, 16, c), 0.0f);
    }
}

// A picture of smooth stripes, as a barrel lens would record it: each recorded
// pixel shows the stripe at its corrected position. The warp with the lens
// straightens the stripes again: every output column holds one value.
TEST(WarpNode, TheLensStraightensASyntheticGrid) {
    const ImageSize size{192, 128};
    io::LensCorrection correction;
    correction.centre = {0.5, 0.5};
    // No chromatic profiles are set, so the channels share one geometry and checking a single
    // channel is enough.
    correction.distortion = io::RadialProfile{{0.0, 0.5, 1.0, 1.5}, {1.0, 0.95, 0.82, 0.7}};
    const LensGeometry lens = *lens_geometry(correction, size).value();
    const WarpData data = warp_data(size, Matrix3::identity(), lens, std::nullopt).value();
    // One wave along x and one along y, each with a period of 24 pixels and centred on the lens.
    // The sum stays within 0 to 1, and it is smooth enough for the interpolation to follow
    // closely.
    const auto stripe = [&](double x, double y) {
        return static_cast<float>(0.5 + 0.25 * std::cos(2.0 * k_pi * (x - lens.centre_x) / 24.0) +
                                  0.25 * std::cos(2.0 * k_pi * (y - lens.centre_y) / 24.0));
    };
    ImageDescriptor descriptor = palomir::testing::image_descriptor(size.width, size.height);
    std::vector<float> values(std::size_t{size.width} * size.height * 4);
    double recorded_error = 0.0;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            // Runs from the recorded pixel to its corrected position, the opposite of the
            // direction in which the warp looks up its input. The 0.5 moves from a pixel's index
            // to its middle.
            const ImagePoint q = *undistorted_point(lens, {x + 0.5, y + 0.5});
            const float v = stripe(q.x, q.y);
            recorded_error =
                std::max(recorded_error, std::abs(double{v} - stripe(x + 0.5, y + 0.5)));
            for (std::size_t c = 0; c < 4; ++c)
                values[(std::size_t{y} * size.width + x) * 4 + c] = v;
        }
    }
    // Makes sure that the recorded picture is clearly distorted. Without this a warp that did
    // nothing could pass the final comparison.
    EXPECT_GT(recorded_error, 0.3);

    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId id = *graph.add(std::make_shared<WarpNode>(data), std::span(&source, 1));
    const pipeline::CpuImage out = rig.render(graph, id, pipeline::bounds(size), 64).value();
    double straightened_error = 0.0;
    // Away from the border, where the sampler has all its taps.
    for (std::uint32_t y = 3; y + 3 < size.height; ++y) {
        for (std::uint32_t x = 3; x + 3 < size.width; ++x) {
            straightened_error = std::max(straightened_error, std::abs(double{out.value(x, y, 1)} -
                                                                       stripe(x + 0.5, y + 0.5)));
        }
    }
    // The output is compared with the ideal stripes themselves. What remains is interpolation
    // error, which has to stay far below the 0.3 measured before the warp.
    EXPECT_LT(straightened_error, 0.02);
}

// Three forms are rendered from one shared source: a perspective without a lens, a rotation with
// the off-centre lens, and the warp_onto form with a canvas that differs from the input, which
// adds clamped sampling.
TEST(WarpNode, MatchesItsReference) {
    const ImageSize size{37, 29};
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source =
        rig.add_source(graph, palomir::testing::image_descriptor(size.width, size.height), 8);
    const NodeId plain =
        *graph.add(std::make_shared<WarpNode>(
                       warp_data(size, perspective(), std::nullopt, std::nullopt).value()),
                   std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, plain));
    const NodeId lens =
        *graph.add(std::make_shared<WarpNode>(
                       warp_data(size, rotation(-7.0), barrel_lens(size), std::nullopt).value()),
                   std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, lens));
    const NodeId onto = *graph.add(
        std::make_shared<WarpNode>(
            warp_data(warp_onto, size, rotation(3.0), barrel_lens(size), {45, 31}).value()),
        std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, onto));
}

TEST(SampleBicubic, ExactAtCentresAndClampedAtEdges) {
    pipeline::CpuImage image =
        pipeline::CpuImage::zeros(palomir::testing::image_descriptor(4, 1), {0, 0, 4, 1});
    const float row[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (std::uint32_t x = 0; x < 4; ++x) image.value_ref(x, 0, 2) = row[x];
    // The sampler counts positions from pixel centres, so 2.0 is exactly pixel 2. The point
    // functions instead put that pixel's middle at 2.5.
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, false, 2.0, 0.0), 1.0f);
    // The step overshoots unclamped and stays within its neighbours clamped.
    EXPECT_LT(sample_bicubic(image, {4, 1}, 2, false, 0.75, 0.0), 0.0f);
    // The taps around 0.75 read 0, 0, 0 and 1. The last is 1.25 away, where the cubic is negative,
    // so the plain sum drops below 0. Clamping limits it to the range of the neighbouring pixels 0
    // and 1, which are both 0.
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, true, 0.75, 0.0), 0.0f);
    // Mirror case at the other end: the only tap that reads 0 is 1.25 away and has a negative
    // weight, so the remaining weights add up to more than 1.
    EXPECT_GT(sample_bicubic(image, {4, 1}, 2, false, 2.25, 0.0), 1.0f);
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, true, 2.25, 0.0), 1.0f);
    // Halfway up the step the taps 0, 0, 1, 1 lie symmetrically, so the result is exactly one
    // half.
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, false, 1.5, 0.0), 0.5f);
    // Far outside, every tap reads the edge.
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, false, 1e300, -1e300), 1.0f);
    // A NaN position cannot be brought into range by clamping, since comparisons with it are
    // false, and it must not reach an integer conversion. The sampler returns 0 for it.
    EXPECT_EQ(sample_bicubic(image, {4, 1}, 2, false, std::nan(""), 0.0), 0.0f);
}

// The sampler against the sum over its sixteen taps written out with the
// Keys cubic of each tap's distance, at positions inside and across the edges.
TEST(SampleBicubic, IsTheWeightedSumOfItsTaps) {
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(9, 7);
    pipeline::CpuImage image = pipeline::CpuImage::zeros(descriptor, {0, 0, 9, 7});
    image.values = palomir::testing::pattern_values(descriptor, 11);
    const double positions[][2] = {{3.3, 2.8}, {0.1, 0.9}, {-1.7, 5.5}, {8.6, 6.99}, {4.0, 3.5}};
    for (const auto& pos : positions) {
        // The taps run from one before the floor to two after it. For 3.3 they are 2, 3, 4 and 5,
        // at distances 1.3, 0.3, 0.7 and 1.7.
        const double fx = std::floor(pos[0]);
        const double fy = std::floor(pos[1]);
        double sum = 0.0;
        double weights = 0.0;
        for (int r = -1; r <= 2; ++r) {
            for (int k = -1; k <= 2; ++k) {
                const float wx =
                    kernels::bicubic_weight(static_cast<float>(std::abs(fx + k - pos[0])));
                const float wy =
                    kernels::bicubic_weight(static_cast<float>(std::abs(fy + r - pos[1])));
                // Only the pixel that is read is clamped, while the weight keeps the distance of
                // the unclamped tap. At -1.7 the taps are -3 to 0, and all four read column 0 with
                // their own weights.
                const auto col = static_cast<std::uint32_t>(std::clamp(fx + k, 0.0, 8.0));
                const auto row = static_cast<std::uint32_t>(std::clamp(fy + r, 0.0, 6.0));
                sum += double{wx} * wy * image.value(col, row, 1);
                weights += double{wx} * wy;
            }
        }
        // Dividing by the sum of the weights removes the small rounding by which the float weights
        // miss 1.
        EXPECT_NEAR(sample_bicubic(image, {9, 7}, 1, false, pos[0], pos[1]), sum / weights, 1e-5)
            << pos[0] << ", " << pos[1];
    }
}

// The warps sample all four channels of a position at once; each must hold
// the bits of that channel sampled alone, clamped or not, inside, across the
// edges, far outside, at a NaN position and over NaN and infinite texels.
TEST(SampleBicubic, FourChannelsAtOnceGiveTheBitsOfOneAtATime) {
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(13, 11);
    pipeline::CpuImage image = pipeline::CpuImage::zeros(descriptor, {0, 0, 13, 11});
    image.values = palomir::testing::pattern_values(descriptor, 7);
    // One NaN and one infinity, in different channels and pixels. They may affect only their own
    // channel, so arithmetic that mixes channels shows up in the others.
    image.value_ref(5, 4, 1) = std::numeric_limits<float>::quiet_NaN();
    image.value_ref(8, 6, 2) = std::numeric_limits<float>::infinity();
    // Returns a pointer to the first of a pixel's four channels. It does no bounds check, so the
    // sampler has to keep column and row within the window.
    const auto texel = [&](std::int64_t col, std::int64_t row) {
        return &image.values[4 *
                             (static_cast<std::size_t>(row) * 13 + static_cast<std::size_t>(col))];
    };
    const kernels::SampleWindow window{0, 0, 13, 11};
    std::vector<std::array<double, 2>> positions = {
        {3.3, 2.8}, {-1.7, 5.5},     {12.6, 10.99},       {5.25, 4.0},
        {7.5, 6.5}, {1e300, -1e300}, {std::nan(""), 2.0}, {0.0, 0.0}};
    // A diagonal run from (-3, 12.5) to about (15.2, -2.8), which enters and leaves the 13 by 11
    // image through its edges at many different fractions.
    for (int k = 0; k < 200; ++k) {
        positions.push_back({-3.0 + 0.0913 * k, 12.5 - 0.0771 * k});
    }
    for (const bool clamped : {false, true}) {
        for (const auto& pos : positions) {
            const kernels::detail::Channels four =
                kernels::detail::bicubic_sample_four(texel, window, clamped, pos[0], pos[1]);
            for (std::uint32_t c = 0; c < 4; ++c) {
                float one = 0.0f;
                kernels::detail::bicubic_sample_channels<1>(texel, window, clamped, pos[0], pos[1],
                                                            c, &one);
                // The bits are compared, not the values: NaN is unequal to itself, and 0 equals
                // -0, so a comparison of floats would fail on the first and miss the second.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(four[c]), std::bit_cast<std::uint32_t>(one))
                    << pos[0] << ", " << pos[1] << " channel " << c << " clamped " << clamped;
            }
        }
    }
}

using WarpDeathTest = ::testing::Test;

TEST_F(WarpDeathTest, ContractFailures) {
    const WarpData tilted =
        warp_data({100, 100}, matrix({1, 0, 0, 0, 1, 0, 0.001, 0, 1}), std::nullopt, std::nullopt)
            .value();
    // The same point for which warped_photo_point returns no value. warped_point has no way to say
    // so and makes it a precondition.
    EXPECT_DEATH(warped_point(tilted, {-2000.0, 50.0}),
                 palomir::testing::contract_report("warped.has_value()",
                                                   "the point lies before the horizon"));
    WarpData forged = tilted;
    // Moves the shift but leaves the inverse as it was, so the two no longer belong together. The
    // node must notice this when it is constructed, before any pixel is read with mismatched data.
    forged.placed.elements[2] += 1.0;
    EXPECT_DEATH(WarpNode{forged}, palomir::testing::contract_report(
                                       "data_valid(data_)", "the warp data was made by warp_data"));
    // This data has no lens, so there is nothing to fill the block from. Callers have to check for
    // a lens first.
    EXPECT_DEATH(
        detail::lens_parameters(tilted),
        palomir::testing::contract_report("data.lens.has_value()", "the warp corrects the lens"));
}

}  // namespace
}  // namespace palomir::operators
