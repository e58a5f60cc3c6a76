/*
 * Presents a photo grid to Qt's accessibility as a list of arrival tiles followed by photo cells.
 * Child interfaces are made on first request, registered with QAccessible and remembered by id in
 * two process-wide maps, so later requests for the same tile or cell reach the same interface.
 * Order and position are worked out afresh from the grid on each query. The maps are keyed by raw
 * addresses, so the forget functions have to run as cells, tiles and grids go; otherwise a new
 * object at a reused address would find the old entry.
 */
#include "photo_grid_accessible.hpp"

#include <QAccessible>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/lazy_tiles_accessible.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_grid.hpp"

namespace palomir::library {

namespace {

std::unordered_map<const PhotoCell*, QAccessible::Id>& registered() {
    static std::unordered_map<const PhotoCell*, QAccessible::Id> ids;
    return ids;
}

// The grid keeps its cells by id, which says nothing of their place, so they are sorted by photo
// index on each call. The pointers are borrowed from the grid and hold only while its cells stay
// as they are.
std::vector<PhotoCell*> inOrder(const PhotoGrid* grid) {
    std::vector<PhotoCell*> cells;
    cells.reserve(grid->cells().size());
    for (const auto& [id, cell] : grid->cells()) cells.push_back(cell.get());
    std::sort(cells.begin(), cells.end(),
              [](const PhotoCell* a, const PhotoCell* b) { return a->index() < b->index(); });
    return cells;
}

class PhotoCellAccessible : public design::TileAccessible<PhotoGrid> {
  public:
    PhotoCellAccessible(PhotoGrid* grid, PhotoCell* cell) : TileAccessible(grid), cell_(cell) {}

    // The cell is held by a QPointer, which turns null when the cell is destroyed, so an interface
    // that outlives its cell reports itself invalid instead of reading freed memory.
    bool isValid() const override { return container() && cell_; }
    QObject* object() const override { return cell_; }
    QString text(QAccessible::Text kind) const override {
        if (!cell_) return QString();
        // The photo's name as it is, never looked up.
        if (kind == QAccessible::Name) return QString::fromStdString(cell_->photo().name());
        if (kind == QAccessible::Value) {
            // The rating is widened to 64 bits to match the %lld in the key.
            return viewString(QStringLiteral("library.cell.rating %lld"),
                              {client::FormatArgument(std::int64_t(cell_->photo().rating()))});
        }
        return QString();
    }
    QRect rect() const override {
        if (!isValid()) return QRect();
        // Rounds outwards to whole pixels so that the cell is covered entirely: a left edge of
        // 12.5 with a width of 100 becomes 12 to 113, a width of 101. The result is then moved
        // from viewport to screen coordinates.
        const QRect local = container()->cellRect(cell_->index()).toAlignedRect();
        return QRect(container()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        const LibraryModel* model = container()->model();
        state.selected = model && model->selection().value().isSelected(cell_->id());
        return state;
    }

  private:
    QPointer<PhotoCell> cell_;
};

// One arrival's tile: one element named with the arrival's name, valued with
// its progress, selected while the arrivals' selection holds it.
class ArrivalTileAccessible : public design::TileAccessible<PhotoGrid> {
  public:
    ArrivalTileAccessible(PhotoGrid* grid, QUuid id) : TileAccessible(grid), id_(id) {}

    const QUuid& id() const { return id_; }
    bool isValid() const override { return container() && item(); }
    // A tile has no QObject of its own, so indexOfChild() recognises it by its type and arrival
    // id, not by its object.
    QObject* object() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        const Arrivals::Item* shown = item();
        if (!shown) return QString();
        if (kind == QAccessible::Name) return shown->name;
        if (kind == QAccessible::Value) return ArrivalsSection::accessibleValue(*shown, QLocale());
        return QString();
    }
    QRect rect() const override {
        if (!isValid()) return QRect();
        const PhotoGrid* grid = container();
        // The section's tiles refer to arrivals by position, so the match is made on the id found
        // there. Tile rectangles are relative to the section and are shifted by its corner before
        // mapping to the screen. An arrival that is listed but has no tile gets an empty
        // rectangle.
        for (const ArrivalsSection::Tile& tile : grid->arrivalsSection().tiles()) {
            if (grid->arrivalsSection().arrivals().items()[std::size_t(tile.index)].id != id_)
                continue;
            const QRect local = tile.rect.translated(grid->sectionRect().topLeft()).toAlignedRect();
            return QRect(grid->viewport()->mapToGlobal(local.topLeft()), local.size());
        }
        return QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = container()->arrivalsSection().arrivals().selection().contains(id_);
        return state;
    }

  private:
    // Searches by id on each call, so a reordered or shortened list of arrivals can't leave a
    // stale position behind. Null means that the grid is gone, the section is hidden or the
    // arrival has left, and isValid() rests on this.
    const Arrivals::Item* item() const {
        const PhotoGrid* grid = container();
        if (!grid || !grid->showsSection()) return nullptr;
        for (const Arrivals::Item& shown : grid->arrivalsSection().arrivals().items())
            if (shown.id == id_) return &shown;
        return nullptr;
    }

    QUuid id_;
};

// The grid is part of the key because the same arrival may be shown in two grids, each needing its
// own interface. An ordered map serves here since std::pair has no standard hash.
std::map<std::pair<const PhotoGrid*, QUuid>, QAccessible::Id>& registeredTiles() {
    static std::map<std::pair<const PhotoGrid*, QUuid>, QAccessible::Id> ids;
    return ids;
}

// The ids of the arrivals whose tiles the grid shows, in order.
std::vector<QUuid> tileIDs(const PhotoGrid* grid) {
    std::vector<QUuid> ids;
    if (!grid->showsSection()) return ids;
    const auto& items = grid->arrivalsSection().arrivals().items();
    for (const ArrivalsSection::Tile& tile : grid->arrivalsSection().tiles())
        ids.push_back(items[std::size_t(tile.index)].id);
    return ids;
}

// Registering hands the interface to QAccessible, so only the id is kept, and
// forgetPhotoGridTiles() later deletes through that id.
QAccessibleInterface* tileInterface(PhotoGrid* grid, const QUuid& id) {
    auto& ids = registeredTiles();
    const auto found = ids.find({grid, id});
    if (found != ids.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new ArrivalTileAccessible(grid, id);
    ids.emplace(std::make_pair(grid, id), QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface* cellInterface(PhotoGrid* grid, PhotoCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found != ids.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new PhotoCellAccessible(grid, cell);
    ids.emplace(cell, QAccessible::registerAccessibleInterface(made));
    return made;
}

class PhotoGridAccessible : public design::LazyTilesAccessible<PhotoGrid> {
  public:
    explicit PhotoGridAccessible(PhotoGrid* grid) : LazyTilesAccessible(grid, QAccessible::List) {}

    PhotoGrid* grid() const { return container(); }

    // The inverse of tile(): cells are numbered after the tiles, so with 2 tiles the cell at
    // position 3 is child 5. A tile whose arrival is no longer shown gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const std::vector<QUuid> tiles = tileIDs(grid());
        if (const auto* tile = dynamic_cast<const ArrivalTileAccessible*>(child)) {
            for (std::size_t i = 0; i < tiles.size(); ++i)
                if (tiles[i] == tile->id()) return int(i);
            return -1;
        }
        const std::vector<PhotoCell*> cells = inOrder(grid());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (child->object() == cells[i]) return int(tiles.size() + i);
        }
        return -1;
    }
    // Takes screen coordinates, as rect() returns them. The search makes and registers interfaces
    // for the children it passes on the way to a hit, and a tile is found before a cell.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const QUuid& id : tileIDs(grid())) {
            QAccessibleInterface* made = tileInterface(grid(), id);
            if (made->rect().contains(x, y)) return made;
        }
        for (PhotoCell* cell : inOrder(grid())) {
            QAccessibleInterface* made = cellInterface(grid(), cell);
            if (made->rect().contains(x, y)) return made;
        }
        return nullptr;
    }

  protected:
    // The arrivals' tiles first, as they stand above the rows, then the cells.
    int tileCount() const override { return int(tileIDs(grid()).size() + grid()->cells().size()); }
    // The index must lie below tileCount(). The tile ids are read again here, so the split between
    // tiles and cells follows what the grid shows at this moment.
    QAccessibleInterface* tile(int index) const override {
        const std::vector<QUuid> tiles = tileIDs(grid());
        if (index < int(tiles.size())) return tileInterface(grid(), tiles[std::size_t(index)]);
        const std::vector<PhotoCell*> cells = inOrder(grid());
        return cellInterface(grid(), cells[std::size_t(index) - tiles.size()]);
    }
};

}  // namespace

void installPhotoGridAccessibility() {
    design::installAccessibleFactory<PhotoGrid, PhotoGridAccessible>();
}

void photoGridCellsChanged(PhotoGrid* grid) { design::announceTilesReordered(grid); }

void forgetPhotoGridTiles(PhotoGrid* grid, bool all) {
    auto& ids = registeredTiles();
    // With `all` set the list of survivors stays empty, so every entry of this grid goes. Entries
    // of other grids are kept in either case.
    const std::vector<QUuid> shown = all ? std::vector<QUuid>() : tileIDs(grid);
    for (auto at = ids.begin(); at != ids.end();) {
        if (at->first.first != grid ||
            std::find(shown.begin(), shown.end(), at->first.second) != shown.end()) {
            ++at;
            continue;
        }
        // The id is copied first because erasing destroys the entry, and the entry is gone before
        // the interface is deleted, so the map never holds an id whose interface has been deleted
        // here.
        const QAccessible::Id id = at->second;
        at = ids.erase(at);
        QAccessible::deleteAccessibleInterface(id);
    }
}

// A cell that accessibility never asked about has no entry, and the call then does nothing. The
// cell's address alone is the key, so the grid isn't needed.
void forgetPhotoGridCell(PhotoGrid*, PhotoCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found == ids.end()) return;
    const QAccessible::Id id = found->second;
    ids.erase(found);
    QAccessible::deleteAccessibleInterface(id);
}

}  // namespace palomir::library
