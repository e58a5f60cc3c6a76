// Point mapping, the radial layout, the overlay scales and the crop guides
// with their fit and level over the scripted host: the requests sent, what
// each answer does, and answers held until the photo or the tool changed.

#include <cmath>
#include <limits>

#include "develop_edits_fixture.hpp"
#include "palomir/develop/point_mapping.hpp"
#include "qt_printers.hpp"

namespace palomir::develop::testing {
namespace {

inline constexpr const char* kFit = "palomir.v1.RenderService/FitPerspective";
inline constexpr const char* kLevel = "palomir.v1.RenderService/EstimateLevel";

using Points = std::vector<std::optional<QPointF>>;
// Strokes are drawn in the cropped picture and mapped to the source; refreshing a guide's place
// and laying out a radial gradient map the other way.
constexpr auto kSource = v1::COORDINATE_SPACE_SOURCE;
constexpr auto kCropped = v1::COORDINATE_SPACE_CROPPED_OUTPUT;

// One answer entry: mapped with a point, mapped without one, or not mapped.
struct Mapped {
    bool mapped;
    // Left empty, no point submessage is written at all. A mapped entry like that is read as (0,
    // 0), the protobuf defaults, which is not the same as an unmapped one.
    std::optional<QPointF> point;
};

// Entries are answered in the order given, because an answer is matched to its point by position:
// the first entry belongs to the first point asked for.
v1::MapPointsResponse mappedAnswer(const std::vector<Mapped>& entries) {
    v1::MapPointsResponse response;
    for (const Mapped& entry : entries) {
        v1::MappedPoint* point = response.add_points();
        point->set_mapped(entry.mapped);
        if (entry.point) {
            point->mutable_point()->set_x(entry.point->x());
            point->mutable_point()->set_y(entry.point->y());
        }
    }
    return response;
}

v1::MapPointsResponse mappedAll(const std::vector<QPointF>& points) {
    std::vector<Mapped> entries;
    for (const QPointF& point : points) entries.push_back({true, point});
    return mappedAnswer(entries);
}

std::vector<QPointF> pointsOf(const v1::MapPointsRequest& request) {
    std::vector<QPointF> points;
    for (const v1::NormalizedPoint& point : request.points())
        points.emplace_back(point.x(), point.y());
    return points;
}

v1::FitPerspectiveResponse fitted(double angle, double vertical, double horizontal) {
    v1::FitPerspectiveResponse response;
    response.set_angle(angle);
    response.set_vertical(vertical);
    response.set_horizontal(horizontal);
    return response;
}

v1::EstimateLevelResponse level(bool found, double angle) {
    v1::EstimateLevelResponse response;
    response.set_found(found);
    response.set_angle(angle);
    return response;
}

// The output size is that of the scaled picture, so the full size is output / scale: 3000 × 1000
// at 0.5 stands for 6000 × 2000. The source size stays 6000 × 4000 whatever is passed, which lets
// a test tell the two sizes apart.
v1::Frame frameOf(std::uint32_t width, std::uint32_t height, double scale = 1) {
    v1::Frame frame;
    frame.set_session_id("main");
    frame.set_scale(scale);
    frame.mutable_output_size()->set_width(width);
    frame.mutable_output_size()->set_height(height);
    frame.mutable_source_size()->set_width(6000);
    frame.mutable_source_size()->set_height(4000);
    return frame;
}

// Mapping, fit and level calls are held until the test answers them with answerOldest or
// failOldest. State can therefore be checked between a request and its answer, but a call left
// unanswered stays in line ahead of later calls of the same method.
class GuidesTest : public DevelopEditsTest {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        for (const char* method : {kMap, kFit, kLevel}) fake_.script(method, held());
    }

    // "v" open in the crop tool, showing a 3:2 frame.
    DevelopModel& openInCrop() {
        DevelopModel& model = openMain();
        deliver(frameOf(600, 400));
        model.selectTool(Tool::crop);
        settle();
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so compiles only in
        // functions returning void.
        EXPECT_EQ(model.tool(), Tool::crop);
        return model;
    }

    // Draws a guide and answers its mapping with `mapped`; gives its id.
    QUuid drawGuide(QPointF from, QPointF to, QPointF mappedFrom, QPointF mappedTo) {
        std::set<QUuid> before;
        for (const auto& [id, place] : model_->cropGuides().guidePlaces()) before.insert(id);
        model_->cropGuides().addGuide(from, to);
        QUuid added;
        for (const auto& [id, place] : model_->cropGuides().guidePlaces()) {
            if (!before.count(id)) added = id;
        }
        EXPECT_FALSE(added.isNull()) << "the stroke is shown at once";
        answerOldest(kMap, mappedAll({mappedFrom, mappedTo}));
        return added;
    }

    // All fits asked for since the test began, answered ones included, so sizes and indexes keep
    // growing through a test.
    std::vector<v1::FitPerspectiveRequest> fits() {
        return requests<v1::FitPerspectiveRequest>(kFit);
    }
    std::vector<v1::MapPointsRequest> maps() { return requests<v1::MapPointsRequest>(kMap); }
};

// --- Mapping --------------------------------------------------------------------------

enum class Reply { none, answer, fail };

struct MapCase {
    const char* name;
    bool session;
    std::vector<QPointF> points;
    Reply reply;
    v1::ErrorCode code;
    std::vector<Mapped> answer;
    std::size_t requests;
    bool reported;
    // As long as points, with an empty optional for a point that got no position. Points(3) is
    // three empty optionals, Points() has no entries.
    Points expected;
};

// GoogleTest finds PrintTo by argument-dependent lookup and names the case in its messages instead
// of dumping the bytes of the struct.
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class MapPointsTest : public GuidesTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapPointsTest, OneCallPerMappingAndAbsentPointsForWhatCannotBeMapped) {
    const MapCase& c = GetParam();
    DevelopModel& model = c.session ? openMain() : makeModel();
    std::optional<Points> result;
    scope_.start(awaitInto(model.pointMapping().mapPoints(c.points, kCropped, kSource), &result));
    settle();
    if (c.reply == Reply::answer) answerOldest(kMap, mappedAnswer(c.answer));
    if (c.reply == Reply::fail) failOldest(kMap, c.code);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return result.has_value();
    }));
    EXPECT_EQ(*result, c.expected);
    const auto sent = maps();
    ASSERT_EQ(sent.size(), c.requests);
    if (!sent.empty()) {
        EXPECT_EQ(sent[0].session_id(), "main");
        EXPECT_EQ(sent[0].from(), kCropped);
        EXPECT_EQ(sent[0].to(), kSource);
        const std::vector<QPointF> points = pointsOf(sent[0]);
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // NaN compares unequal to itself, so it needs its own check. The point is sent as it
            // is; the refusal comes from the host's INVALID_ARGUMENT, and then both points are
            // absent, the finite one too.
            if (std::isnan(c.points[i].x())) {
                EXPECT_TRUE(std::isnan(points[i].x()));
            } else {
                EXPECT_EQ(points[i], c.points[i]) << i;
            }
        }
    }
    // A failed call gives empty points and also leaves a failure on the model. Unmapped points and
    // a missing session do not count as failures.
    EXPECT_EQ(model.failure().has_value(), c.reported);
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

// PartlyUnmapped in numbers: (0.1, 0.2) becomes (0.7, 0.8); (0.3, 0.4) is unmapped and becomes
// nullopt; (0.5, 0.6) is mapped without a point and becomes (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, MapPointsTest,
    ::testing::Values(MapCase{"NoSession",
                              false,
                              {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}},
                              Reply::none,
                              {},
                              {},
                              0,
                              false,
                              Points(3)},
                      MapCase{"NoPoints", true, {}, Reply::none, {}, {}, 0, false, Points()},
                      MapCase{"AFailingCall",
                              true,
                              {{0.1, 0.2}, {0.3, 0.4}},
                              Reply::fail,
                              v1::ERROR_CODE_INTERNAL,
                              {},
                              1,
                              true,
                              Points(2)},
                      MapCase{"PartlyUnmapped",
                              true,
                              {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}},
                              Reply::answer,
                              {},
                              {{true, QPointF(0.7, 0.8)}, {false, {}}, {true, {}}},
                              1,
                              false,
                              {QPointF(0.7, 0.8), std::nullopt, QPointF(0, 0)}},
                      MapCase{"ANonFinitePointIsRefused",
                              true,
                              {{0.1, 0.2}, {kNan, 0.4}},
                              Reply::fail,
                              v1::ERROR_CODE_INVALID_ARGUMENT,
                              {},
                              1,
                              true,
                              Points(2)}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// --- Radial layout and scales ------------------------------------------------------------

struct RadialCase {
    const char* name;
    // 0 stands for a session whose source size is not known yet: no request is sent and no layout
    // is given.
    std::uint32_t sourceWidth;
    double radiusX, radiusY;
    // In the order of the points sent: the centre, the centre moved across by r, the centre moved
    // down by r.
    std::vector<Mapped> answer;
    std::vector<QPointF> sent;
    std::optional<QPointF> centre;
    // How an offset in the source moves a point in the cropped picture. Offsets are measured in
    // units of 6000 source pixels, so a step of r counts as r / 6000 = f. m11 and m12 hold the
    // image of a step across, m21 and m22 that of a step down.
    QTransform jacobian;
};

void PrintTo(const RadialCase& c, std::ostream* out) { *out << c.name; }

class RadialLayoutTest : public GuidesTest, public ::testing::WithParamInterface<RadialCase> {};

// Three points are mapped in one call, and the jacobian is the difference between a moved point
// and the centre, divided by f. When neither moved point maps, the sizes of the picture take over;
// when the centre does not, there is no layout.
TEST_P(RadialLayoutTest, TheRadiusIsClampedAndTheJacobianFallsBackToThePictureSizes) {
    const RadialCase& c = GetParam();
    DevelopModel& model = makeModel();
    v1::OpenSessionResponse response = session("main", 3, c.sourceWidth, 4000);
    *response.mutable_document() = given_.document();
    openAnswered("v", response);
    // Full size 6000 × 2000: apart from the source's 6000 × 4000.
    deliver(frameOf(3000, 1000, 0.5));
    v1::RadialGradient gradient;
    gradient.mutable_centre()->set_x(0.5);
    gradient.mutable_centre()->set_y(0.4);
    gradient.set_radius_x(c.radiusX);
    gradient.set_radius_y(c.radiusY);
    std::optional<std::optional<RadialLayout>> result;
    scope_.start(awaitInto(model.pointMapping().radialLayout(gradient), &result));
    settle();
    if (!c.sent.empty()) answerOldest(kMap, mappedAnswer(c.answer));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return result.has_value();
    }));
    const auto sent = maps();
    ASSERT_EQ(sent.size(), c.sent.empty() ? 0u : 1u);
    if (!sent.empty()) {
        EXPECT_EQ(sent[0].from(), kSource);
        EXPECT_EQ(sent[0].to(), kCropped);
        const std::vector<QPointF> points = pointsOf(sent[0]);
        ASSERT_EQ(points.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].x(), c.sent[i].x(), 1e-12) << i;
            EXPECT_NEAR(points[i].y(), c.sent[i].y(), 1e-12) << i;
        }
    }
    ASSERT_EQ(result->has_value(), c.centre.has_value());
    if (!c.centre) return;
    EXPECT_EQ((*result)->centre, *c.centre);
    const QTransform& j = (*result)->jacobian;
    EXPECT_NEAR(j.m11(), c.jacobian.m11(), 1e-9);
    EXPECT_NEAR(j.m12(), c.jacobian.m12(), 1e-9);
    EXPECT_NEAR(j.m21(), c.jacobian.m21(), 1e-9);
    EXPECT_NEAR(j.m22(), c.jacobian.m22(), 1e-9);
    // The transform maps offsets, not positions, so it must not carry the centre as a translation.
    EXPECT_EQ(j.dx(), 0);
    EXPECT_EQ(j.dy(), 0);
}

// The first case traced, with f = 0.25: the step across lands 0.1 and 0.02 from the centre, so m11
// = 0.1 / 0.25 = 0.4 and m12 = 0.02 / 0.25 = 0.08; the step down gives -0.01 / 0.25 = -0.04 and
// 0.15 / 0.25 = 0.6. Radii of 0.1 are not clamped: r = 600 px, 0.1 of the width and 0.15 of the
// height. In OnlyTheCentreMaps, 6000 / 2000 = 3 uses the frame's full height; the source height
// would give 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RadialLayoutTest,
    ::testing::Values(
        // f = 0.25: r = 1500 px, 0.25 of the width and 0.375 of the height.
        RadialCase{
            "LargeRadiiClampToAQuarter",
            6000,
            0.5,
            0.3,
            {{true, QPointF(0.5, 0.5)}, {true, QPointF(0.6, 0.52)}, {true, QPointF(0.49, 0.65)}},
            {{0.5, 0.4}, {0.75, 0.4}, {0.5, 0.775}},
            QPointF(0.5, 0.5),
            QTransform(0.4, 0.08, -0.04, 0.6, 0, 0)},
        // f = 0.02: r = 120 px.
        RadialCase{
            "SmallRadiiClampToTwoHundredths",
            6000,
            0.01,
            0.005,
            {{true, QPointF(0.5, 0.5)}, {true, QPointF(0.51, 0.5)}, {true, QPointF(0.5, 0.515)}},
            {{0.5, 0.4}, {0.52, 0.4}, {0.5, 0.43}},
            QPointF(0.5, 0.5),
            QTransform(0.5, 0, 0, 0.75, 0, 0)},
        // s / w and s / h with the full size 6000 × 2000 of the frame.
        RadialCase{"OnlyTheCentreMaps",
                   6000,
                   0.1,
                   0.1,
                   {{true, QPointF(0.3, 0.3)}, {false, {}}, {false, {}}},
                   {{0.5, 0.4}, {0.6, 0.4}, {0.5, 0.55}},
                   QPointF(0.3, 0.3),
                   QTransform(1, 0, 0, 3, 0, 0)},
        RadialCase{"TheCentreDoesNotMap",
                   6000,
                   0.1,
                   0.1,
                   {{false, {}}, {true, QPointF(0.6, 0.4)}, {true, QPointF(0.5, 0.55)}},
                   {{0.5, 0.4}, {0.6, 0.4}, {0.5, 0.55}},
                   std::nullopt,
                   QTransform()},
        RadialCase{"NoSourceSizeYet", 0, 0.1, 0.1, {}, {}, std::nullopt, QTransform()}),
    [](const ::testing::TestParamInfo<RadialCase>& info) { return std::string(info.param.name); });

TEST_F(GuidesTest, ScalesFollowThePictureAndTheSourceAndViewPointsNormalise) {
    DevelopModel& model = openMain();
    EXPECT_EQ(model.pointMapping().overlayScale(), 6000) << "from the session's source size";
    EXPECT_EQ(model.pointMapping().viewScale(600), 10);
    deliver(frameOf(1500, 500, 0.25));  // full size 6000 × 2000
    EXPECT_EQ(model.pointMapping().overlayScale(), 6000) << "from the frame's source size";
    // A view without a positive width gives 1 instead of dividing by it; otherwise the result is
    // overlayScale over the width.
    for (double width : {0.0, -5.0}) EXPECT_EQ(model.pointMapping().viewScale(width), 1) << width;
    EXPECT_EQ(model.pointMapping().viewScale(3000), 2);

    // 10 / 100 and 20 / 50. A size with a zero or negative side gives no point, so nothing is
    // divided by it.
    EXPECT_EQ(normalisedPoint(QPointF(10, 20), QSizeF(100, 50)), QPointF(0.1, 0.4));
    EXPECT_FALSE(normalisedPoint(QPointF(10, 20), QSizeF(0, 50)));
    EXPECT_FALSE(normalisedPoint(QPointF(10, 20), QSizeF(100, -1)));
}

// --- Guides --------------------------------------------------------------------------------

TEST_F(GuidesTest, AStrokeIsHorizontalWhenItRunsMoreAcrossThanUpInPixels) {
    struct Case {
        QPointF start, end;
        double aspect;
        bool horizontal;
    };
    // A stroke is horizontal when |dx| × aspect exceeds |dy|. First row: 0.2 × 1.5 = 0.3 against
    // 0.1, horizontal. Second: 0.05 × 1.5 = 0.075 against 0.4, vertical. The 0.2 by 0.2 diagonal
    // is horizontal at 1.5 (0.3 against 0.2) but vertical at 1.0, where both sides tie. The last
    // row is the first one drawn backwards: the sign does not matter.
    for (const Case& c :
         {Case{{0.1, 0.5}, {0.3, 0.6}, 1.5, true}, Case{{0.1, 0.1}, {0.15, 0.5}, 1.5, false},
          Case{{0.1, 0.1}, {0.3, 0.3}, 1.5, true}, Case{{0.1, 0.1}, {0.3, 0.3}, 1.0, false},
          Case{{0.3, 0.6}, {0.1, 0.5}, 1.5, true}}) {
        EXPECT_EQ(CropGuide::isHorizontal(c.start, c.end, c.aspect), c.horizontal)
            << c.start.x() << "," << c.start.y() << " → " << c.end.x() << "," << c.end.y() << " at "
            << c.aspect;
    }
}

struct FitCase {
    const char* name;
    double angle, vertical, horizontal;
    double writtenAngle, writtenVertical, writtenHorizontal;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitTest : public GuidesTest, public ::testing::WithParamInterface<FitCase> {};

// Control goes round once: the stroke is mapped to the source, that answer starts the fit, the fit
// is written to the crop, the changed crop goes out as a draft, and the draft's answer makes the
// model map the guide back to the cropped picture.
TEST_P(FitTest, AGuideIsMappedFittedAndItsPlaceRefreshedOnceTheDraftIsAnswered) {
    const FitCase& c = GetParam();
    DevelopModel& model = openInCrop();
    // With a value of its own for aspect, a fit that replaced the whole perspective map rather
    // than its two entries would show up below.
    model.cropEditing().setCrop([&] {
        CropEdit crop = *model.cropEditing().crop();
        crop.perspective["aspect"] = 7;
        return crop;
    }());
    settle();
    // Drafts from this setup are answered before drawing, so that the oldest draft held after the
    // fit is the one showing the fit.
    const std::size_t draftsBefore = requests<v1::SetDraftRequest>(kSetDraft).size();
    while (heldCount(kSetDraft) > 0) answerOldest(kSetDraft, drafted(1));
    const QUuid id = drawGuide({0.2, 0.1}, {0.25, 0.9}, {0.21, 0.12}, {0.24, 0.88});
    ASSERT_EQ(model.cropGuides().guides().size(), 1u);
    // A guide is kept in source coordinates, its place in those of the cropped picture. When the
    // crop changes, the guide can stay as it is and the place is mapped anew.
    EXPECT_EQ(model.cropGuides().guides()[0],
              (CropGuide{id, {0.21, 0.12}, {0.24, 0.88}, CropGuide::Direction::vertical}));
    EXPECT_EQ(model.cropGuides().guidePlaces().at(id), (GuidePlace{{0.2, 0.1}, {0.25, 0.9}}))
        << "drawn where the stroke was";
    EXPECT_EQ(pointsOf(maps().at(0)), (std::vector<QPointF>{{0.2, 0.1}, {0.25, 0.9}}));
    EXPECT_EQ(maps().at(0).from(), kCropped);

    ASSERT_EQ(fits().size(), 1u);
    // A copy: fits() returns a temporary vector, and a reference to its element would dangle.
    const v1::FitPerspectiveRequest fit = fits()[0];
    EXPECT_EQ(fit.session_id(), "main");
    ASSERT_EQ(fit.guides_size(), 1);
    EXPECT_EQ(fit.guides(0).start().x(), 0.21);
    EXPECT_EQ(fit.guides(0).end().y(), 0.88);
    EXPECT_EQ(fit.guides(0).direction(), v1::GUIDE_DIRECTION_VERTICAL);
    answerOldest(kFit, fitted(c.angle, c.vertical, c.horizontal));
    EXPECT_EQ(model.cropEditing().crop()->angle, c.writtenAngle);
    EXPECT_EQ(model.cropEditing().crop()->perspective.at("vertical"), c.writtenVertical);
    EXPECT_EQ(model.cropEditing().crop()->perspective.at("horizontal"), c.writtenHorizontal);
    EXPECT_EQ(model.cropEditing().crop()->perspective.at("aspect"), 7) << "untouched";

    // The draft showing the fit goes out; its answer refreshes the places.
    ASSERT_GT(requests<v1::SetDraftRequest>(kSetDraft).size(), draftsBefore);
    EXPECT_EQ(maps().size(), 1u) << "nothing to refresh before the draft is answered";
    answerOldest(kSetDraft, drafted(2));
    ASSERT_EQ(maps().size(), 2u);
    EXPECT_EQ(maps()[1].from(), kSource);
    EXPECT_EQ(maps()[1].to(), kCropped);
    EXPECT_EQ(pointsOf(maps()[1]), (std::vector<QPointF>{{0.21, 0.12}, {0.24, 0.88}}));
    answerOldest(kMap, mappedAll({{0.3, 0.2}, {0.31, 0.8}}));
    EXPECT_EQ(model.cropGuides().guidePlaces().at(id), (GuidePlace{{0.3, 0.2}, {0.31, 0.8}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTest,
    ::testing::Values(FitCase{"HalvesAwayFromZeroUp", 1.125, 0.25, -2.25, 1.13, 0.3, -2.3},
                      FitCase{"HalvesAwayFromZeroDown", -1.125, -0.25, 2.25, -1.13, -0.3, 2.3},
                      FitCase{"ToTwoAndOneDecimals", 1.23456, 3.14159, -2.24, 1.23, 3.1, -2.2}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// After a fit that changes the crop, the refresh waits for the answer to the draft. Without a
// change there is no draft and no such answer, so the refresh has to be asked for directly, or the
// place would stay where the stroke was drawn.
TEST_F(GuidesTest, AFitThatChangesNothingRefreshesThePlacesAtOnce) {
    DevelopModel& model = openInCrop();
    const QUuid id = drawGuide({0.2, 0.1}, {0.25, 0.9}, {0.21, 0.12}, {0.24, 0.88});
    const std::size_t drafts = requests<v1::SetDraftRequest>(kSetDraft).size();
    answerOldest(kFit, fitted(0.001, 0.02, -0.04));  // rounds to the crop's zeros
    EXPECT_EQ(requests<v1::SetDraftRequest>(kSetDraft).size(), drafts) << "no change, no draft";
    ASSERT_EQ(maps().size(), 2u);
    answerOldest(kMap, mappedAll({{0.4, 0.1}, {0.4, 0.9}}));
    EXPECT_EQ(model.cropGuides().guidePlaces().at(id), (GuidePlace{{0.4, 0.1}, {0.4, 0.9}}));
}

TEST_F(GuidesTest, AThirdGuideOfADirectionReplacesTheOldestOfThatDirection) {
    DevelopModel& model = openInCrop();
    // Each fit changes the crop, so no refresh of the places is asked for
    // before the (held) drafts are answered.
    const QUuid first = drawGuide({0.1, 0.1}, {0.1, 0.9}, {0.1, 0.1}, {0.1, 0.9});
    // Were a refresh already held, the next drawGuide would hand its answer to the refresh rather
    // than to the mapping of its own stroke.
    answerOldest(kFit, fitted(1, 0, 0));
    const QUuid across = drawGuide({0.1, 0.5}, {0.9, 0.5}, {0.1, 0.5}, {0.9, 0.5});
    answerOldest(kFit, fitted(2, 0, 0));
    const QUuid second = drawGuide({0.5, 0.1}, {0.5, 0.9}, {0.5, 0.1}, {0.5, 0.9});
    answerOldest(kFit, fitted(3, 0, 0));
    const QUuid third = drawGuide({0.8, 0.1}, {0.8, 0.9}, {0.8, 0.1}, {0.8, 0.9});
    std::vector<QUuid> ids;
    for (const CropGuide& guide : model.cropGuides().guides()) ids.push_back(guide.id);
    EXPECT_EQ(ids, (std::vector<QUuid>{across, second, third}));
    EXPECT_FALSE(model.cropGuides().guidePlaces().count(first))
        << "the first one's place goes with it";
    EXPECT_EQ(model.cropGuides().guidePlaces().size(), 3u);
    // The fit asked for by the third stroke, still unanswered. It already leaves out the replaced
    // guide, and its guides come in the order of the list: across, second, third.
    const v1::FitPerspectiveRequest fit = fits().back();
    ASSERT_EQ(fit.guides_size(), 3);
    EXPECT_EQ(fit.guides(0).direction(), v1::GUIDE_DIRECTION_HORIZONTAL);
    EXPECT_EQ(fit.guides(2).start().x(), 0.8);
}

TEST_F(GuidesTest, AStrokeThatCannotBeMappedVanishesWithoutAGuideOrAFit) {
    DevelopModel& model = openInCrop();
    model.cropGuides().addGuide({0.2, 0.1}, {0.25, 0.9});
    ASSERT_EQ(model.cropGuides().guidePlaces().size(), 1u);
    // One unmapped end is enough to give up the stroke, even though the other one has a position.
    answerOldest(kMap, mappedAnswer({{true, QPointF(0.2, 0.1)}, {false, {}}}));
    EXPECT_TRUE(model.cropGuides().guidePlaces().empty());
    EXPECT_TRUE(model.cropGuides().guides().empty());
    EXPECT_TRUE(fits().empty());
}

TEST_F(GuidesTest, WithoutASessionAStrokeIsShownThenDroppedAndNothingIsAsked) {
    DevelopModel& model = makeModel();
    model.cropGuides().addGuide({0.2, 0.1}, {0.25, 0.9});
    // Checked before settle, so the place is written by addGuide itself; it is gone once the
    // pending work has run and found no session.
    EXPECT_EQ(model.cropGuides().guidePlaces().size(), 1u) << "shown at once";
    settle();
    EXPECT_TRUE(model.cropGuides().guidePlaces().empty());
    EXPECT_TRUE(model.cropGuides().guides().empty());
    EXPECT_EQ(count(kMap), 0u);
    bool levelled = true;
    // The model and the result are passed as parameters, not captured: a coroutine keeps its
    // parameters in its frame, while captures live in the lambda object, a temporary that is gone
    // at the end of this statement.
    scope_.start([](DevelopModel& m, bool* out) -> client::Task<> {
        *out = co_await m.cropGuides().levelPicture();
    }(model, &levelled));
    settle();
    EXPECT_FALSE(levelled);
    EXPECT_EQ(count(kLevel), 0u);
}

TEST_F(GuidesTest, MovingAnEndRefitsAndRemovingTheOnlyGuideKeepsTheAngle) {
    DevelopModel& model = openInCrop();
    const QUuid id = drawGuide({0.2, 0.1}, {0.25, 0.9}, {0.21, 0.12}, {0.24, 0.88});
    answerOldest(kFit, fitted(2.5, 0, 0));
    ASSERT_EQ(model.cropEditing().crop()->angle, 2.5);

    model.cropGuides().moveGuide(id, true, {0.3, 0.95});
    EXPECT_EQ(model.cropGuides().guidePlaces().at(id), (GuidePlace{{0.2, 0.1}, {0.3, 0.95}}))
        << "moved at once";
    // One point answers this call, since only the moved end is mapped; the start keeps the source
    // position from the drawing.
    answerOldest(kMap, mappedAll({{0.33, 0.97}}));
    EXPECT_EQ(model.cropGuides().guides().at(0).start, QPointF(0.21, 0.12));
    EXPECT_EQ(model.cropGuides().guides().at(0).end, QPointF(0.33, 0.97));
    ASSERT_EQ(fits().size(), 2u);
    EXPECT_EQ(fits()[1].guides(0).end().x(), 0.33);
    answerOldest(kFit, fitted(3, 0, 0));

    // An unknown guide's move maps but fits nothing.
    model.cropGuides().moveGuide(QUuid::createUuid(), false, {0.5, 0.5});
    answerOldest(kMap, mappedAll({{0.5, 0.5}}));
    EXPECT_EQ(fits().size(), 2u);

    // Removing the last guide drops it and its place but does not undo its fit: the crop stays at
    // 3, neither 0 nor the earlier 2.5.
    model.cropGuides().removeGuide(id);
    settle();
    EXPECT_TRUE(model.cropGuides().guides().empty());
    EXPECT_TRUE(model.cropGuides().guidePlaces().empty());
    EXPECT_EQ(fits().size(), 2u) << "no guide, no fit";
    EXPECT_EQ(model.cropEditing().crop()->angle, 3);
}

struct LateCase {
    const char* name;
    bool anotherPhoto;  // else another tool
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateAnswerTest : public GuidesTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateAnswerTest, AnswersArrivingAfterThePhotoOrTheToolChangedAreDropped) {
    DevelopModel& model = openInCrop();
    drawGuide({0.2, 0.1}, {0.25, 0.9}, {0.21, 0.12}, {0.24, 0.88});
    ASSERT_EQ(heldCount(kFit), 1u);
    std::optional<bool> levelled;
    scope_.start(awaitInto(model.cropGuides().levelPicture(), &levelled));
    settle();
    ASSERT_EQ(heldCount(kLevel), 1u);
    if (GetParam().anotherPhoto) {
        const std::size_t before = count(kOpenSession);
        model.open("w");
        answerOpen(before, session("other"));
    } else {
        model.selectTool(Tool::edit);
        settle();
    }
    // Read after the switch, so a difference found later comes from the late answers and not from
    // the switch itself.
    const std::optional<CropEdit> crop = model.cropEditing().crop();
    const std::size_t drafts = requests<v1::SetDraftRequest>(kSetDraft).size();
    answerOldest(kFit, fitted(4, 5, 6));
    answerOldest(kLevel, level(true, 1));
    // levelPicture must still finish when its answer is dropped, and gives false; code awaiting it
    // would hang otherwise.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return levelled.has_value();
    }));
    EXPECT_FALSE(*levelled);
    EXPECT_EQ(model.cropEditing().crop(), crop);
    EXPECT_EQ(requests<v1::SetDraftRequest>(kSetDraft).size(), drafts);
    EXPECT_FALSE(model.failure());
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswerTest,
                         ::testing::Values(LateCase{"AnotherPhoto", true},
                                           LateCase{"AnotherTool", false}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                             return std::string(info.param.name);
                         });

struct LevelCase {
    const char* name;
    Reply reply;
    bool found;
    double angle;
    bool levelled;
    // 1.5 is the angle left by the fit at the start of the test, so it stands for no change.
    double writtenAngle;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LevelTest : public GuidesTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, AFoundLevelClearsTheGuidesAndWritesTheAngle) {
    const LevelCase& c = GetParam();
    DevelopModel& model = openInCrop();
    // Turned on so that the test can see a found level turn it off.
    model.cropGuides().setDrawsGuides(true);
    const QUuid id = drawGuide({0.2, 0.1}, {0.25, 0.9}, {0.21, 0.12}, {0.24, 0.88});
    // Gives the crop an angle of 1.5 and a vertical of 2, so that a kept angle and a kept
    // perspective both differ from zero.
    answerOldest(kFit, fitted(1.5, 2, 0));
    const std::map<std::string, double> perspective = model.cropEditing().crop()->perspective;
    std::optional<bool> levelled;
    scope_.start(awaitInto(model.cropGuides().levelPicture(), &levelled));
    settle();
    ASSERT_EQ(requests<v1::EstimateLevelRequest>(kLevel).at(0).session_id(), "main");
    if (c.reply == Reply::answer) answerOldest(kLevel, level(c.found, c.angle));
    if (c.reply == Reply::fail) failOldest(kLevel, v1::ERROR_CODE_INTERNAL);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return levelled.has_value();
    }));
    EXPECT_EQ(*levelled, c.levelled);
    EXPECT_EQ(model.cropEditing().crop()->angle, c.writtenAngle);
    EXPECT_EQ(model.cropEditing().crop()->perspective, perspective)
        << "the perspective is not levelled";
    // The guides, their places and the drawing mode go together: all cleared by a found level, all
    // kept when none was found or the call failed.
    EXPECT_EQ(model.cropGuides().guides().empty(), c.levelled);
    EXPECT_EQ(model.cropGuides().guidePlaces().count(id) == 0, c.levelled);
    EXPECT_EQ(model.cropGuides().drawsGuides(), !c.levelled);
    // Finding no level is an ordinary answer; a failed call is what reaches model.failure().
    EXPECT_EQ(model.failure().has_value(), c.reply == Reply::fail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTest,
    ::testing::Values(LevelCase{"Found", Reply::answer, true, -0.755, true, -0.76},
                      LevelCase{"NotFound", Reply::answer, false, 0, false, 1.5},
                      LevelCase{"Failed", Reply::fail, false, 0, false, 1.5}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palomir::develop::testing
