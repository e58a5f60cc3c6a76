// The brush painter over the scripted host, which holds every MapPoints call
// until the test answers it: repeats dropped, batches gathered while one is in
// flight, reports and published counts, finishing, dropping, no session.

#include "palomir/develop/brush_painter.hpp"

#include <cmath>
#include <limits>

#include "develop_edits_fixture.hpp"
#include "qt_printers.hpp"

namespace palomir::develop::testing {
namespace {

// NaN compares unequal even to itself, so a vector holding it cannot be checked with a plain
// equality. The tests using it look at acceptance and counts instead.
const double kNan = std::numeric_limits<double>::quiet_NaN();

using style::ChangePhase;

// What the handler saw, with the painter's published values at that moment.
struct Report {
    // Taken from strokeID(), not activeStrokeID(), because the active ID is already empty when the
    // last reports of a finished stroke arrive.
    std::string strokeID;
    std::vector<QPointF> points;
    ChangePhase phase;
    std::vector<double> pressures;
    // Counts positions that were sent through mapping, including those that gave no point, so it
    // can be larger than points.size().
    std::size_t mappedOutputs;
};

// Each point mapped to itself shifted by (1, 1), so sources are told apart.
QPointF shifted(QPointF p) { return p + QPointF(1, 1); }

// Builds one response entry per requested point, in request order, since an entry is matched to
// its position by index alone. With three points and unmapped {1}, entries 0 and 2 carry shifted
// coordinates and entry 1 only says that it is not mapped.
v1::MapPointsResponse answerFor(const v1::MapPointsRequest& request,
                                const std::set<int>& unmapped = {}) {
    v1::MapPointsResponse response;
    for (int i = 0; i < request.points_size(); ++i) {
        v1::MappedPoint* point = response.add_points();
        point->set_mapped(!unmapped.count(i));
        if (unmapped.count(i)) continue;
        const QPointF p = shifted(QPointF(request.points(i).x(), request.points(i).y()));
        point->mutable_point()->set_x(p.x());
        point->mutable_point()->set_y(p.y());
    }
    return response;
}

class BrushPainterTest : public DevelopEditsTest {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        // Scripted after the base SetUp has prepared the fake and before a painter exists, so the
        // first batch of a stroke is already held.
        fake_.script(kMap, held());
        painter_ = std::make_unique<BrushPainter>();
    }

    void TearDown() override {
        // The painter is released while the model and host of the base fixture still exist.
        painter_.reset();
        DevelopEditsTest::TearDown();
    }

    // The handler reads the painter when it is called, not when it is made, so a report holds the
    // values published at that moment. It captures the fixture, so it must not be called after the
    // fixture is gone.
    BrushPainter::ChangeHandler recorder() {
        return [this](const std::vector<QPointF>& points, ChangePhase phase) {
            reports_.push_back({painter_->strokeID(), points, phase, painter_->pressures(),
                                painter_->mappedOutputs()});
        };
    }

    bool add(QPointF p, double pressure = 1) {
        return painter_->add(p, pressure, *model_, recorder());
    }
    void finish() { painter_->finish(*model_, recorder()); }

    std::vector<v1::MapPointsRequest> maps() { return requests<v1::MapPointsRequest>(kMap); }

    static std::vector<QPointF> pointsOf(const v1::MapPointsRequest& request) {
        std::vector<QPointF> points;
        for (const v1::NormalizedPoint& p : request.points()) points.emplace_back(p.x(), p.y());
        return points;
    }

    // Answers the oldest held MapPoints with every point shifted, except `unmapped`.
    void answerMap(const std::set<int>& unmapped = {}) {
        // Finds the held call's ID first, then looks up the request bytes sent under that ID, so
        // that the answer has as many entries as that batch had points. With two strokes in flight
        // this is the older stroke's batch.
        const std::uint64_t call = oldestHeld(kMap);
        v1::MapPointsRequest request;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.id != call) continue;
            ASSERT_TRUE(request.ParseFromString(sent.request));
        }
        answerOldest(kMap, answerFor(request, unmapped));
    }

    std::unique_ptr<BrushPainter> painter_;
    std::vector<Report> reports_;
};

struct RepeatCase {
    const char* name;
    std::vector<QPointF> points;
    // One flag per entry of points: the result expected from add() for that position.
    std::vector<bool> accepted;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class PainterRepeatTest : public BrushPainterTest,
                          public ::testing::WithParamInterface<RepeatCase> {};

// All positions are added before the event loop runs, so those accepted leave together in a single
// request whose size equals the number of true flags.
TEST_P(PainterRepeatTest, DropsOnlyRepeatsOfTheLastWaitingPosition) {
    const RepeatCase& c = GetParam();
    openMain();
    QSignalSpy published(painter_.get(), &BrushPainter::publishedChanged);
    std::vector<bool> accepted;
    for (const QPointF& p : c.points) accepted.push_back(add(p));
    EXPECT_EQ(accepted, c.accepted);
    // The new stroke is published at once, before anything is mapped.
    ASSERT_TRUE(painter_->activeStrokeID().has_value());
    EXPECT_EQ(painter_->strokeID(), *painter_->activeStrokeID());
    EXPECT_TRUE(painter_->pressures().empty());
    EXPECT_EQ(painter_->mappedOutputs(), 0u);
    // Several adds give a single notification, since only the start of the stroke changes the
    // published values here.
    EXPECT_EQ(published.count(), 1);
    settle();
    const auto sent = maps();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from(), v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    EXPECT_EQ(sent[0].to(), v1::COORDINATE_SPACE_SOURCE);
    std::size_t expected = 0;
    for (bool a : c.accepted) expected += a ? 1 : 0;
    EXPECT_EQ(static_cast<std::size_t>(sent[0].points_size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PainterRepeatTest,
    ::testing::Values(
        RepeatCase{"HalfAThousandthIsARepeat", {{0.5, 0.5}, {0.5005, 0.5}}, {true, false}},
        RepeatCase{
            "TwoThousandthsIsNot", {{0.5, 0.5}, {0.5005, 0.5}, {0.502, 0.5}}, {true, false, true}},
        RepeatCase{"NotANumberIsNeverARepeat",
                   {{kNan, 0.5}, {kNan, 0.5}, {0.5, kNan}},
                   {true, true, true}}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// While the first request is held, ten more positions only gather. Its answer brings a report and
// releases all ten as one second request, in the order they were added.
TEST_F(BrushPainterTest, PositionsAddedDuringABatchFormTheNextOne) {
    openMain();
    ASSERT_TRUE(add({0.1, 0.1}, 0.5));
    settle();
    ASSERT_EQ(maps().size(), 1u);
    std::vector<QPointF> ten;
    for (int i = 0; i < 10; ++i) {
        ten.emplace_back(0.2 + 0.01 * i, 0.3);
        ASSERT_TRUE(add(ten.back(), 0.7));
    }
    settle();
    ASSERT_EQ(maps().size(), 1u) << "one request in flight";
    answerMap();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].mappedOutputs, 1u);
    EXPECT_EQ(reports_[0].points, std::vector<QPointF>{shifted({0.1, 0.1})});
    EXPECT_EQ(reports_[0].pressures, std::vector<double>{0.5});
    EXPECT_EQ(reports_[0].phase, ChangePhase::ongoing);
    const auto sent = maps();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(pointsOf(sent[1]), ten);
    answerMap();
    ASSERT_EQ(reports_.size(), 2u);
    // Reports are cumulative: 1 position from the first batch and 10 from the second make 11, and
    // the handler gets the whole stroke again, not just the new part.
    EXPECT_EQ(reports_[1].mappedOutputs, 11u);
    ASSERT_EQ(reports_[1].points.size(), 11u);
    EXPECT_EQ(reports_[1].points[10], shifted(ten.back()));
    EXPECT_EQ(reports_[1].pressures.size(), 11u);
    EXPECT_EQ(maps().size(), 2u) << "nothing waits, nothing more is sent";
}

// Points and pressures must stay parallel, so the pressure of an unmapped position is left out
// too. Of three positions the middle one fails: two points with pressures 0.1 and 0.3 remain,
// while the count is 3.
TEST_F(BrushPainterTest, AnUnmappedPositionAddsNoPointButCounts) {
    openMain();
    add({0.1, 0.1}, 0.1);
    add({0.2, 0.2}, 0.2);
    add({0.3, 0.3}, 0.3);
    settle();
    answerMap({1});
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].points, (std::vector<QPointF>{shifted({0.1, 0.1}), shifted({0.3, 0.3})}));
    EXPECT_EQ(reports_[0].pressures, (std::vector<double>{0.1, 0.3}));
    EXPECT_EQ(reports_[0].mappedOutputs, 3u);
}

// One bad position costs the whole batch, so the good one beside it yields no point either. Both
// still count as mapped outputs, and the error ends up as the model's failure.
TEST_F(BrushPainterTest, NotANumberBatchIsRefusedWholeAndStillCounted) {
    DevelopModel& model = openMain();
    add({kNan, 0.1});
    add({0.2, 0.2});
    settle();
    failOldest(kMap, v1::ERROR_CODE_INVALID_ARGUMENT);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].points.empty());
    EXPECT_EQ(reports_[0].mappedOutputs, 2u);
    EXPECT_TRUE(model.failure().has_value());
}

TEST_F(BrushPainterTest, FinishDuringABatchReportsTheRestThenEndsOnce) {
    openMain();
    add({0.1, 0.1});
    settle();
    add({0.2, 0.2});
    add({0.3, 0.3});
    // Copied before finish(), which clears the active ID at once although the stroke still has
    // batches to come.
    const std::string id = *painter_->activeStrokeID();
    QSignalSpy strokes(painter_.get(), &BrushPainter::strokeChanged);
    finish();
    EXPECT_FALSE(painter_->activeStrokeID().has_value());
    EXPECT_EQ(strokes.count(), 1);
    // The first answer releases the two waiting positions as a second request, which the next call
    // then answers.
    answerMap();
    answerMap();
    // The ended report can come in a later turn of the event loop than the last answer, so the
    // test waits for it.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return reports_.size() >= 3;
    }));
    // One more round of the loop gives a surplus report the chance to show up before the exact
    // count is checked.
    settle();
    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(reports_[0].phase, ChangePhase::ongoing);
    EXPECT_EQ(reports_[0].points.size(), 1u);
    EXPECT_EQ(reports_[1].phase, ChangePhase::ongoing);
    EXPECT_EQ(reports_[1].points.size(), 3u);
    EXPECT_EQ(reports_[2].phase, ChangePhase::ended);
    // The ended report repeats the full stroke, so a handler can store it without having kept the
    // ongoing ones.
    EXPECT_EQ(reports_[2].points, (std::vector<QPointF>{shifted({0.1, 0.1}), shifted({0.2, 0.2}),
                                                        shifted({0.3, 0.3})}));
    for (const Report& r : reports_) EXPECT_EQ(r.strokeID, id);
    EXPECT_EQ(reports_[2].mappedOutputs, 3u);
}

// The limit of one request in flight holds per stroke. The finishing stroke and the new one
// therefore each have a held request, and the answers go back to the stroke that asked.
TEST_F(BrushPainterTest, AddRightAfterFinishStartsANewStrokeWhileTheOldOneFinishes) {
    openMain();
    add({0.1, 0.1});
    settle();
    const std::string first = *painter_->activeStrokeID();
    finish();
    add({0.6, 0.6});
    ASSERT_TRUE(painter_->activeStrokeID().has_value());
    const std::string second = *painter_->activeStrokeID();
    EXPECT_NE(second, first);
    EXPECT_EQ(painter_->strokeID(), second);
    settle();
    ASSERT_EQ(heldCount(kMap), 2u) << "one request per stroke";
    answerMap();  // the first stroke's batch
    ASSERT_TRUE(runUntil([&] {
        settle();
        return reports_.size() >= 2;
    }));
    ASSERT_EQ(reports_.size(), 2u);
    // strokeID() gave the second stroke just before the answer, yet the recorder reads the first
    // here. A report for an older stroke is thus made with that stroke's values published.
    EXPECT_EQ(reports_[0].strokeID, first);
    EXPECT_EQ(reports_[0].phase, ChangePhase::ongoing);
    EXPECT_EQ(reports_[1].strokeID, first);
    EXPECT_EQ(reports_[1].phase, ChangePhase::ended);
    EXPECT_EQ(reports_[1].points, std::vector<QPointF>{shifted({0.1, 0.1})});
    answerMap();
    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(reports_[2].strokeID, second);
    EXPECT_EQ(reports_[2].phase, ChangePhase::ongoing);
    EXPECT_EQ(reports_[2].points, std::vector<QPointF>{shifted({0.6, 0.6})});
}

// Dropping leaves the held request unanswered, so its answer still comes in afterwards and must
// find nothing to report to. The position waiting behind it is discarded, and the mapped count
// stays at zero.
TEST_F(BrushPainterTest, DropDuringARequestThrowsItsAnswerAway) {
    openMain();
    add({0.1, 0.1});
    settle();
    const std::string dropped = *painter_->activeStrokeID();
    add({0.2, 0.2});
    painter_->drop();
    EXPECT_FALSE(painter_->activeStrokeID().has_value());
    answerMap();
    settle();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(maps().size(), 1u) << "what waited is not sent";
    EXPECT_EQ(painter_->mappedOutputs(), 0u);
    add({0.5, 0.5});
    ASSERT_TRUE(painter_->activeStrokeID().has_value());
    // A stroke begun after a drop gets a new ID, so late news of the dropped one cannot be taken
    // for it.
    EXPECT_NE(*painter_->activeStrokeID(), dropped);
    finish();
    answerMap();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return reports_.size() >= 2;
    }));
    // Only the new point is present, so nothing of the dropped stroke leaked into this one.
    EXPECT_EQ(reports_.back().phase, ChangePhase::ended);
    EXPECT_EQ(reports_.back().points, std::vector<QPointF>{shifted({0.5, 0.5})});
}

// The model is made without opening a photo, so there is nothing to map against. The two positions
// are counted in one ongoing report without points, the ended report follows, and no MapPoints
// request is sent.
TEST_F(BrushPainterTest, WithoutASessionAStrokeCountsItsPositionsAndEndsEmpty) {
    makeModel();
    add({0.1, 0.1});
    add({0.2, 0.2});
    finish();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return reports_.size() >= 2;
    }));
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[0].phase, ChangePhase::ongoing);
    EXPECT_TRUE(reports_[0].points.empty());
    EXPECT_EQ(reports_[0].mappedOutputs, 2u);
    EXPECT_EQ(reports_[1].phase, ChangePhase::ended);
    EXPECT_TRUE(reports_[1].points.empty());
    EXPECT_EQ(count(kMap), 0u);
}

TEST_F(BrushPainterTest, HoverNotifiesOnlyOnChangeAndFinishWithoutStrokeDoesNothing) {
    openMain();
    QSignalSpy hovers(painter_.get(), &BrushPainter::hoverChanged);
    QSignalSpy strokes(painter_.get(), &BrushPainter::strokeChanged);
    painter_->setHover(QPointF(3, 4));
    painter_->setHover(QPointF(3, 4));
    painter_->setHover(std::nullopt);
    // Three calls but two changes: none to (3, 4), then (3, 4) to none. The repeated position is
    // silent.
    EXPECT_EQ(hovers.count(), 2);
    finish();
    painter_->drop();
    settle();
    EXPECT_EQ(strokes.count(), 0);
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace palomir::develop::testing
