// The point mapping on its own over the scripted C interface and a plain
// render viewport: points go to the open session in one call and come back in
// order, the unmapped ones absent; without a session nothing is asked, and a
// refused call is told and maps nothing. The scales read the viewport.

#include "palomir/develop/point_mapping.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/render_viewport.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "sent_requests.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

constexpr const char* kMapPointsCall = "palomir.v1.RenderService/MapPoints";

// Only the end of the mapping sets `into`, so a caller can use it as the sign that the task is
// done. The points are taken by value and live in the coroutine, but `mapping` and `into` are
// references and must outlive it.
client::Task<> collectMapped(PointMapping& mapping, std::vector<QPointF> points,
                             std::optional<std::vector<std::optional<QPointF>>>& into) {
    into = co_await mapping.mapPoints(std::move(points), v1::COORDINATE_SPACE_SOURCE,
                                      v1::COORDINATE_SPACE_CROPPED_OUTPUT);
}

class PointMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        // Errors are kept as their message alone. The session is read through a callback, so a
        // test can set `session_` after the mapping is built and the next call uses it.
        mapping_ = std::make_unique<PointMapping>(
            host_,
            [this](const client::PalomirError& error) { reported_.push_back(error.message); },
            [this] { return session_; }, viewport_);
    }

    // The mapping goes first, while the host it was given is still open.
    void TearDown() override {
        mapping_.reset();
        host_->close();
    }

    // Runs one mapping to its end on the event loop. The outer optional says whether the task
    // finished, the inner ones whether each point was mapped. The task writes into the local
    // `mapped`, so the wait has to come before the return. If the wait gives up, the outer
    // optional comes back empty, which is why the tests assert it before they look inside.
    std::optional<std::vector<std::optional<QPointF>>> map(std::vector<QPointF> points) {
        std::optional<std::vector<std::optional<QPointF>>> mapped;
        scope_.start(collectMapped(*mapping_, std::move(points), mapped));
        EXPECT_TRUE(palomir::testing::runUntil([&] {
            fake_.drain();
            return mapped.has_value();
        }));
        return mapped;
    }

    std::vector<v1::MapPointsRequest> sentMappings() {
        return palomir::testing::sentRequests<v1::MapPointsRequest>(fake_, kMapPointsCall);
    }

    // Declared first and so destroyed last, after the host that was created from its functions.
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    RenderViewport viewport_;
    std::optional<std::string> session_;
    std::vector<std::string> reported_;
    client::TaskScope scope_;
    std::unique_ptr<PointMapping> mapping_;
};

TEST_F(PointMappingTest, PointsGoToTheOpenSessionInOneCallAndComeBackInOrder) {
    session_ = "s1";
    v1::MapPointsResponse answer;
    v1::MappedPoint* first = answer.add_points();
    first->set_mapped(true);
    first->mutable_point()->set_x(0.25);
    first->mutable_point()->set_y(0.75);
    // An unmapped point keeps its place in the answer, so the second result is absent rather than
    // left out and the indices still match the input.
    answer.add_points()->set_mapped(false);
    fake_.script(kMapPointsCall, FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                                                     answer.SerializeAsString()));

    // The point (2, 2) lies outside the unit square and is sent as it is: the request below
    // carries its y as 2.
    const auto mapped = map({QPointF(0.1, 0.2), QPointF(2, 2)});

    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(mapped->size(), 2U);
    ASSERT_TRUE((*mapped)[0].has_value());
    EXPECT_EQ(*(*mapped)[0], QPointF(0.25, 0.75));
    EXPECT_FALSE((*mapped)[1].has_value());
    const std::vector<v1::MapPointsRequest> sent = sentMappings();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].session_id(), "s1");
    EXPECT_EQ(sent[0].from(), v1::COORDINATE_SPACE_SOURCE);
    EXPECT_EQ(sent[0].to(), v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    ASSERT_EQ(sent[0].points_size(), 2);
    EXPECT_DOUBLE_EQ(sent[0].points(0).x(), 0.1);
    EXPECT_DOUBLE_EQ(sent[0].points(1).y(), 2);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(PointMappingTest, WithoutASessionNothingIsAskedAndEveryPointIsAbsent) {
    const auto mapped = map({QPointF(0.5, 0.5), QPointF(0.1, 0.1)});
    ASSERT_TRUE(mapped.has_value());
    // Two points asked for give two empty optionals, not an empty vector, so a caller may index
    // the result by its input even without a session.
    EXPECT_EQ(*mapped, (std::vector<std::optional<QPointF>>(2)));
    EXPECT_TRUE(sentMappings().empty());
}

TEST_F(PointMappingTest, ARefusedCallIsToldAndMapsNothing) {
    session_ = "s1";
    v1::Error error;
    error.set_code(v1::ERROR_CODE_INTERNAL);
    error.set_message("no mapping");
    // The flag `true` goes with a serialised error in place of a response.
    fake_.script(kMapPointsCall, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                     error.SerializeAsString()));
    const auto mapped = map({QPointF(0.5, 0.5)});
    ASSERT_TRUE(mapped.has_value());
    // The result has the same shape as without a session, one empty entry for one point. The
    // reported message is what tells the two cases apart.
    EXPECT_EQ(*mapped, (std::vector<std::optional<QPointF>>(1)));
    EXPECT_EQ(reported_, std::vector<std::string>{"no mapping"});
}

// Of 6000 by 4000 the longer side, 6000, is the overlay scale. A view width of 0 or -3 gives a
// view scale of 1 even though the source size is known.
TEST_F(PointMappingTest, TheOverlayScaleIsTheSourcesLongerSideAndAWidthlessViewScalesByOne) {
    viewport_.setSourceSize(QSizeF(6000, 4000));
    EXPECT_DOUBLE_EQ(mapping_->overlayScale(), 6000);
    EXPECT_DOUBLE_EQ(mapping_->viewScale(0), 1);
    EXPECT_DOUBLE_EQ(mapping_->viewScale(-3), 1);
}

// Each coordinate is divided by its own side: 50 / 100 = 0.5 and 10 / 40 = 0.25. One side that is
// zero or negative is enough for no point at all, even when the other side is good.
TEST(NormalisedPointTest, APointIsAShareOfTheViewAndAViewWithoutAreaHasNone) {
    EXPECT_EQ(normalisedPoint(QPointF(50, 10), QSizeF(100, 40)), QPointF(0.5, 0.25));
    EXPECT_EQ(normalisedPoint(QPointF(50, 10), QSizeF(0, 40)), std::nullopt);
    EXPECT_EQ(normalisedPoint(QPointF(50, 10), QSizeF(100, -1)), std::nullopt);
}

}  // namespace
}  // namespace palomir::develop
