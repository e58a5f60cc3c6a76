/*
 * Tests what a timeline draws for a camera: the marks along the axis and the piles of photos on
 * their bins. TimelineContent takes a layout, the current camera, an optional earlier camera, a
 * progress from 0 to 1 and a function that supplies the bins of a unit. When the two cameras
 * differ in unit, both sets are drawn: fine piles travel between their parent's place and their
 * own while the opacities cross over. Settled piles from piles() serve as end points for checking
 * the blended items.
 */
#include "palomir/library/timeline_content.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <map>
#include <vector>

namespace palomir::library {
namespace {

std::int64_t clockOf(int year, int month, int day) {
    // Noon keeps each photo well inside its UTC day.
    return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

// Three photos in March 2024, one in June 2024, two in January 2025.
struct Library {
    std::vector<Moment> moments{{"m1", clockOf(2024, 3, 2)},  {"m2", clockOf(2024, 3, 9)},
                                {"m3", clockOf(2024, 3, 20)}, {"j1", clockOf(2024, 6, 1)},
                                {"n1", clockOf(2025, 1, 5)},  {"n2", clockOf(2025, 1, 6)}};
    std::map<TimeUnit, TimelineBins> bins;
    Library() {
        for (const TimeUnit unit : kAllTimeUnits) bins.emplace(unit, TimelineBins(moments, unit));
    }
    TimelineContent::Bins reader() const {
        // The explicit return type keeps this a reference into the map; without it the lambda
        // would return a copy. It captures this, so the Library must outlive each content that
        // reads through it.
        return [this](TimeUnit unit) -> const TimelineBins& { return bins.at(unit); };
    }
};

const TimelineLayout layout = TimelineLayout::of(1000, 800);
// Month bins count from year 0 with January as 0, so March adds 2.
const std::int64_t march2024 = 2024 * 12 + 2;

TEST(TimelineContent, PrintWidthsAndProgress) {
    struct Case {
        double scale;
        double width;
    };
    // The width is 55.5 times the scale, held to 30...64: scale 1.9 would give 105.45 and is cut
    // to 64, while 30 / 55.5 lands on the lower limit.
    for (const Case& c :
         {Case{1, 55.5}, Case{0.6, 33.3}, Case{1.9, 64}, Case{0.5, 30}, Case{30 / 55.5, 30}})
        EXPECT_NEAR(TimelineContent::printWidth(c.scale), c.width, 1e-9) << c.scale;
    // Without a start there is no change to wait for, which counts as finished.
    EXPECT_EQ(TimelineContent::progressAt(std::nullopt, 3.4), 1);
    EXPECT_DOUBLE_EQ(TimelineContent::progressAt(3, 3.4), 0.4);
    EXPECT_EQ(TimelineContent::progressAt(3, 2.5), 0);
    EXPECT_EQ(TimelineContent::progressAt(3, 4.5), 1);
}

TEST(TimelineContent, MarksCoverOneBinBeyondEitherEdge) {
    const TimelineContent content{layout, {TimeUnit::year, 2024.5, 1}, std::nullopt, 1, {}};
    const std::vector<TimelineMark> marks = content.marks();
    // From the middle at x 500 it is 500 / 74, about 6.76 bins, to either edge, so 2018 to 2031
    // lie in view; one more on each side makes 16.
    ASSERT_EQ(marks.size(), 16u);
    EXPECT_EQ(marks.front().index, 2017);
    EXPECT_EQ(marks.back().index, 2032);
    EXPECT_DOUBLE_EQ(marks.front().x, 500 - 74 * 7.5);
    EXPECT_EQ(marks.front().slot, 74);
    EXPECT_EQ(marks.front().opacity, 1);

    // During a unit change the old marks fade out and the new ones in.
    const TimelineContent morphing{layout,
                                   {TimeUnit::month, march2024 + 0.5, 0.75},
                                   TimelineCamera{TimeUnit::year, 2024.5, 1},
                                   0.25,
                                   {}};
    const std::vector<TimelineMark> both = morphing.marks();
    ASSERT_GT(both.size(), marks.size());
    for (std::size_t i = 0; i < both.size(); ++i) {
        // The old marks come first, and there are as many as the same year camera gave above.
        const bool old = i < marks.size();
        EXPECT_EQ(both[i].unit, old ? TimeUnit::year : TimeUnit::month) << i;
        EXPECT_DOUBLE_EQ(both[i].opacity, old ? 0.75 : 0.25) << i;
    }
    // A finished change, or one within a unit, draws only the current marks.
    for (const double p : {1.0, 0.5}) {
        // At p 1 the old camera has another unit but the change is over; at 0.5 the change is
        // still running but stays within months.
        const TimelineCamera from = p == 1 ? TimelineCamera{TimeUnit::year, 2024.5, 1}
                                           : TimelineCamera{TimeUnit::month, march2024 + 4.5, 0.75};
        const TimelineContent done{layout, {TimeUnit::month, march2024 + 0.5, 0.75}, from, p, {}};
        for (const TimelineMark& mark : done.marks()) {
            EXPECT_EQ(mark.unit, TimeUnit::month);
            EXPECT_EQ(mark.opacity, 1);
        }
    }
    // A degenerate width shows nothing.
    const TimelineContent degenerate{
        TimelineLayout::of(-400, 800), {TimeUnit::year, 2024, 1}, {}, 1, {}};
    EXPECT_TRUE(degenerate.marks().empty());
}

TEST(TimelineContent, PilesStandOnTheirBinsSizedByTheirCounts) {
    const Library library;
    const TimelineContent content{
        layout, {TimeUnit::year, 2024.5, 1}, std::nullopt, 1, library.reader()};
    const std::vector<PileItem> items = content.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id(), QStringLiteral("0-2024"));
    EXPECT_EQ(items[0].x, 463);
    EXPECT_EQ(items[0].ids, (QStringList{"m1", "m2", "m3", "j1"}));
    // The height depends on the bin's count and on the fullest bin of the unit, here the 4 photos
    // of 2024; the pile for 2025 has 2 of 4.
    EXPECT_DOUBLE_EQ(items[0].height, layout.pileHeight(4, 4, 55.5));
    EXPECT_EQ(items[1].x, 537);
    EXPECT_DOUBLE_EQ(items[1].height, layout.pileHeight(2, 4, 55.5));
    EXPECT_EQ(items[1].printWidth, 55.5);

    // Bins beyond the lens's edges get no pile.
    const TimelineContent far{layout, {TimeUnit::year, 2040, 1}, std::nullopt, 1, library.reader()};
    EXPECT_TRUE(far.items().empty());
}

struct Blend {
    double p;
    double fineOpacity;
    double coarseOpacity;
    double blend;  // 0 on the parent's pile, 1 in its own place
};

TEST(TimelineContent, ZoomingInSpreadsTheFinePilesOutOfTheirParents) {
    const Library library;
    const TimelineCamera years{TimeUnit::year, 2024.5, 1};
    const TimelineCamera months{TimeUnit::month, march2024 + 4, 0.75};
    const auto own = TimelineContent{layout, months, std::nullopt, 1, library.reader()}.piles(
        months.unit, months.center, months.scale);
    const auto parents = TimelineContent{layout, years, std::nullopt, 1, library.reader()}.piles(
        years.unit, years.center, years.scale);
    ASSERT_EQ(own.size(), 3u);
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    // A fine pile's opacity rises as 1.6 * p and is full at 0.625, while its place follows the
    // smooth curve. At p 0.4 the blend is 0.352, so June 2024 has gone from its parent's 463 to
    // 463 + 0.352 * (444.5 - 463), about 456.5.
    for (const Blend& c : {Blend{0, 0, 1, 0}, Blend{0.4, 0.64, 0, smooth(0.4)},
                           Blend{0.625, 1, 0, smooth(0.625)}, Blend{0.9, 1, 0, smooth(0.9)}}) {
        const TimelineContent content{layout, months, years, c.p, library.reader()};
        const std::vector<PileItem> items = content.items();
        // Two year piles and three month piles, listed even at opacity 0.
        ASSERT_EQ(items.size(), 5u) << c.p;
        // Coarsest unit first, by bin within a unit.
        EXPECT_EQ(items[0].id(), QStringLiteral("0-2024"));
        EXPECT_EQ(items[1].id(), QStringLiteral("0-2025"));
        EXPECT_NEAR(items[0].opacity, c.coarseOpacity, 1e-9) << c.p;
        for (std::size_t i = 2; i < items.size(); ++i) {
            const PileItem& item = items[i];
            ASSERT_EQ(item.unit, TimeUnit::month);
            const PileItem& mine = own.at(item.index);
            // The parent is the year that holds the month's first second.
            const PileItem& parent =
                parents.at(index(TimeUnit::year, start(TimeUnit::month, item.index)));
            EXPECT_NEAR(item.opacity, c.fineOpacity, 1e-9) << c.p;
            EXPECT_NEAR(item.x, parent.x + c.blend * (mine.x - parent.x), 1e-9) << c.p;
            EXPECT_NEAR(item.height, parent.height + c.blend * (mine.height - parent.height), 1e-9)
                << c.p;
            EXPECT_NEAR(item.printWidth,
                        parent.printWidth + c.blend * (mine.printWidth - parent.printWidth), 1e-9);
            EXPECT_EQ(item.ids, mine.ids);
        }
    }
}

TEST(TimelineContent, ZoomingOutSlidesTheFinePilesIntoTheirParents) {
    const Library library;
    const TimelineCamera months{TimeUnit::month, march2024 + 4, 0.75};
    const TimelineCamera years{TimeUnit::year, 2024.5, 1.6};
    const double fadedOut = 0.35 + 1 / 1.8;  // about 0.906
    const double fadedIn = 0.3 + 1 / 1.8;    // about 0.856
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    // Opacities change at 1.8 per unit of progress: the years fade in from 0.3 and the months fade
    // out from 0.35, so at 0.35 the years are at 1.8 * 0.05 = 0.09. The blend uses 1 - p because
    // the piles now travel back to their parents.
    for (const Blend& c : {Blend{0, 1, 0, 1}, Blend{0.35, 1, 0.09, smooth(0.65)},
                           Blend{fadedIn, 1 - 1.8 * (fadedIn - 0.35), 1, smooth(1 - fadedIn)},
                           Blend{fadedOut, 0, 1, smooth(1 - fadedOut)}}) {
        const TimelineContent content{layout, years, months, c.p, library.reader()};
        const std::vector<PileItem> items = content.items();
        ASSERT_EQ(items.size(), 5u);
        EXPECT_NEAR(items[0].opacity, c.coarseOpacity, 1e-9) << c.p;
        EXPECT_NEAR(items[4].opacity, c.fineOpacity, 1e-9) << c.p;
        // Items 0 and 1 are years, so 2, 3 and 4 are March, June and January.
        const PileItem& june = items[3];
        ASSERT_EQ(june.index, march2024 + 3);
        const double ownX = 500 + 74 * 0.75 * (june.index - months.center);
        EXPECT_NEAR(june.x, items[0].x + c.blend * (ownX - items[0].x), 1e-9) << c.p;
    }
}

TEST(TimelineContent, AFinePileWithoutItsParentInViewBlendsFromTheParentsPlace) {
    const Library library;
    const TimelineCamera years{TimeUnit::year, 2040, 1};  // 2024 lies far to the left
    const TimelineCamera months{TimeUnit::month, march2024 + 4, 0.75};
    const TimelineContent content{layout, months, years, 0, library.reader()};
    const std::vector<PileItem> items = content.items();
    ASSERT_EQ(items.size(), 3u);
    const auto own = content.piles(months.unit, months.center, months.scale);
    for (const PileItem& item : items) {
        // The place the parent would have: -684 for 2024 and -610 for 2025, both outside the view,
        // so no year pile is there to supply it.
        EXPECT_EQ(item.x, 500 + 74 * (item.index < 2025 * 12 ? 2024 - 2040 : 2025 - 2040));
        // With no parent pile to blend from, the size is the pile's own even at progress 0.
        EXPECT_EQ(item.height, own.at(item.index).height);
        EXPECT_EQ(item.printWidth, own.at(item.index).printWidth);
    }
}

}  // namespace
}  // namespace palomir::library
