/*
 * Checks the arithmetic behind a pile of prints on the timeline: which photos stand for a full
 * bin, how each print is turned and shifted, how far apart the prints rise and how tall the hit
 * area is. Everything tested is a static function of plain values, so no widget is built.
 */
#include "palomir/library/timeline_pile.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palomir::library {
namespace {

QStringList numbered(int n) {
    QStringList ids;
    for (int i = 0; i < n; ++i) ids.append(QString::number(i));
    return ids;
}

QStringList positions(const std::vector<int>& at) {
    QStringList ids;
    for (const int i : at) ids.append(QString::number(i));
    return ids;
}

TEST(TimelinePile, ShowsAtMostSixteenPrintsSpreadEvenly) {
    struct Case {
        int n;
        QStringList shown;
    };
    // Above 16 photos the expected positions are i × (n − 1) / 15 rounded down, which keeps both
    // ends: for 100, i = 1 gives 6.6 and so 6, and i = 15 gives 99.
    for (const Case& c : {
             Case{0, {}},
             Case{1, positions({0})},
             Case{16, numbered(16)},
             // Position 15 is the one skipped.
             Case{17, positions({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16})},
             Case{100, positions({0, 6, 13, 19, 26, 33, 39, 46, 52, 59, 66, 72, 79, 85, 92, 99})},
         }) {
        EXPECT_EQ(TimelinePile::shownIDs(numbered(c.n)), c.shown) << c.n;
    }
}

TEST(TimelinePile, PosesDependOnTheIdAlone) {
    struct Case {
        QString id;
        std::uint32_t hash;
        double degrees;
        double shiftX;
    };
    // h = 7, then h x 31 + each scalar modulo 2^32.
    const std::uint32_t ab = 314u * 31u + 98u;       // 9832: mod 9 = 4, >> 4 = 614, mod 7 = 5
    const std::uint32_t wide = 7u * 31u + 0x1F600u;  // one scalar beyond 16 bits, not two halves
    // The id is long enough to overflow 32 bits, and unsigned arithmetic wraps just as the hash
    // must. It is plain ASCII, so each UTF-16 unit is one scalar.
    std::uint32_t wrapped = 7;
    const QString longID = QStringLiteral("B3F2C1D0-9E8A-4B7C-A6D5-E4F3A2B1C0D9");
    for (const QChar c : longID) wrapped = wrapped * 31u + c.unicode();
    // For "a" the hash is 7 × 31 + 97 = 314. Its remainder by 9 is 8, giving (8 − 4) × 0.9 = 3.6
    // degrees; 314 >> 4 = 19 leaves 5 by 7, giving a shift of 5 − 3 = 2.
    for (const Case& c : {
             Case{QStringLiteral("a"), 314, 3.6, 2},
             Case{QStringLiteral("ab"), ab, 0, 2},
             Case{QString::fromUcs4(U"\U0001F600", 1), wide, (double(wide % 9) - 4) * 0.9,
                  double((wide >> 4) % 7) - 3},
             Case{longID, wrapped, (double(wrapped % 9) - 4) * 0.9, double((wrapped >> 4) % 7) - 3},
             Case{QString(), 7, 3 * 0.9, -3},
         }) {
        EXPECT_EQ(TimelinePile::printHash(c.id), c.hash) << c.id.toStdString();
        const TimelinePile::Pose pose = TimelinePile::pose(c.id);
        EXPECT_DOUBLE_EQ(pose.degrees, c.degrees) << c.id.toStdString();
        EXPECT_EQ(pose.shiftX, c.shiftX) << c.id.toStdString();
        EXPECT_LE(std::abs(pose.degrees), 3.6 + 1e-9);
        EXPECT_LE(std::abs(pose.shiftX), 3);
    }
}

TEST(TimelinePile, PrintsRiseEvenlyAndKeepTheirProportionsWithinLimits) {
    // A lone print has no gap, and a pile of 42, the lowest height, has nothing to share out.
    // Otherwise the rest is divided by the gaps: (142 − 42) / 2 = 50.
    EXPECT_EQ(TimelinePile::step(1, 200), 0);
    EXPECT_EQ(TimelinePile::step(5, 42), 0);
    EXPECT_EQ(TimelinePile::step(3, 142), 50);  // prints at 0, 50 and 100

    struct Ratio {
        std::optional<QSize> pixels;
        double ratio;
    };
    // Height over width, held between 0.68 and 1.25: 2000 / 3000 is raised to 0.68 and 3000 / 2000
    // lowered to 1.25. Unknown pixels give 0.75.
    for (const Ratio& c : {
             Ratio{std::nullopt, 0.75}, Ratio{QSize(3000, 2000), 0.68},  // 37.74 high at 55.5
             Ratio{QSize(2000, 3000), 1.25},                             // 69.375 high at 55.5
             Ratio{QSize(1000, 1000), 1},
             Ratio{QSize(0, 10), 1.25},  // a zero width counts as one pixel
         }) {
        EXPECT_DOUBLE_EQ(TimelinePile::printRatio(c.pixels), c.ratio);
    }
    EXPECT_DOUBLE_EQ(55.5 * TimelinePile::printRatio(QSize(3000, 2000)), 37.74);

    // The top print's overhang, 1.25 × 55.5 − 42 = 27.375, and a further 26 are added: 314.625 +
    // 27.375 + 26 = 368.
    EXPECT_DOUBLE_EQ(TimelinePile::hitHeight(314.625, 55.5), 368);
    EXPECT_DOUBLE_EQ(TimelinePile::hitHeight(42, 30), 68);  // no extra room for narrow prints

    EXPECT_EQ(TimelinePile::thumbnailPixels(1), 83);
    EXPECT_EQ(TimelinePile::thumbnailPixels(2), 166);
    EXPECT_EQ(TimelinePile::thumbnailPixels(3), 249);
}

}  // namespace
}  // namespace palomir::library
