// The accessible base of containers that make their tiles lazily, on a
// stand-in container: the children are the tiles within the count and none
// outside it, a tile is found again at its place, and a tile is a leaf that
// takes its window from the container while the container lasts.

#include "palomir/design/lazy_tiles_accessible.hpp"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace palomir::design::testing {
namespace {

class StandInTile final : public TileAccessible<QWidget> {
  public:
    using TileAccessible::TileAccessible;
    bool isValid() const override { return container() != nullptr; }
    QObject* object() const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override { return {}; }
};

class StandInTiles final : public LazyTilesAccessible<QWidget> {
  public:
    StandInTiles(QWidget* container, std::vector<StandInTile*> tiles)
        : LazyTilesAccessible(container, QAccessible::List), tiles_(std::move(tiles)) {}

  protected:
    int tileCount() const override { return int(tiles_.size()); }
    QAccessibleInterface* tile(int index) const override { return tiles_[std::size_t(index)]; }

  private:
    std::vector<StandInTile*> tiles_;
};

TEST(LazyTilesAccessibleTest, ChildrenAreTheTilesWithinTheCountFoundAgainAtTheirPlace) {
    QWidget container;
    StandInTile first(&container);
    StandInTile second(&container);
    StandInTile stranger(&container);
    const StandInTiles tiles(&container, {&first, &second});

    EXPECT_EQ(tiles.childCount(), 2);
    EXPECT_EQ(tiles.child(0), &first);
    EXPECT_EQ(tiles.child(1), &second);
    for (const int outside : {-1, 2, 7}) EXPECT_EQ(tiles.child(outside), nullptr) << outside;
    EXPECT_EQ(tiles.indexOfChild(&first), 0);
    EXPECT_EQ(tiles.indexOfChild(&second), 1);
    EXPECT_EQ(tiles.indexOfChild(&stranger), -1);
    EXPECT_EQ(tiles.indexOfChild(nullptr), -1);
}

TEST(LazyTilesAccessibleTest, ATileIsALeafInTheContainersWindowWhileTheContainerLasts) {
    auto container = std::make_unique<QWidget>();
    container->winId();
    const StandInTile tile(container.get());
    EXPECT_EQ(tile.childCount(), 0);
    EXPECT_EQ(tile.child(0), nullptr);
    EXPECT_EQ(tile.childAt(0, 0), nullptr);
    EXPECT_EQ(tile.focusChild(), nullptr);
    ASSERT_NE(container->windowHandle(), nullptr);
    EXPECT_EQ(tile.window(), container->windowHandle());

    container.reset();
    EXPECT_FALSE(tile.isValid());
    EXPECT_EQ(tile.window(), nullptr);
    EXPECT_EQ(tile.parent(), nullptr);
}

}  // namespace
}  // namespace palomir::design::testing
