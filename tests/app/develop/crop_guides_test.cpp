// The crop guides on their own over the scripted C interface, with a photo of
// the test's own: a point mapper that waits for a held call of the fake and
// doubles cropped-output points into source points (halves them back), a
// crop session and a crop to write. Every setter tells only of a change; a
// stroke or a moved end mapped after the photo left the crop tool or changed
// changes no guide and asks for no fit; a refused fit is told and writes nothing; and a
// fit without a crop to write refreshes the places at once.

#include "palomir/develop/crop_guides.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

// The fixture scripts, releases and counts calls by these exact names, so each must match the
// method name the client sends. With a wrong name guidesSent stays at 0, and checks that expect no
// call would pass without proving anything.
constexpr const char* kGuidesMap = "palomir.v1.RenderService/MapPoints";
constexpr const char* kGuidesFit = "palomir.v1.RenderService/FitPerspective";

// Builds the payload of a refused call: a serialized v1::Error. The reporter keeps only its code,
// and the tests count reports, so the message text matters to no check.
std::string guidesError(v1::ErrorCode code) {
    v1::Error error;
    error.set_code(code);
    error.set_message("refused");
    return error.SerializeAsString();
}

// Waits for the held mapping call, then doubles points into the source and
// halves them back; the call's answer itself is not read.
client::Task<std::vector<std::optional<QPointF>>> guidesMapped(
    std::shared_ptr<client::PalomirHost> host, std::vector<QPointF> points,
    v1::CoordinateSpace to) {
    // Host and points are parameters by value, so they live in the coroutine's frame while it is
    // suspended; references could dangle by the time the test releases the call.
    const client::RenderServiceClient render(host);
    // Suspends here until the test releases the call. In that gap a test changes session_, and
    // what follows shows whether the guides noticed.
    co_await render.mapPoints(v1::MapPointsRequest());
    // Only the target space decides. A stroke start of (0.1, 0.1) goes to the source as (0.2, 0.2)
    // and comes back as (0.1, 0.1); every point gets an answer, in the order given.
    const double scale = to == v1::COORDINATE_SPACE_SOURCE ? 2.0 : 0.5;
    std::vector<std::optional<QPointF>> mapped;
    for (const QPointF& point : points) mapped.emplace_back(point * scale);
    co_return mapped;
}

class CropGuidesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both methods are held until released, so a test decides when a mapping or a fit is
        // answered and what changes before that.
        for (const char* method : {kGuidesMap, kGuidesFit}) {
            fake_.script(method, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        }
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        // The callbacks read the fixture's fields when they are called, not now. A test therefore
        // changes the photo or the crop by assigning session_ or crop_, even while a call is held.
        guides_ = std::make_unique<CropGuides>(
            host_, [this](const client::PalomirError& error) { reported_.push_back(error.code); },
            scope_,
            CropGuides::Photo{.cropSession = [this] { return session_; },
                              .aspectRatio = [] { return 1.5; },
                              .crop = [this] { return crop_; },
                              .setCrop = [this](CropEdit crop) { crop_ = std::move(crop); },
                              .mapPoints =
                                  [this](std::vector<QPointF> points, v1::CoordinateSpace,
                                         v1::CoordinateSpace to) {
                                      return guidesMapped(host_, std::move(points), to);
                                  }});
    }

    // Order matters: the tasks are cancelled and the event loop runs so that they can end while
    // the guides and the host still exist; only then are the guides destroyed and the host closed.
    void TearDown() override {
        scope_.cancelAll();
        palomir::testing::runPending();
        guides_.reset();
        host_->close();
    }

    // Answers the oldest held call of `method` once it came.
    bool answerGuidesCall(const std::string& method, bool failed = false, std::string bytes = "") {
        // Runs the event loop until a call of the method is held, since the call may be sent only
        // from a later turn of the loop. Returns false if none came, which the callers assert on,
        // so a missing call stops the test.
        std::vector<std::uint64_t> held;
        if (!palomir::testing::runUntil([&] {
                held = fake_.heldCalls(method);
                return !held.empty();
            })) {
            return false;
        }
        return fake_.release(held.front(), failed, std::move(bytes));
    }

    // Counts every call since the fixture was made, answered or not. Tests with several rounds
    // therefore compare differences or expect 0 throughout.
    std::size_t guidesSent(const std::string& method) {
        std::size_t count = 0;
        for (const FakeBackend::Sent& sent : fake_.sent()) count += sent.method == method ? 1 : 0;
        return count;
    }

    // An empty scope means no mapping or fit is still under way. Checks that nothing happened must
    // come after this, or they could pass merely because the work had not finished.
    bool guidesSettled() {
        return palomir::testing::runUntil([&] { return scope_.size() == 0; });
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    // What the crop tool shows: a name while it is open on a photo, nullopt once it was left.
    std::optional<std::string> session_ = "main";
    std::optional<CropEdit> crop_ = CropEdit();
    std::vector<std::int32_t> reported_;
    client::TaskScope scope_;
    // Declared last, so it is destroyed before the scope and the fields its callbacks read.
    std::unique_ptr<CropGuides> guides_;
};

TEST_F(CropGuidesTest, EverySetterTellsOnlyOfAChange) {
    QSignalSpy told(guides_.get(), &CropGuides::guidesChanged);
    const QUuid id = QUuid::createUuid();
    const CropGuide guide{id, {0.1, 0.2}, {0.1, 0.8}, CropGuide::Direction::vertical};
    struct Step {
        const char* name;
        std::function<void(CropGuides&)> set;
        bool told;
    };
    // The steps share one object and build on each other, so their order is part of the test: "the
    // same guide" is no change only because the step before set it. Five of the ten steps tell, so
    // the count ends at 5.
    const std::vector<Step> steps = {
        {"no guides while none", [](CropGuides& g) { g.setGuides({}); }, false},
        {"a guide", [&](CropGuides& g) { g.setGuides({guide}); }, true},
        {"the same guide", [&](CropGuides& g) { g.setGuides({guide}); }, false},
        {"its place",
         [&](CropGuides& g) {
             g.setGuidePlaces({{id, {{0, 0}, {0, 1}}}});
         },
         true},
        {"the same place",
         [&](CropGuides& g) {
             g.setGuidePlaces({{id, {{0, 0}, {0, 1}}}});
         },
         false},
        {"drawing on", [](CropGuides& g) { g.setDrawsGuides(true); }, true},
        {"drawing on again", [](CropGuides& g) { g.setDrawsGuides(true); }, false},
        {"a target", [](CropGuides& g) { g.setGuideTarget(QPointF(0.5, 0.5)); }, true},
        {"the same target", [](CropGuides& g) { g.setGuideTarget(QPointF(0.5, 0.5)); }, false},
        {"no target", [](CropGuides& g) { g.setGuideTarget(std::nullopt); }, true},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.set(*guides_);
        expected += step.told ? 1 : 0;
        // The count is cumulative and checked after each step, so a signal too many or too few
        // fails under the name of the step that caused it.
        EXPECT_EQ(told.count(), expected);
    }
    EXPECT_EQ(guides_->guides(), std::vector<CropGuide>{guide});
    EXPECT_TRUE(guides_->drawsGuides());
}

TEST_F(CropGuidesTest, AStrokeMappedAfterThePhotoLeftTheCropToolBecomesNoGuide) {
    // What the crop tool shows when the stroke's mapping is answered.
    const std::optional<std::string> since[] = {std::nullopt, std::string("other")};
    for (const std::optional<std::string>& session : since) {
        SCOPED_TRACE(session.value_or("no crop tool"));
        session_ = "main";
        guides_->addGuide({0.1, 0.1}, {0.15, 0.9});
        ASSERT_EQ(guides_->guidePlaces().size(), 1u) << "the stroke is shown at once";
        session_ = session;
        ASSERT_TRUE(answerGuidesCall(kGuidesMap));
        // The stroke's place is already shown at this point, and the guides must take it back on
        // their own once they see the session differs.
        ASSERT_TRUE(guidesSettled());
        EXPECT_TRUE(guides_->guides().empty());
        EXPECT_TRUE(guides_->guidePlaces().empty());
        EXPECT_EQ(guidesSent(kGuidesFit), 0u) << "no fit for another photo";

        // An end moved on the photo before leaves its guide where it was.
        session_ = "main";
        const CropGuide guide{
            QUuid::createUuid(), {0.2, 0.2}, {0.3, 1.8}, CropGuide::Direction::vertical};
        guides_->setGuides({guide});
        // If the move went through, (0.5, 0.5) would be mapped to (1, 1) in the source and the
        // guide would differ from the one set above.
        guides_->moveGuide(guide.id, true, {0.5, 0.5});
        session_ = session;
        ASSERT_TRUE(answerGuidesCall(kGuidesMap));
        ASSERT_TRUE(guidesSettled());
        EXPECT_EQ(guides_->guides(), std::vector<CropGuide>{guide});
        EXPECT_EQ(guidesSent(kGuidesFit), 0u);
        // Leaves no guide behind, since the next round expects an empty list after its stroke.
        guides_->setGuides({});
    }
}

TEST_F(CropGuidesTest, AFitIsWrittenRoundedARefusedOneIsToldAndWithoutACropPlacesRefreshAtOnce) {
    struct Case {
        const char* name;
        bool refused;
        bool withCrop;
        double writtenAngle;
        std::size_t mappingsAfterFit;
    };
    // An answered fit is rounded before it is written: the angle 1.234 to two digits, 1.23, and
    // the vertical 2.26 to one, 2.3. A refused fit leaves both at 0. Only the fit without a crop
    // asks for another mapping.
    const Case cases[] = {
        {"answered", false, true, 1.23, 0},
        {"refused", true, true, 0, 0},
        {"answered without a crop", false, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guides_->setGuides({});
        guides_->setGuidePlaces({});
        crop_ = c.withCrop ? std::optional<CropEdit>(CropEdit()) : std::nullopt;
        reported_.clear();
        guides_->addGuide({0.1, 0.1}, {0.15, 0.4});
        ASSERT_TRUE(answerGuidesCall(kGuidesMap));
        ASSERT_TRUE(palomir::testing::runUntil([&] { return guides_->guides().size() == 1; }));
        EXPECT_EQ(guides_->guides().front().start, QPointF(0.2, 0.2)) << "kept in the source";
        // Taken after the stroke's own mapping and before the fit is released, so the difference
        // below counts only mappings the fit brought about.
        const std::size_t mappings = guidesSent(kGuidesMap);
        v1::FitPerspectiveResponse fit;
        fit.set_angle(1.234);
        fit.set_vertical(2.26);
        ASSERT_TRUE(answerGuidesCall(
            kGuidesFit, c.refused,
            c.refused ? guidesError(v1::ERROR_CODE_INTERNAL) : fit.SerializeAsString()));
        // This mapping is held like the others; left unanswered, its task would keep the scope
        // from settling.
        if (c.mappingsAfterFit > 0) {
            ASSERT_TRUE(answerGuidesCall(kGuidesMap));
        }
        ASSERT_TRUE(guidesSettled());
        EXPECT_EQ(guidesSent(kGuidesMap) - mappings, c.mappingsAfterFit);
        EXPECT_EQ(reported_.size(), c.refused ? 1u : 0u);
        EXPECT_EQ(crop_.has_value(), c.withCrop);
        if (crop_) {
            EXPECT_EQ(crop_->angle, c.writtenAngle);
            EXPECT_EQ(crop_->perspective["vertical"], c.refused ? 0 : 2.3);
        }
        // The same place is expected in each case. Without a crop it has come back through the
        // mapper: the source points (0.2, 0.2) and (0.3, 0.8) are halved to the stroke as it was
        // drawn.
        const GuidePlace shown = guides_->guidePlaces().begin()->second;
        EXPECT_EQ(shown, (GuidePlace{{0.1, 0.1}, {0.15, 0.4}}));
    }
}

}  // namespace
}  // namespace palomir::develop
