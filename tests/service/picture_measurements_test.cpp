// The measurements of a session's document: SampleColors' checks, limits and
// slots, PickWhiteBalance on camera raw photos only (with a black sample's
// temperature error), and EstimateLevel's answer without a level line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/parameter.hpp"
#include "rendered_pictures_fixture.hpp"

namespace palomir::service {
namespace {

using testing::RenderedPictureTest;

// Every call goes through the fixture's host, so a test runs start_host first, then
// open_shown_session for the session id that its requests carry. The helpers hand back the whole
// Result, because most tests look at refusals as well as answers.
class PictureMeasurementTest : public RenderedPictureTest {
  protected:
    // Points go out in the order given, which is what lets a test match answer i to point i.
    // Unless a test says otherwise, it samples with radius 1 in the cropped output space.
    Result<v1::SampleColorsResponse> sample(
        const std::string& session, v1::SampleStage stage,
        const std::vector<std::pair<double, double>>& points, std::uint32_t radius = 1,
        v1::CoordinateSpace space = v1::COORDINATE_SPACE_CROPPED_OUTPUT) {
        v1::SampleColorsRequest request;
        request.set_session_id(session);
        request.set_space(space);
        request.set_radius(radius);
        request.set_stage(stage);
        for (const auto& [x, y] : points) {
            v1::NormalizedPoint* point = request.add_points();
            point->set_x(x);
            point->set_y(y);
        }
        return render<v1::SampleColorsResponse>("SampleColors", request);
    }

    // Picks in source space, so the point refers to the photo itself and not to its crop. The
    // default radius is 0 here, while sample() defaults to 1.
    Result<v1::PickWhiteBalanceResponse> pick(const std::string& session, double x, double y,
                                              std::uint32_t radius = 0) {
        v1::PickWhiteBalanceRequest request;
        request.set_session_id(session);
        request.set_space(v1::COORDINATE_SPACE_SOURCE);
        request.mutable_point()->set_x(x);
        request.mutable_point()->set_y(y);
        request.set_radius(radius);
        return render<v1::PickWhiteBalanceResponse>("PickWhiteBalance", request);
    }
};

TEST_F(PictureMeasurementTest, SampleColorsChecksItsRequestAndLimits) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    const auto output = v1::SAMPLE_STAGE_OUTPUT;
    // The stage first, even before the session.
    expect_refused(sample("session-99", v1::SAMPLE_STAGE_UNSPECIFIED, {}).error(), "stage",
                   "no known stage");
    // The stage is valid now, so the unknown session is what gets refused.
    EXPECT_EQ(sample("session-99", output, {}).error().code(), ErrorCode::not_found);
    expect_refused(sample(session, output, {}, 1, v1::COORDINATE_SPACE_UNSPECIFIED).error(),
                   "space", "no known coordinate space");
    // One point over the limit. After pop_back the same list holds exactly 1024 points and serves
    // the radius and finiteness checks and the accepted call below.
    std::vector<std::pair<double, double>> points(1025, {0.5, 0.5});
    expect_refused(sample(session, output, points).error(), "points", "more than 1024 points");
    points.pop_back();
    expect_refused(sample(session, output, points, 65).error(), "radius", "more than 64 pixels");
    expect_refused(
        sample(session, output, {{std::numeric_limits<double>::quiet_NaN(), 0.5}}).error(),
        "points", "a point is not finite");

    // Both limits are inclusive: 1024 points with radius 64 pass together, where 1025 points or
    // radius 65 were refused. Index 1023 is the last point, so the list is answered to its end.
    const Result<v1::SampleColorsResponse> most = sample(session, output, points, 64);
    ASSERT_TRUE(most.ok()) << describe_error(most.error());
    EXPECT_EQ(most.value().samples_size(), 1024);
    EXPECT_TRUE(most.value().samples(1023).sampled());
}

TEST_F(PictureMeasurementTest, SamplesKeepTheirRequestPlaces) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    for (const auto stage :
         {v1::SAMPLE_STAGE_SCENE, v1::SAMPLE_STAGE_WORKING, v1::SAMPLE_STAGE_OUTPUT}) {
        SCOPED_TRACE(stage);
        // The middle point lies far outside the picture. It must still take slot 1, marked as not
        // sampled and with red 0, because dropping it would move the third point's colour to index
        // 1 and a caller would pair it with the wrong point.
        const Result<v1::SampleColorsResponse> samples =
            sample(session, stage, {{0.25, 0.5}, {3.0, 3.0}, {0.75, 0.5}}, 0);
        ASSERT_TRUE(samples.ok()) << describe_error(samples.error());
        ASSERT_EQ(samples.value().samples_size(), 3);
        EXPECT_TRUE(samples.value().samples(0).sampled());
        EXPECT_FALSE(samples.value().samples(1).sampled());
        EXPECT_EQ(samples.value().samples(1).red(), 0.0);
        EXPECT_TRUE(samples.value().samples(2).sampled());
        // The photo's red grows to the right.
        EXPECT_GT(samples.value().samples(2).red(), samples.value().samples(0).red());
    }
    // No points is a valid request with an empty answer, unlike a missing stage or space, which is
    // refused.
    const Result<v1::SampleColorsResponse> none = sample(session, v1::SAMPLE_STAGE_SCENE, {});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value().samples_size(), 0);
}

TEST_F(PictureMeasurementTest, WhiteBalanceIsPickedFromCameraRawPhotosOnly) {
    const std::string jpeg = add_jpeg("picture.jpg");
    // Black on the left half, a warm grey on the right.
    const std::string half_black = add_dng("half.dng", [](std::uint32_t x, std::uint32_t) {
        // Columns 0 to 47 are black. The pick at 0.8 falls in the grey part and the pick at 0.1 in
        // the black part, so one photo serves both cases.
        return x < 48 ? std::array<float, 3>{0.0F, 0.0F, 0.0F}
                      : std::array<float, 3>{0.3F, 0.4F, 0.3F};
    });
    start_host({});

    const std::string picture_session = open_shown_session(jpeg);
    expect_refused(pick(picture_session, 0.5, 0.5).error(), "session_id",
                   "the white balance applies to camera raw photos");

    const std::string raw_session = open_shown_session(half_black);
    const Result<v1::PickWhiteBalanceResponse> grey = pick(raw_session, 0.8, 0.5, 2);
    ASSERT_TRUE(grey.ok()) << describe_error(grey.error());
    const adjustments::AdjustmentDescriptor& white_balance =
        adjustments::white_balance_descriptor();
    // A value that equals its own nearest permitted value already lies on the descriptor's grid.
    // The picked temperature and tint must therefore come back rounded, ready to be set as
    // parameters without changing again.
    EXPECT_EQ(
        adjustments::nearest_value(white_balance, "temperature_k", grey.value().temperature_k()),
        grey.value().temperature_k());
    EXPECT_EQ(adjustments::nearest_value(white_balance, "tint", grey.value().tint()),
              grey.value().tint());

    // Black has no ratio between its channels to derive a temperature from. The colour temperature
    // error comes through with its own message and names the argument "colour", not a field of the
    // request.
    const Result<v1::PickWhiteBalanceResponse> black = pick(raw_session, 0.1, 0.5);
    ASSERT_FALSE(black.ok());
    EXPECT_EQ(black.error().message(), "invalid colour temperature argument");
    EXPECT_EQ(detail_text(black.error(), "argument"), "colour");

    // The session is the camera raw one that was accepted above, so the refusal can only concern
    // the point: x is 1.5 where the photo ends at 1.
    const Result<v1::PickWhiteBalanceResponse> outside = pick(raw_session, 1.5, 0.5);
    ASSERT_FALSE(outside.ok());
    expect_refused(outside.error(), "point", "the point lies outside the photo");
}

TEST_F(PictureMeasurementTest, ALevelEstimateWithoutLinesFindsNothing) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    // A tilted crop of the session does not count.
    ASSERT_TRUE(set_draft(session, {set_number("crop_rotate", "angle", 5.0)}).ok());
    v1::EstimateLevelRequest request;
    request.set_session_id(session);
    const Result<v1::EstimateLevelResponse> level =
        render<v1::EstimateLevelResponse>("EstimateLevel", request);
    ASSERT_TRUE(level.ok()) << describe_error(level.error());
    // Finding no line is an answer and not an error: the call succeeds, found is false and the
    // angle stays 0, even though the draft is turned by 5 degrees.
    EXPECT_FALSE(level.value().found());
    EXPECT_EQ(level.value().angle(), 0.0);
    request.set_session_id("session-99");
    EXPECT_EQ(render<v1::EstimateLevelResponse>("EstimateLevel", request).error().code(),
              ErrorCode::not_found);
}

TEST_F(PictureMeasurementTest, TheLevelIsEstimatedOnTheWholeUnturnedPhoto) {
    // Dark and light bands, 40 pixels each, descending 2° to the right.
    const double turn = 2.0 * std::numbers::pi / 180.0;
    const std::string slanted = add_dng(
        "slanted.dng",
        [turn](std::uint32_t x, std::uint32_t y) {
            // Signed distance of the pixel's centre from a line through the picture's middle,
            // (120, 90) for 240 by 180 pixels, tilted by turn. With y growing downwards, a band
            // edge lies about 3.5 pixels lower 100 pixels further right.
            const double across =
                (y + 0.5 - 90.0) * std::cos(turn) - (x + 0.5 - 120.0) * std::sin(turn);
            // Antialiased edges, as a lens draws them.
            const double u = std::fmod(across + 8000.0, 80.0);
            // u runs from 0 to 80 across one dark and one light band; the added 8000 is 100
            // periods, which keeps fmod's result positive without shifting the bands. At u = 20
            // the value is 0.05, at 60 it is 0.6, and at 40 it is halfway, 0.325. The last term
            // finishes the falling edge where u wraps from 80 to 0.
            const auto value = static_cast<float>(0.05 + 0.55 * (std::clamp(u - 39.5, 0.0, 1.0) -
                                                                 std::clamp(u - 79.5, 0.0, 1.0) +
                                                                 std::clamp(0.5 - u, 0.0, 1.0)));
            return std::array<float, 3>{value, value, value};
        },
        240, 180);
    start_host({});
    const std::string session = open_shown_session(slanted);
    // The turn and the crop must not reach the estimate. Measured on the turned picture, the angle
    // would be off by about 5 degrees, far more than the tolerance of 0.3 below.
    ASSERT_TRUE(set_draft(session, {set_number("crop_rotate", "angle", 5.0),
                                    set_number("crop_rotate", "crop_left", 30.0)})
                    .ok());
    v1::EstimateLevelRequest request;
    request.set_session_id(session);
    const Result<v1::EstimateLevelResponse> level =
        render<v1::EstimateLevelResponse>("EstimateLevel", request);
    ASSERT_TRUE(level.ok()) << describe_error(level.error());
    EXPECT_TRUE(level.value().found());
    // Bands that descend to the right give a negative angle.
    EXPECT_NEAR(level.value().angle(), -2.0, 0.3);
}

}  // namespace
}  // namespace palomir::service
