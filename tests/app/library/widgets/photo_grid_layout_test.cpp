// The photo grid's pure rules: where rows, cells and the top section lie,
// which rows meet a range, the pinched height and its anchor, the photo
// nearest a point, the thumbnail level of a cell and the capture chip's
// choice.

#include "palomir/library/photo_grid_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "palomir/library/photo_cell.hpp"

namespace palomir::library {
namespace {

// Checks the grid's arithmetic on plain numbers, without building a widget or a window. The layout
// tests pass aspect ratios, a width, a row height and a section height to layOut, then read rows,
// cells and heights back from the same object; a further layOut replaces what the one before it
// gave. The free functions for pinching, following and thumbnail levels and the static PhotoCell
// rules keep no state, so tables of inputs and results cover them. Most tables sit on a limit and
// just beside it, so a changed comparison shows at once.
std::vector<palomir::v1::VersionSummary> photosOf(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<palomir::v1::VersionSummary> photos;
    for (const auto& [width, height] : sizes) {
        palomir::v1::VersionSummary& photo = photos.emplace_back();
        photo.set_shown_width(std::uint32_t(width));
        photo.set_shown_height(std::uint32_t(height));
    }
    return photos;
}

TEST(PhotoGridLayout, AspectRatiosAndUsableWidth) {
    // 300/200 gives 1.5 and 100/400 gives 0.25. A photo without a height gets 0.0 and not the
    // infinity a plain division would give.
    EXPECT_EQ(PhotoGridLayout::aspectRatios(photosOf({{300, 200}, {200, 0}, {100, 400}})),
              (std::vector<double>{1.5, 0.0, 0.25}));
    struct Case {
        double width, usable;
    };
    // An inset of 6 on both sides takes 12 away: 800 leaves 788 and 13 leaves 1. From 12.5 down
    // the rest would fall below 1, so the result is held at 1 and stays positive for later
    // divisions.
    for (const Case c : {Case{800, 788}, Case{13, 1}, Case{12.5, 1}, Case{0, 1}, Case{-5, 1}})
        EXPECT_EQ(PhotoGridLayout::usableWidth(c.width), c.usable) << c.width;
}

TEST(PhotoGridLayout, FullRowsFillTheUsableWidthAndTheLastKeepsTheRowHeight) {
    // Eleven 3:2 photos in 812 points (800 usable) at 150: two full rows
    // of four (four reach 930 points at 150) and three left over.
    const std::vector<double> ratios(11, 1.5);
    PhotoGridLayout layout;
    layout.layOut(ratios, 812, 150, 0);
    ASSERT_EQ(layout.rows().size(), 3);
    // The loop stops before the last row, which is not stretched or shrunk to the width.
    for (qsizetype r = 0; r < 2; ++r) {
        const JustifiedLayout::Row& row = layout.rows()[r];
        const QRectF first = layout.cellRect(row.items.front().index);
        const QRectF last = layout.cellRect(row.items.back().index);
        EXPECT_DOUBLE_EQ(first.left(), 6);
        EXPECT_NEAR(last.right(), 806, 1e-9) << "row " << r;
        for (qsizetype i = 1; i < row.items.size(); ++i)
            EXPECT_NEAR(layout.cellRect(row.items[i].index).left() -
                            layout.cellRect(row.items[i - 1].index).right(),
                        10, 1e-9);
    }
    // Four ratios of 1.5 add up to 6 and three gaps take 30, so the row shrinks from 150 to 770 /
    // 6, about 128.33.
    EXPECT_NEAR(layout.cellRect(0).height(), (800 - 30) / 6.0, 1e-9);
    // Photos 0 to 3 and 4 to 7 fill the first two rows, so photo 8 opens the third.
    const QRectF lastRow = layout.cellRect(8);
    EXPECT_EQ(lastRow.height(), 150);
    EXPECT_EQ(lastRow.left(), 6) << "the last row starts at the left edge";
    // Three cells of 225 and two gaps take 695 points, which ends at 701 and short of the right
    // inset.
    EXPECT_LT(layout.cellRect(10).right(), 806);
    EXPECT_NEAR(layout.rowTop(1) - (layout.rowTop(0) + layout.rows()[0].height()), 10, 1e-9);
    EXPECT_EQ(layout.rowTop(0), 6);
    EXPECT_NEAR(layout.contentHeight(), layout.rowTop(2) + 150 + 6, 1e-9);
    EXPECT_EQ(layout.rowOf(4), 1);
    EXPECT_EQ(layout.rowOf(9), 2);
}

TEST(PhotoGridLayout, ASectionStandsAboveTheFirstRowAcrossTheUsableWidth) {
    PhotoGridLayout layout;
    layout.layOut(std::vector<double>(3, 1.5), 612, 150, 90);
    EXPECT_EQ(layout.sectionRect(), QRectF(6, 6, 600, 90));
    // The first row starts below the upper inset, the section and one gap: 106. Without a section
    // the gap goes too, and the row starts at 6.
    EXPECT_EQ(layout.rowTop(0), 6 + 90 + 10);

    // No photos: the section and the insets; nothing at all: the insets.
    layout.layOut({}, 612, 150, 90);
    // The gap of 10 belongs between the section and a row, so it is absent when no row follows:
    // 102 and not 112.
    EXPECT_EQ(layout.contentHeight(), 6 + 90 + 6);
    layout.layOut({}, 612, 150, 0);
    EXPECT_EQ(layout.contentHeight(), 12);
    EXPECT_TRUE(layout.rows().isEmpty());
    // The same object held a laid-out section before; a row height of 0 must leave no rows at all.
    layout.layOut(std::vector<double>(3, 1.5), 612, 0, 0);
    EXPECT_TRUE(layout.rows().isEmpty()) << "no rows without a row height";
}

TEST(PhotoGridLayout, RowsInARangeAndThePhotoAtAPoint) {
    PhotoGridLayout layout;
    // Rows of four squares 100 high in 442 points (430 usable).
    layout.layOut(std::vector<double>(12, 1.0), 442, 100, 0);
    // Four squares at 100 and three gaps take exactly 430, so each row keeps its height of 100 and
    // the edges below are whole numbers.
    ASSERT_EQ(layout.rows().size(), 3);
    struct Case {
        double top, bottom;
        qsizetype first, last;
    };
    const double row1 = layout.rowTop(1);
    const double row2 = layout.rowTop(2);
    // Row 0 covers 6 to 106, row 1 covers 116 to 216 and row 2 covers 226 to 326. A range that
    // merely touches an edge does not meet the row, so 106 to 116 meets none, while 105 to 117
    // meets rows 0 and 1. The range 50 to 50 lies inside row 0 and still meets nothing.
    const Case cases[] = {
        {0, 6, 0, -1},                // the inset only
        {0, 7, 0, 0},                 // the first row's top
        {row1 - 10, row1, 0, -1},     // the gap between rows 0 and 1
        {row1 - 11, row1 + 1, 0, 1},  // both edges
        {0, 10000, 0, 2},
        {row2 + 50, row2 + 60, 2, 2},
        {row2 + 500, row2 + 600, 0, -1},  // below everything
        {50, 50, 0, -1},                  // empty range
    };
    for (const Case& c : cases) {
        const auto [first, last] = layout.rowsIn(c.top, c.bottom);
        // For an empty result just the order last < first is promised; the pair 0, -1 in the table
        // is a marker and not the exact answer.
        if (c.last < c.first) {
            EXPECT_LT(last, first) << c.top << "…" << c.bottom;
        } else {
            EXPECT_EQ(first, c.first) << c.top << "…" << c.bottom;
            EXPECT_EQ(last, c.last) << c.top << "…" << c.bottom;
        }
    }
    // Index 5 is the second cell of row 1, from 116 to 216 across, so 5 points past its right edge
    // falls in the middle of the gap.
    const QRectF fifth = layout.cellRect(5);
    EXPECT_EQ(layout.photoAt(fifth.center()), qsizetype(5));
    EXPECT_EQ(layout.photoAt(QPointF(fifth.right() + 5, fifth.center().y())), std::nullopt)
        << "a gap";
    EXPECT_EQ(layout.photoAt(QPointF(3, 3)), std::nullopt) << "the inset";
}

TEST(PhotoGridLayout, APhotoItDoesNotHoldHasNoPlace) {
    // A grid emptied by a reload may still be asked where its first cell lies.
    PhotoGridLayout empty;
    empty.layOut({}, 442, 100, 0);
    EXPECT_TRUE(empty.cellRect(0).isNull());
    PhotoGridLayout layout;
    layout.layOut(std::vector<double>(3, 1.0), 442, 100, 0);
    // One below the first index, one past the last and one far off: all must give a null rectangle
    // and not reach outside the stored cells.
    for (const qsizetype photo : {qsizetype(-1), qsizetype(3), qsizetype(1000)})
        EXPECT_TRUE(layout.cellRect(photo).isNull()) << photo;
    EXPECT_FALSE(layout.cellRect(2).isNull());
}

TEST(PhotoGridPinch, HeightIsHeldToItsRangeAndTheAnchorToTheGrid) {
    struct Height {
        double base, magnification, height;
    };
    // The product is held between 60 and 420: 150 × 0.3 = 45 becomes 60 and 150 × 3 = 450 becomes
    // 420. The value 61 shows that heights just above the limit pass unchanged.
    const Height heights[] = {{150, 1, 150}, {150, 2, 300},   {150, 0.3, 60}, {150, 0.4, 60},
                              {150, 3, 420}, {300, 1.4, 420}, {100, 0.61, 61}};
    for (const Height& c : heights)
        EXPECT_NEAR(pinchedRowHeight(c.base, c.magnification), c.height, 1e-9)
            << c.base << "×" << c.magnification;

    struct Anchor {
        QPointF start;
        double height;
        double y;
    };
    // The vertical anchor is start / height held to 0 and 1, with the height taken as at least 1.
    // So 0.4 in a height of 0.5 gives 0.4 and not 0.8. The horizontal part is 0.5 whatever the
    // start's x is.
    const Anchor anchors[] = {
        {{10, 300}, 600, 0.5}, {{10, 900}, 600, 1}, {{10, -20}, 600, 0},
        {{10, 0.4}, 0.5, 0.4}, {{10, 3}, 0.5, 1},
    };
    for (const Anchor& c : anchors)
        EXPECT_EQ(pinchAnchor(c.start, c.height), QPointF(0.5, c.y)) << c.start.y();

    // The anchor's height of the cell meets the same height of the view.
    const QRectF cell(6, 1000, 200, 100);
    // The offset is the anchor's place in the cell less its place in the view: 1000 + 0.5 × 100 -
    // 0.5 × 600 = 750.
    EXPECT_EQ(anchoredOffset(cell, QPointF(0.5, 0.5), 600), 1000 + 50 - 300);
    EXPECT_EQ(anchoredOffset(cell, QPointF(0.5, 0), 600), 1000);
    EXPECT_EQ(anchoredOffset(cell, QPointF(0.5, 1), 600), 1100 - 600);
}

TEST(PhotoGridFollowing, TheLeastMovementBringsACellIntoView) {
    struct Case {
        double top, bottom, offset, result;
    };
    // The view is 600 high. A cell ending at 1000 needs the offset 1000 - 600 = 400; a cell 900
    // high cannot fit, so its top decides.
    const Case cases[] = {
        {100, 200, 0, 0},     // already in view
        {900, 1000, 0, 400},  // below: its bottom at the view's bottom
        {50, 150, 300, 50},   // above: its top at the view's top
        {0, 900, 100, 0},     // taller than the view: its top
    };
    for (const Case& c : cases)
        EXPECT_EQ(revealingOffset(c.top, c.bottom, c.offset, 600), c.result)
            << c.top << " from " << c.offset;
}

TEST(PhotoGridPinch, TheNearestFrameWinsAndTiesKeepTheFirstMet) {
    EXPECT_EQ(nearestFrame({}, QPointF(0, 0)), std::nullopt);
    QHash<QString, QRectF> frames;
    frames.insert("a", QRectF(0, 0, 100, 100));
    frames.insert("b", QRectF(200, 0, 100, 100));
    EXPECT_EQ(nearestFrame(frames, QPointF(50, 50)), QString("a")) << "inside";
    // The distance runs to the frame's edge: x = 180 is 80 from a, which ends at 100, and 20 from
    // b, which starts at 200.
    EXPECT_EQ(nearestFrame(frames, QPointF(180, 50)), QString("b"));
    EXPECT_EQ(nearestFrame(frames, QPointF(250, 400)), QString("b")) << "below b";
    // The point is 50 from both frames. QHash promises no order of its entries, so the expected
    // winner is read from the hash's first entry and not written as a fixed name.
    const std::optional<QString> tie = nearestFrame(frames, QPointF(150, 50));
    ASSERT_TRUE(tie);
    EXPECT_EQ(*tie, frames.cbegin().key()) << "the first entry met keeps a tie";
}

TEST(PhotoCellLevel, FollowsTheLongerSideTimesTheScale) {
    struct Case {
        QSizeF size;
        double scale;
        std::uint32_t level;
    };
    // The level is the first one that holds the longer side in device pixels: 130 × 2 = 260 passes
    // 256 and takes 512, while exactly 256 stays at 256. A side of 512.9 still takes 512, so the
    // fraction is dropped before the choice.
    const Case cases[] = {
        {{200, 133}, 1, 256}, {{200, 133}, 2, 512}, {{130, 90}, 1, 256},   {{130, 90}, 2, 512},
        {{90, 256}, 1, 256},  {{257, 10}, 1, 512},  {{420, 600}, 2, 2048}, {{512.9, 1}, 1, 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellThumbnailLevel(c.size, c.scale), c.level)
            << c.size.width() << "×" << c.size.height() << " at " << c.scale;
}

TEST(PhotoCellChip, AllTextsThenTwoThenNone) {
    const QStringList four{"1/250 s", "f/2.8", "ISO 400", "35 mm"};
    // The widths are measured and not written as numbers, because they depend on the font of the
    // machine. A room exactly as wide as the texts still holds them.
    const double all = PhotoCell::chipWidth(four);
    const double two = PhotoCell::chipWidth(four.mid(0, 2));
    EXPECT_EQ(PhotoCell::chipTexts(four, all), four);
    // One point too little for four texts falls straight to the first two; three are not tried.
    EXPECT_EQ(PhotoCell::chipTexts(four, all - 1), four.mid(0, 2));
    EXPECT_EQ(PhotoCell::chipTexts(four, two - 1), QStringList());
    EXPECT_EQ(PhotoCell::chipTexts({}, 1000), QStringList());
    // The room: width less marks and 6, less 25 with a flag, not below 0.
    EXPECT_EQ(PhotoCell::chipRoom(200, 50, false), 144);
    EXPECT_EQ(PhotoCell::chipRoom(200, 50, true), 119);
    // 60 - 50 - 6 - 25 is -21, which is held at 0 so that no negative width reaches the choice of
    // texts.
    EXPECT_EQ(PhotoCell::chipRoom(60, 50, true), 0);
}

TEST(PhotoCellLooks, StripHistogramAndNamePadding) {
    palomir::v1::VersionSummary photo;
    // A new summary has the rating 0, so the strip hangs on the second argument alone until a
    // rating is set.
    EXPECT_FALSE(PhotoCell::showsStrip(photo, false));
    EXPECT_TRUE(PhotoCell::showsStrip(photo, true));
    photo.set_rating(2);
    EXPECT_TRUE(PhotoCell::showsStrip(photo, false));
    // The histogram needs both its switch and a cell at least 120 wide; 119 is one point too
    // narrow.
    EXPECT_FALSE(PhotoCell::showsHistogram({119, 80}, true));
    EXPECT_TRUE(PhotoCell::showsHistogram({120, 80}, true));
    EXPECT_FALSE(PhotoCell::showsHistogram({300, 80}, false));
    EXPECT_EQ(PhotoCell::nameTrailingPadding({119, 80}, true), 8);
    // The padding of the name switches at the same 119 to 120 step as showsHistogram, from 8 to
    // 76, so that a long name ends before the histogram.
    EXPECT_EQ(PhotoCell::nameTrailingPadding({120, 80}, true), 76);
    struct Status {
        palomir::v1::FileStatus status;
        bool grey;
    };
    // Just the two states in which the file cannot be reached turn a cell grey; an unspecified
    // status keeps its colour.
    for (const Status s : {Status{palomir::v1::FILE_STATUS_MISSING, true},
                           Status{palomir::v1::FILE_STATUS_OFFLINE, true},
                           Status{palomir::v1::FILE_STATUS_CHANGED, false},
                           Status{palomir::v1::FILE_STATUS_ONLINE, false},
                           Status{palomir::v1::FILE_STATUS_UNSPECIFIED, false}}) {
        photo.set_status(s.status);
        EXPECT_EQ(PhotoCell::isGrey(photo), s.grey) << s.status;
    }
    photo.set_flag(palomir::v1::FLAG_UNFLAGGED);
    EXPECT_FALSE(PhotoCell::showsFlag(photo));
    photo.set_flag(palomir::v1::FLAG_UNSPECIFIED);
    EXPECT_TRUE(PhotoCell::showsFlag(photo)) << "an unspecified flag shows the empty mark";
}

}  // namespace
}  // namespace palomir::library
