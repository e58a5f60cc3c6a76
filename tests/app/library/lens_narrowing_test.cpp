// The narrowing of a filter to what a lens shows, over a plain filter and
// lens without a backend, on a virtual clock: the first narrowing after an
// opening lands at once once the lens has read the filter, later ones after
// the pause that each new one restarts, none for the kind not shown, and the
// one made at the opening goes with the lens.

#include "palomir/library/lens_narrowing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "event_loop.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using Kind = LibraryLens::Kind;

class LensNarrowingTest : public ::testing::Test {
  protected:
    void TearDown() override { palomir::testing::runPending(); }

    // Every set of the filter is counted.
    LensNarrowing& make() {
        narrowing_ = std::make_unique<LensNarrowing>(
            clock_,
            LensNarrowing::Owner{
                .start = [this](client::Task<> task) { return scope_.start(std::move(task)); },
                .setFilter =
                    [this](LibraryFilter filter) {
                        filter_ = std::move(filter);
                        ++sets_;
                    }},
            filter_, lens_);
        return *narrowing_;
    }

    void pass(std::chrono::milliseconds time) {
        palomir::testing::runPending();
        clock_.advance(time);
        palomir::testing::runPending();
    }

    client::VirtualClock clock_;
    LibraryFilter filter_;
    LibraryLens lens_{clock_};
    int sets_ = 0;
    std::unique_ptr<LensNarrowing> narrowing_;
    // Last: its tasks go before the narrowing they use.
    client::TaskScope scope_;
};

TEST_F(LensNarrowingTest, AtOnceAfterOpeningOnceReadThenAfterThePauseAndOnlyForTheKindShown) {
    LensNarrowing& narrowing = make();
    const map::GeoBox europe{35, -10, 60, 30};
    const map::GeoBox paris{48, 2, 49, 3};
    const map::GeoBox rome{41, 12, 42, 13};
    lens_.setShown(Kind::map);
    narrowing.opened(Kind::map);
    // Before the lens has read the filter it still shows other data.
    narrowing.narrowMap(europe);
    pass(1s);
    EXPECT_EQ(sets_, 0);
    EXPECT_TRUE(narrowing.narrowsAtOnce());
    // Another kind's narrowing is no narrowing of the map's.
    narrowing.narrowTimeline(ClockSpan{0, 100, TimeUnit::year});
    pass(1s);
    EXPECT_EQ(sets_, 0);

    lens_.setReadQuery(filter_.lensQuery(Kind::map));
    narrowing.narrowMap(europe);
    EXPECT_EQ(sets_, 1);
    EXPECT_EQ(filter_.area, europe);
    EXPECT_FALSE(narrowing.narrowsAtOnce());
    ASSERT_TRUE(narrowing.narrowingAtOpening());
    EXPECT_EQ(*narrowing.narrowingAtOpening(), filter_);

    // A quick series: only the last lands, a pause after it.
    narrowing.narrowMap(paris);
    pass(100ms);
    narrowing.narrowMap(rome);
    pass(LensNarrowing::kNarrowingPause - 1ms);
    EXPECT_EQ(filter_.area, europe);
    pass(1ms);
    EXPECT_EQ(filter_.area, rome);
    EXPECT_EQ(sets_, 2);

    // A waiting one goes with a cancel, and a closing ends the opening's
    // state.
    narrowing.narrowMap(paris);
    narrowing.cancel();
    pass(LensNarrowing::kNarrowingPause);
    EXPECT_EQ(filter_.area, rome);
    narrowing.closed();
    EXPECT_FALSE(narrowing.narrowsAtOnce());
    EXPECT_FALSE(narrowing.narrowingAtOpening());
}

TEST_F(LensNarrowingTest, TheNarrowingMadeAtTheOpeningGoesWithTheLens) {
    LensNarrowing& narrowing = make();
    const map::GeoBox europe{35, -10, 60, 30};
    lens_.setShown(Kind::map);
    narrowing.opened(Kind::map);
    lens_.setReadQuery(filter_.lensQuery(Kind::map));
    narrowing.narrowMap(europe);
    ASSERT_EQ(filter_.area, europe);
    narrowing.dropLensNarrowing();
    EXPECT_FALSE(filter_.area);
    EXPECT_EQ(sets_, 2);
    // Nothing left to drop: the filter is not set again.
    narrowing.dropLensNarrowing();
    EXPECT_EQ(sets_, 2);
}

}  // namespace
}  // namespace palomir::library
