#include "photo_grid_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "palomir/design/accessible_children.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_grid.hpp"

namespace palomir::library {

namespace {

std::unordered_map<const PhotoCell*, QAccessible::Id>& registered() {
    static std::unordered_map<const PhotoCell*, QAccessible::Id> ids;
    return ids;
}

std::vector<PhotoCell*> inOrder(const PhotoGrid* grid) {
    std::vector<PhotoCell*> cells;
    cells.reserve(grid->cells().size());
    for (const auto& [id, cell] : grid->cells()) cells.push_back(cell.get());
    std::sort(cells.begin(), cells.end(),
              [](const PhotoCell* a, const PhotoCell* b) { return a->index() < b->index(); });
    return cells;
}

class PhotoCellAccessible : public QAccessibleInterface {
  public:
    PhotoCellAccessible(PhotoGrid* grid, PhotoCell* cell) : grid_(grid), cell_(cell) {}

    bool isValid() const override { return grid_ && cell_; }
    QObject* object() const override { return cell_; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(grid_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!cell_) return QString();
        // The photo's name as it is, never looked up.
        if (kind == QAccessible::Name) return QString::fromStdString(cell_->photo().name());
        if (kind == QAccessible::Value) {
            return viewString(QStringLiteral("library.cell.rating %lld"),
                              {client::FormatArgument(std::int64_t(cell_->photo().rating()))});
        }
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect local = grid_->cellRect(cell_->index()).toAlignedRect();
        return QRect(grid_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        const LibraryModel* model = grid_->model();
        state.selected = model && model->selection().value().isSelected(cell_->id());
        return state;
    }

  private:
    QPointer<PhotoGrid> grid_;
    QPointer<PhotoCell> cell_;
};

// One arrival's tile: one element named with the arrival's name, valued with
// its progress, selected while the arrivals' selection holds it.
class ArrivalTileAccessible : public QAccessibleInterface {
  public:
    ArrivalTileAccessible(PhotoGrid* grid, QUuid id) : grid_(grid), id_(id) {}

    const QUuid& id() const { return id_; }
    bool isValid() const override { return grid_ && item(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(grid_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        const Arrivals::Item* shown = item();
        if (!shown) return QString();
        if (kind == QAccessible::Name) return shown->name;
        if (kind == QAccessible::Value) return ArrivalsSection::accessibleValue(*shown, QLocale());
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        for (const ArrivalsSection::Tile& tile : grid_->arrivalsSection().tiles()) {
            if (grid_->arrivalsSection().arrivals().items()[std::size_t(tile.index)].id != id_)
                continue;
            const QRect local =
                tile.rect.translated(grid_->sectionRect().topLeft()).toAlignedRect();
            return QRect(grid_->viewport()->mapToGlobal(local.topLeft()), local.size());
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
        state.selected = grid_->arrivalsSection().arrivals().selection().contains(id_);
        return state;
    }

  private:
    const Arrivals::Item* item() const {
        if (!grid_ || !grid_->showsSection()) return nullptr;
        for (const Arrivals::Item& shown : grid_->arrivalsSection().arrivals().items())
            if (shown.id == id_) return &shown;
        return nullptr;
    }

    QPointer<PhotoGrid> grid_;
    QUuid id_;
};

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

class PhotoGridAccessible : public QAccessibleWidget {
  public:
    explicit PhotoGridAccessible(PhotoGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}

    PhotoGrid* grid() const { return static_cast<PhotoGrid*>(widget()); }

    // The arrivals' tiles first, as they stand above the rows, then the cells.
    int childCount() const override { return int(tileIDs(grid()).size() + grid()->cells().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QUuid> tiles = tileIDs(grid());
        if (index >= 0 && index < int(tiles.size()))
            return tileInterface(grid(), tiles[std::size_t(index)]);
        const std::vector<PhotoCell*> cells = inOrder(grid());
        const int cell = index - int(tiles.size());
        if (cell < 0 || cell >= int(cells.size())) return nullptr;
        return cellInterface(grid(), cells[std::size_t(cell)]);
    }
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
};

}  // namespace

void installPhotoGridAccessibility() {
    design::installAccessibleFactory<PhotoGrid, PhotoGridAccessible>();
}

void photoGridCellsChanged(PhotoGrid* grid) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(grid, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void forgetPhotoGridTiles(PhotoGrid* grid, bool all) {
    auto& ids = registeredTiles();
    const std::vector<QUuid> shown = all ? std::vector<QUuid>() : tileIDs(grid);
    for (auto at = ids.begin(); at != ids.end();) {
        if (at->first.first != grid ||
            std::find(shown.begin(), shown.end(), at->first.second) != shown.end()) {
            ++at;
            continue;
        }
        const QAccessible::Id id = at->second;
        at = ids.erase(at);
        QAccessible::deleteAccessibleInterface(id);
    }
}

void forgetPhotoGridCell(PhotoGrid*, PhotoCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found == ids.end()) return;
    const QAccessible::Id id = found->second;
    ids.erase(found);
    QAccessible::deleteAccessibleInterface(id);
}

}  // namespace palomir::library
