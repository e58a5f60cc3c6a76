/*
 * Checks a table of values by key that also remembers which cell set each entry. Any cell may
 * write over an entry and so becomes its setter, but a removal counts only when it comes from the
 * present setter. That makes the order in which cells appear and leave harmless: an old cell that
 * goes late cannot take away what its successor has set.
 */
#include "palomir/library/shown_by_cells.hpp"

#include <gtest/gtest.h>

#include <QRectF>
#include <QUuid>
#include <memory>

namespace palomir::library {
namespace {

const QString k = QStringLiteral("v1");

TEST(ShownByCells, TheLastWriterOwnsTheEntry) {
    auto frames = std::make_shared<ShownByCells<QRectF>>();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    frames->set(QRectF(0, 0, 10, 10), k, a);
    frames->set(QRectF(5, 0, 10, 10), k, b);
    EXPECT_EQ((*frames)[k], QRectF(5, 0, 10, 10));

    frames->remove(k, a);  // the old cell leaves after the new one appeared
    EXPECT_EQ((*frames)[k], QRectF(5, 0, 10, 10));
    EXPECT_EQ(frames->setter(k), b);

    frames->remove(k, b);
    EXPECT_EQ((*frames)[k], std::nullopt);
    EXPECT_FALSE(frames->values().contains(k));
    EXPECT_EQ(frames->setter(k), std::nullopt);
}

TEST(ShownByCells, UnknownKeysChangeNothing) {
    ShownByCells<int> shown;
    const QUuid a = QUuid::createUuid();
    shown.set(7, k, a);
    // The cell is known but the key is not; the cell's entry under the other key must stay.
    shown.remove(QStringLiteral("never set"), a);
    EXPECT_EQ(shown[QStringLiteral("never set")], std::nullopt);
    EXPECT_EQ(shown.values(), (QHash<QString, int>{{k, 7}}));
    EXPECT_EQ(shown.setter(k), a);
}

TEST(ShownByCells, ARewriteByTheSameCellKeepsOneEntry) {
    ShownByCells<int> shown;
    const QUuid a = QUuid::createUuid();
    shown.set(1, k, a);
    // The value goes from 1 to 2 in place, so the single removal below is enough to clear the key.
    shown.set(2, k, a);
    shown.set(3, QStringLiteral("v2"), a);
    EXPECT_EQ(shown.values(), (QHash<QString, int>{{k, 2}, {QStringLiteral("v2"), 3}}));
    shown.remove(k, a);
    EXPECT_EQ(shown.values(), (QHash<QString, int>{{QStringLiteral("v2"), 3}}));
}

}  // namespace
}  // namespace palomir::library
