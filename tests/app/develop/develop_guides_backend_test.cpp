// Point mapping, the guides' fit and the level over the real library: a
// render session on the synthetic Bayer photo the build makes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using style::ChangePhase;
using testing::wait;
using Points = std::vector<std::optional<QPointF>>;

v1::ParameterValue number(double value) {
    v1::ParameterValue made;
    made.set_number(value);
    return made;
}

class GuidesOverTheBackend : public testing::BayerPhotoOverTheBackend {
  protected:
    // A mapping that brings no result turns into an empty list, which the callers' size checks
    // catch. The entries are optional as well, so a test checks a point before it reads it.
    Points map(std::vector<QPointF> points, v1::CoordinateSpace from, v1::CoordinateSpace to) {
        return finish(model->pointMapping().mapPoints(std::move(points), from, to))
            .value_or(Points());
    }
};

TEST_F(GuidesOverTheBackend, PointsMapThereAndBackAndIntoACommittedCrop) {
    OPEN_PHOTO_OR_SKIP();
    const std::vector<QPointF> points{{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.75}, {0.33, 0.66}};
    const Points shown =
        map(points, v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    ASSERT_EQ(shown.size(), points.size());
    std::vector<QPointF> there;
    for (const auto& point : shown) {
        ASSERT_TRUE(point);
        there.push_back(*point);
    }
    // Maps the answers back the other way. This proves that the two directions undo one another,
    // not where a point lands in between; the crop below checks a place with known numbers.
    const Points back =
        map(there, v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(back[i]) << i;
        EXPECT_NEAR(back[i]->x(), points[i].x(), 1e-6) << i;
        EXPECT_NEAR(back[i]->y(), points[i].y(), 1e-6) << i;
    }

    // The crop parameters are edges in percent, while the crop's rectangle is a position and size
    // in fractions: left 10 and right 60 give x 0.1 and width 0.6 - 0.1 = 0.5, top 20 and bottom
    // 50 give y 0.2 and height 0.3.
    model->apply({Change{"crop_rotate", "crop_left", number(10)},
                  Change{"crop_rotate", "crop_top", number(20)},
                  Change{"crop_rotate", "crop_right", number(60)},
                  Change{"crop_rotate", "crop_bottom", number(50)}},
                 ChangePhase::ended);
    ASSERT_TRUE(runUntil(
        [&] { return model->cropEditing().documentCrop().rect == QRectF(0.1, 0.2, 0.5, 0.3); },
        kGenerous));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    // The point is the middle of the crop: (0.35 - 0.1) / 0.5 and (0.35 - 0.2) / 0.3 are both 0.5.
    // It starts from the output space, since that is where the crop's rectangle is measured.
    const Points centre =
        map({{0.35, 0.35}}, v1::COORDINATE_SPACE_OUTPUT, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    ASSERT_EQ(centre.size(), 1u);
    ASSERT_TRUE(centre[0]);
    EXPECT_NEAR(centre[0]->x(), 0.5, 1e-6);
    EXPECT_NEAR(centre[0]->y(), 0.5, 1e-6);
    EXPECT_FALSE(model->failure());
}

TEST_F(GuidesOverTheBackend, TwoVerticalGuidesFitTheCropAndALevelIsAnswered) {
    OPEN_PHOTO_OR_SKIP();
    model->selectTool(Tool::crop);
    ASSERT_TRUE(model->cropEditing().crop());
    const int entered = model->renderViewport().draftRequest();
    // A frame of a later draft serves as well, hence "at least" and not "equal".
    ASSERT_TRUE(runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                         kGenerous));
    // Two lines leaning towards each other, as verticals seen from below do.
    model->cropGuides().addGuide({0.2, 0.1}, {0.3, 0.9});
    // The first guide has to be in the list before the second is added, so the two cannot arrive
    // in the other order.
    ASSERT_TRUE(runUntil([&] { return model->cropGuides().guides().size() == 1; }, kGenerous));
    model->cropGuides().addGuide({0.8, 0.1}, {0.7, 0.9});
    ASSERT_TRUE(runUntil([&] { return model->cropGuides().guides().size() == 2; }, kGenerous));
    // Both lines run 0.1 across and 0.8 down, far nearer to vertical than to horizontal, so both
    // must be taken as verticals. Their distance goes from 0.6 at y 0.1 to 0.4 at y 0.9, which
    // leaves the fit something to correct.
    for (const CropGuide& guide : model->cropGuides().guides())
        EXPECT_EQ(guide.direction, CropGuide::Direction::vertical);
    // The value leaves 0 once a fit has reached the crop. If it does not, the message shows the
    // model's failure.
    ASSERT_TRUE(runUntil(
        [&] { return model->cropEditing().crop()->perspective.at("vertical") != 0; }, kGenerous))
        << (model->failure() ? model->failure()->message : "no failure");
    // Lets the changes and the frame they caused come to rest, so the crop does not move while it
    // is compared below.
    ASSERT_TRUE(runUntil(
        [&] {
            return model->work()->waitingChanges == 0 && !model->renderViewport().awaitsFrame();
        },
        kGenerous));

    // The crop holds the backend's fit of these guides, rounded.
    v1::FitPerspectiveRequest request;
    // Asks the backend directly with the guides as the model holds them, not with the points
    // passed to addGuide, so both fits start from the same numbers.
    request.set_session_id(*model->sessionID());
    for (const CropGuide& guide : model->cropGuides().guides()) {
        v1::Guide* sent = request.add_guides();
        sent->mutable_start()->set_x(guide.start.x());
        sent->mutable_start()->set_y(guide.start.y());
        sent->mutable_end()->set_x(guide.end.x());
        sent->mutable_end()->set_y(guide.end.y());
        sent->set_direction(v1::GUIDE_DIRECTION_VERTICAL);
    }
    const auto fit = wait(client::RenderServiceClient(real.host()).fitPerspective(request));
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    // The angle is kept to two decimals and the perspective values to one: 1.2345 becomes 1.23 and
    // 7.46 becomes 7.5. Exact equality holds because the same rounding is applied to the same fit.
    EXPECT_EQ(model->cropEditing().crop()->angle, std::round(fit.value().angle() * 100) / 100);
    EXPECT_EQ(model->cropEditing().crop()->perspective.at("vertical"),
              std::round(fit.value().vertical() * 10) / 10);
    EXPECT_EQ(model->cropEditing().crop()->perspective.at("horizontal"),
              std::round(fit.value().horizontal() * 10) / 10);
    EXPECT_EQ(model->cropGuides().guidePlaces().size(), 2u);

    // The optional tells whether an answer came, the bool inside whether a level was found. Either
    // bool passes: the two guides must be gone after true and still be there after false.
    const std::optional<bool> levelled = finish(model->cropGuides().levelPicture());
    ASSERT_TRUE(levelled);
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    EXPECT_EQ(model->cropGuides().guides().empty(), *levelled) << "a found level clears the guides";
}

}  // namespace
}  // namespace palomir::develop
