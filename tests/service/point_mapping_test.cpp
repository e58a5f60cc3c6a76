// MapPoints and FitPerspective on an open session: the argument checks in
// their order and limits, the mapping between the three spaces through the
// session's draft crop, and the guide checks of the perspective fit.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "rendered_pictures_fixture.hpp"

namespace palomir::service {
namespace {

using testing::RenderedPictureTest;

// Tests open a host and a session first and then send requests through these helpers. Answers come
// back as whole Results, so the same helper serves the refusals and the mapped values.
class PointMappingTest : public RenderedPictureTest {
  protected:
    // The points keep their order in the request, and the tests read answer i as the image of
    // point i.
    Result<v1::MapPointsResponse> map(const std::string& session, v1::CoordinateSpace from,
                                      v1::CoordinateSpace to,
                                      const std::vector<std::pair<double, double>>& points) {
        v1::MapPointsRequest request;
        request.set_session_id(session);
        request.set_from(from);
        request.set_to(to);
        for (const auto& [x, y] : points) {
            v1::NormalizedPoint* point = request.add_points();
            point->set_x(x);
            point->set_y(y);
        }
        return render<v1::MapPointsResponse>("MapPoints", request);
    }

    // Builds a guide without checking it, so that tests can also make ones with no direction or
    // with equal ends.
    static v1::Guide guide(double x0, double y0, double x1, double y1,
                           v1::GuideDirection direction) {
        v1::Guide line;
        line.mutable_start()->set_x(x0);
        line.mutable_start()->set_y(y0);
        line.mutable_end()->set_x(x1);
        line.mutable_end()->set_y(y1);
        line.set_direction(direction);
        return line;
    }

    Result<v1::FitPerspectiveResponse> fit(const std::string& session,
                                           const std::vector<v1::Guide>& guides) {
        v1::FitPerspectiveRequest request;
        request.set_session_id(session);
        // add_guides returns a new element inside the request, and the assignment copies the guide
        // into it. The caller's list stays as it was and can be sent again.
        for (const v1::Guide& line : guides) *request.add_guides() = line;
        return render<v1::FitPerspectiveResponse>("FitPerspective", request);
    }
};

TEST_F(PointMappingTest, MapPointsChecksSpacesThenPoints) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto output = v1::COORDINATE_SPACE_OUTPUT;
    const auto none = v1::COORDINATE_SPACE_UNSPECIFIED;

    // Everything is wrong here: both spaces and the point. The error names "from", which shows
    // that it is checked before the others.
    expect_refused(map(session, none, none, {{nan, 0}}).error(), "from",
                   "no known coordinate space");
    expect_refused(map(session, output, static_cast<v1::CoordinateSpace>(4), {}).error(), "to",
                   "no known coordinate space");
    // The bad point is the second one, so the check has to go through the whole list and not stop
    // after the first point.
    expect_refused(map(session, output, output, {{0.5, 0.5}, {0.1, nan}}).error(), "points",
                   "a point is not finite");
    expect_refused(
        map(session, output, output, {{std::numeric_limits<double>::infinity(), 0}}).error(),
        "points", "a point is not finite");

    std::vector<std::pair<double, double>> many(65536, {0.25, 0.75});
    const Result<v1::MapPointsResponse> most = map(session, output, output, many);
    ASSERT_TRUE(most.ok()) << describe_error(most.error());
    EXPECT_EQ(most.value().points_size(), 65536);
    // The point that goes over the limit is also not finite. The answer must be about the count,
    // so the size is checked before any point is examined.
    many.emplace_back(nan, nan);
    expect_refused(map(session, output, output, many).error(), "points", "more than 65536 points");

    // An empty list is answered with an empty list and is not refused.
    const Result<v1::MapPointsResponse> empty = map(session, output, output, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().points_size(), 0);
    EXPECT_EQ(map("session-99", output, output, {}).error().code(), ErrorCode::not_found);
}

TEST_F(PointMappingTest, MapPointsGoesThroughTheDraftsCrop) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    ASSERT_TRUE(set_draft(session, {set_number("crop_rotate", "crop_left", 10.0),
                                    set_number("crop_rotate", "crop_top", 20.0),
                                    set_number("crop_rotate", "crop_right", 60.0),
                                    set_number("crop_rotate", "crop_bottom", 80.0)})
                    .ok());
    // The crop runs from 10 to 60 % across and 20 to 80 % down. A cropped x therefore maps to 0.1
    // + 0.5x and a y to 0.2 + 0.6y, which sends the corner (1, 1) to (0.6, 0.8).
    const Result<v1::MapPointsResponse> corner =
        map(session, v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_OUTPUT,
            {{0.0, 0.0}, {1.0, 1.0}});
    ASSERT_TRUE(corner.ok()) << describe_error(corner.error());
    ASSERT_EQ(corner.value().points_size(), 2);
    EXPECT_TRUE(corner.value().points(0).mapped());
    EXPECT_NEAR(corner.value().points(0).point().x(), 0.1, 1e-9);
    EXPECT_NEAR(corner.value().points(0).point().y(), 0.2, 1e-9);
    EXPECT_NEAR(corner.value().points(1).point().x(), 0.6, 1e-9);
    EXPECT_NEAR(corner.value().points(1).point().y(), 0.8, 1e-9);

    // Mapping a space onto itself must change nothing, also with the crop in force. The tolerance
    // allows for rounding should the values pass through another space and back.
    for (const auto space : {v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_OUTPUT,
                             v1::COORDINATE_SPACE_CROPPED_OUTPUT}) {
        SCOPED_TRACE(space);
        // Unclamped: a point outside the picture keeps its place too.
        const Result<v1::MapPointsResponse> same =
            map(session, space, space, {{0.3, 0.6}, {-0.5, 1.5}});
        ASSERT_TRUE(same.ok());
        EXPECT_TRUE(same.value().points(0).mapped());
        EXPECT_NEAR(same.value().points(0).point().x(), 0.3, 1e-9);
        EXPECT_NEAR(same.value().points(0).point().y(), 0.6, 1e-9);
        EXPECT_NEAR(same.value().points(1).point().x(), -0.5, 1e-9);
        EXPECT_NEAR(same.value().points(1).point().y(), 1.5, 1e-9);
    }
}

TEST_F(PointMappingTest, FitPerspectiveChecksItsGuides) {
    start_host({"a.dng"});
    const std::string session = open_shown_session(versions_[0]);
    const auto vertical = v1::GUIDE_DIRECTION_VERTICAL;
    const std::vector<v1::Guide> seventeen(17, guide(0.2, 0.1, 0.25, 0.9, vertical));
    // Seventeen is one above the limit; the sixteen at the end of this test are accepted.
    expect_refused(fit(session, seventeen).error(), "guides", "more than 16 guides");
    expect_refused(fit(session, {}).error(), "guides", "no guide");
    expect_refused(
        fit(session, {guide(0.2, 0.1, 0.25, 0.9, v1::GUIDE_DIRECTION_UNSPECIFIED)}).error(),
        "guides", "a guide has no direction");
    // Equal ends give a line of no length, from which no lean can be measured.
    expect_refused(fit(session, {guide(0.4, 0.4, 0.4, 0.4, vertical)}).error(), "guides",
                   "a guide's ends are the same point");
    // The guide list is empty here too, yet the answer is about the session: it is looked up
    // before the guides are checked.
    EXPECT_EQ(fit("session-99", {}).error().code(), ErrorCode::not_found);

    // A leaning vertical is stood upright by turning the photo.
    const Result<v1::FitPerspectiveResponse> fitted =
        fit(session, {guide(0.2, 0.1, 0.25, 0.9, vertical)});
    // The guide moves 0.05 of the width sideways over 0.8 of the height, so some turn is needed.
    // The test asks for a finite angle other than 0 and leaves its size and sign open.
    ASSERT_TRUE(fitted.ok()) << describe_error(fitted.error());
    EXPECT_TRUE(std::isfinite(fitted.value().angle()));
    EXPECT_NE(fitted.value().angle(), 0.0);
    // The limit of 16 is inclusive, and identical guides are accepted: repeating one line does not
    // make the fit fail.
    const std::vector<v1::Guide> sixteen(16, guide(0.2, 0.1, 0.25, 0.9, vertical));
    EXPECT_TRUE(fit(session, sixteen).ok());
}

}  // namespace
}  // namespace palomir::service
