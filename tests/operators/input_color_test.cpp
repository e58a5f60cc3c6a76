/*
 * Checks the step that turns camera RGB into linear Rec.2020. input_color_data derives one matrix
 * from a camera description or passes on the error that stopped it; InputColorNode then carries
 * that matrix through descriptor checks, hashing and rendering. The tests build small camera
 * descriptions by hand, compare the matrix with colour arithmetic done separately, and finally
 * render a graph to check pixels and alpha. Constructing a node from a matrix with a non-finite
 * element is a contract failure, not a returned error.
 */
#include "palomir/operators/input_color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/camera_color.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "same_bits.hpp"

namespace palomir::operators {
namespace {

using color::Matrix3;
using color::Vector3;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// The matrix is passed as a list of rows so that a test can also supply none, which describes a
// camera without a usable matrix.
io::RawImage camera(std::vector<std::array<float, 3>> xyz_to_camera) {
    io::RawImage image;
    image.xyz_to_camera = std::move(xyz_to_camera);
    image.white_level = 16383.0f;
    return image;
}

io::RawImage identity_camera() { return camera({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}); }

// The same kind of matrix a real camera has: positive diagonal, some crosstalk.
io::RawImage usable_camera() {
    return camera({{0.6722f, -0.0635f, -0.0963f},
                   {-0.4287f, 1.2460f, 0.2028f},
                   {-0.0908f, 0.2162f, 0.5668f}});
}

TEST(InputColorData, OfAnIdentityCameraIsRec2020OfTheD65ScaledXyz) {
    const InputColorData data = input_color_data(identity_camera()).value();
    // With an identity matrix the camera channels are XYZ, except that the calibration scales them
    // so D65 white reads (1, 1, 1). The diagonal undoes that scaling: a first channel of 1 stands
    // for X = 0.9505.
    const Matrix3 expected =
        color::xyz_to_rec2020() *
        Matrix3::diagonal(Vector3{{0.9504559270516716, 1.0, 1.0890577507598784}});
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(data.camera_to_rec2020.elements[i], expected.elements[i], 1e-12) << i;
    }
    // Camera white must come out as Rec.2020 white, which means that each row of the matrix sums
    // to 1.
    const Vector3 white = data.camera_to_rec2020 * Vector3{{1.0, 1.0, 1.0}};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(white[k], 1.0, 1e-9) << k;
}

TEST(InputColorData, EqualCameraChannelsBecomeTheNeutralOfTheSameLevel) {
    const InputColorData data = input_color_data(usable_camera()).value();
    // The levels reach above 1 because the mapping is linear and has no upper limit.
    for (const double level : {0.01, 0.18, 1.0, 4.5}) {
        const Vector3 out = data.camera_to_rec2020 * Vector3{{level, level, level}};
        // The tolerance scales with the level: 1e-11 at 0.01 and 4.5e-9 at 4.5.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(out[k], level, 1e-9 * level) << level;
    }
}

TEST(InputColorData, PassesTheCameraDescriptionsErrorsOn) {
    // No 3x3 matrix; a singular one; one whose response to D65 is not positive.
    const std::vector<io::RawImage> broken = [] {
        std::vector<io::RawImage> images;
        images.push_back(camera({}));
        // Two equal rows make the determinant 0.
        images.push_back(camera({{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
        // The negative first row turns D65's positive X into a negative channel response.
        images.push_back(camera({{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
        return images;
    }();
    for (const io::RawImage& image : broken) {
        const Result<InputColorData> data = input_color_data(image);
        ASSERT_FALSE(data.ok());
        // Runs the two underlying steps directly. Whichever one fails first supplies the expected
        // error, so the test requires that input_color_data passes it on unchanged without fixing
        // which step refuses which camera.
        const Result<Matrix3> calibration = camera_calibration(image.metadata());
        if (!calibration) {
            EXPECT_EQ(data.error(), calibration.error());
        } else {
            EXPECT_EQ(data.error(), color::camera_to_xyz(*calibration).error());
        }
    }
}

TEST(InputColorNode, TurnsCameraRgbIntoLinearRec2020AndNothingElse) {
    const InputColorNode node(input_color_data(usable_camera()).value());
    EXPECT_EQ(node.name(), "input_color");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    EXPECT_TRUE(node.copies_alpha());
    // The cache policy is an optional second argument; without it the node above reports none.
    const InputColorNode kept(node.data(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(kept.cache_policy(), pipeline::CachePolicy::checkpoint);

    ImageDescriptor input = palomir::testing::image_descriptor(40, 30, PixelLayout::four_channel,
                                                               PixelEncoding::camera_rgb);
    // An unusual white level shows that the descriptor's value is carried over and not reset. Of
    // the properties checked here, only the encoding changes.
    input.white = 3.5f;
    const ImageDescriptor output = node.output_descriptor({&input, 1}).value();
    EXPECT_EQ(output.encoding, PixelEncoding::scene_linear);
    EXPECT_EQ(output.layout, PixelLayout::four_channel);
    EXPECT_EQ(output.size, input.size);
    EXPECT_EQ(output.white, 3.5f);
    // Each output pixel depends on the input pixel at the same position, so the region is
    // requested without a margin.
    EXPECT_EQ(node.input_region(0, {3, 4, 5, 6}, {&input, 1}), (pipeline::PixelRegion{3, 4, 5, 6}));

    // The hash covers the matrix and nothing else, in the form that hash_matrix gives it.
    Hasher expected;
    detail::hash_matrix(expected, node.data().camera_to_rec2020);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(InputColorNode, RefusesAnythingButFourChannelCameraRgb) {
    const InputColorNode node(input_color_data(usable_camera()).value());
    // The first case has only the layout wrong, the second and fourth only the encoding, the third
    // both, so neither check can be dropped unnoticed.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::camera_rgb),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::scene_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::raw_sensor),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::display_linear),
    };
    for (const ImageDescriptor& input : refused) {
        const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
        ASSERT_FALSE(output.ok());
        // Whatever is wrong, the node reports the same error.
        EXPECT_EQ(output.error(),
                  detail::input_error("input_color", "expected four-channel camera RGB"));
    }
}

TEST(InputColorNode, MatchesItsReferenceAndKeepsAlphaBitForBit) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(
        37, 29, PixelLayout::four_channel, PixelEncoding::camera_rgb);
    std::vector<float> values = palomir::testing::pattern_values(input, 5);
    // Alpha values whose bits a conversion would change.
    values[3] = std::numeric_limits<float>::denorm_min();
    // Adding 0 to -0.0 loses the sign, and arithmetic that flushes subnormals would turn the value
    // above into 0. Indices 3 and 7 are the alphas of the first two pixels.
    values[7] = -0.0f;
    const NodeId source = rig.add_values(graph, input, values);
    const NodeId id =
        *graph.add(std::make_shared<InputColorNode>(input_color_data(usable_camera()).value()),
                   std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));

    // Renders the full 37 x 29 image, so its values line up index for index with the source
    // values.
    const pipeline::CpuImage all = rig.render(graph, id, {0, 0, 37, 29}, 16).value();
    // Starts at the first alpha and steps over one pixel of four channels at a time.
    for (std::size_t i = 3; i < values.size(); i += 4) {
        // Compares bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        ASSERT_TRUE(palomir::testing::same_bits(all.values[i], values[i])) << i;
    }
}

using InputColorDeathTest = ::testing::Test;

TEST_F(InputColorDeathTest, ANonFiniteMatrixIsAContractFailure) {
    InputColorData data{Matrix3::identity()};
    // Writes the bad element straight into the struct, bypassing input_color_data, so the
    // constructor's own check is what gets tested.
    data.camera_to_rec2020.elements[4] = std::numeric_limits<double>::infinity();
    EXPECT_DEATH(InputColorNode{data},
                 palomir::testing::contract_report("detail::all_finite(data_.camera_to_rec2020)",
                                                   "the input colour matrix is finite"));
}

TEST(AsShotChromaticity, OfAnImageIsThatOfItsMetadata) {
    io::RawImage image = usable_camera();
    // The white balance multipliers are needed for the success half of the test; usable_camera
    // leaves them unset.
    image.as_shot_multipliers = std::array<float, 4>{2.1f, 1.0f, 1.4f, 1.0f};
    const color::Chromaticity expected = as_shot_chromaticity(image.metadata()).value();
    EXPECT_EQ(as_shot_chromaticity(image).value(), expected);
    // Without the matrix both overloads must fail, and with the same error, so they agree on
    // failure as well as on success.
    image.xyz_to_camera.clear();
    EXPECT_EQ(as_shot_chromaticity(image).error(), as_shot_chromaticity(image.metadata()).error());
}

}  // namespace
}  // namespace palomir::operators
