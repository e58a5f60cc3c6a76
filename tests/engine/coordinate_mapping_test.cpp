/*
 * Checks how points are carried between the source, the output and the cropped output, all in
 * fractions of the frame, so that (1, 1) is the far corner. Each test edits the fixture's document
 * first and then builds a mapping from it, because a mapping reflects the document as it was when
 * built. The cases go from no geometry, through a crop alone and a combined warp, to a point
 * without an image and a build that fails.
 */
#include "palomir/engine/coordinate_mapping.hpp"

#include <gtest/gtest.h>

#include <string>

#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

using palomir::testing::set_value;

constexpr CoordinateSpace k_spaces[] = {CoordinateSpace::source, CoordinateSpace::output,
                                        CoordinateSpace::cropped_output};

class CoordinateMappingTest : public ::testing::Test {
  protected:
    Result<CoordinateMapping> mapping() const {
        return coordinate_mapping(source_, document_, definitions_);
    }

    // The order matters: document_ is initialised from source_, so source_ must be declared first.
    // definitions_ stays empty in all the tests.
    Source source_ = palomir::testing::sized_picture(600, 400);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryDefinitions definitions_;
};

TEST_F(CoordinateMappingTest, WithoutGeometryOrCropEveryPointStaysPut) {
    const Result<CoordinateMapping> made = mapping();
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    EXPECT_FALSE(made.value().warp.has_value());
    for (const CoordinateSpace from : k_spaces) {
        for (const CoordinateSpace to : k_spaces) {
            for (const MappedPoint& point : {MappedPoint{0.0, 0.0}, MappedPoint{0.3, 0.8},
                                             MappedPoint{1.0, 1.0}, MappedPoint{-0.5, 1.5}}) {
                // The comparison is exact, and it includes a point outside the frame, (-0.5, 1.5),
                // which must be neither clamped nor dropped.
                EXPECT_EQ(made.value().map(from, to, point.first, point.second), point);
            }
        }
    }
}

TEST_F(CoordinateMappingTest, TheCropIsTheFrameOfCroppedPoints) {
    set_value(document_, "crop_rotate", "crop_left", 25.0);
    set_value(document_, "crop_rotate", "crop_top", 25.0);
    set_value(document_, "crop_rotate", "crop_right", 75.0);
    set_value(document_, "crop_rotate", "crop_bottom", 75.0);
    const Result<CoordinateMapping> made = mapping();
    ASSERT_TRUE(made.ok());
    // The crop keeps 25 to 75 percent of each side. Its corner 0 maps to 0.25 + 0 * 0.5 = 0.25,
    // and the output's corner maps back to (0 - 0.25) / 0.5 = -0.5, outside the crop.
    EXPECT_EQ(made.value().map(CoordinateSpace::cropped_output, CoordinateSpace::output, 0.0, 0.0),
              (MappedPoint{0.25, 0.25}));
    EXPECT_EQ(made.value().map(CoordinateSpace::output, CoordinateSpace::cropped_output, 0.0, 0.0),
              (MappedPoint{-0.5, -0.5}));
    // Without a warp, source and output coincide, so only the crop acts: (0.5 - 0.25) / 0.5 = 0.5
    // and (0.75 - 0.25) / 0.5 = 1.0.
    EXPECT_EQ(made.value().map(CoordinateSpace::source, CoordinateSpace::cropped_output, 0.5, 0.75),
              (MappedPoint{0.5, 1.0}));
}

TEST_F(CoordinateMappingTest, PointsRoundTripThroughAWarp) {
    set_value(document_, "crop_rotate", "angle", 10.0);
    set_value(document_, "perspective", "vertical", 30.0);
    set_value(document_, "orientation", "turn", std::string("right"));
    const Result<CoordinateMapping> made = mapping();
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    // Without a warp the round trip would hold trivially and prove nothing.
    ASSERT_TRUE(made.value().warp.has_value());
    for (const MappedPoint& point :
         {MappedPoint{0.5, 0.5}, MappedPoint{0.1, 0.2}, MappedPoint{0.9, 0.7}}) {
        for (const CoordinateSpace middle :
             {CoordinateSpace::output, CoordinateSpace::cropped_output}) {
            const std::optional<MappedPoint> there =
                made.value().map(CoordinateSpace::source, middle, point.first, point.second);
            ASSERT_TRUE(there.has_value());
            const std::optional<MappedPoint> back =
                made.value().map(middle, CoordinateSpace::source, there->first, there->second);
            ASSERT_TRUE(back.has_value());
            // Going through the warp and back rounds, so a small tolerance replaces the exact
            // comparison used without a warp.
            EXPECT_NEAR(back->first, point.first, 1e-9);
            EXPECT_NEAR(back->second, point.second, 1e-9);
        }
    }
}

TEST_F(CoordinateMappingTest, APointBehindTheHorizonHasNoImage) {
    set_value(document_, "perspective", "vertical", 100.0);
    const Result<CoordinateMapping> made = mapping();
    ASSERT_TRUE(made.ok());
    // Both checks ask only whether the optional holds a point, not where it lies.
    EXPECT_TRUE(made.value().map(CoordinateSpace::source, CoordinateSpace::output, 0.5, 0.5));
    // With y as a fraction of the height, -40 is forty picture heights above the top edge. Callers
    // must be ready for an empty result once a perspective is set.
    EXPECT_FALSE(made.value().map(CoordinateSpace::source, CoordinateSpace::output, 0.5, -40.0));
}

TEST_F(CoordinateMappingTest, ALensProfileTheDefinitionsLackFailsTheBuild) {
    // The document names a profile while definitions_ is empty. The build must report this instead
    // of returning a mapping that leaves the lens out.
    set_value(document_, "lens_correction", "profile",
              adjustments::Reference("0123456789abcdef0123456789abcdef"));
    const Result<CoordinateMapping> made = mapping();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().message(), "the render does not hold the lens profile");
}

}  // namespace
}  // namespace palomir::engine
