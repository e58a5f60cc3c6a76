/*
 * Presents the strip to accessibility as a list whose children are its cells in photo order.
 * tileInterface() makes a tile's interface when it is first asked for and keeps the id in one map
 * shared by all strips. That map is keyed by the cell's address, so forgetFilmstripCell() must run
 * before a cell is destroyed.
 */
#include "filmstrip_accessible.hpp"

#include <QAccessible>
#include <iterator>
#include <unordered_map>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/lazy_tiles_accessible.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

namespace {

// An entry that outlived its cell could answer for a later cell made at the same address.
std::unordered_map<const FilmCell*, QAccessible::Id>& registered() {
    static std::unordered_map<const FilmCell*, QAccessible::Id> ids;
    return ids;
}

class FilmTileAccessible : public design::TileAccessible<Filmstrip> {
  public:
    FilmTileAccessible(Filmstrip* strip, FilmCell* cell) : TileAccessible(strip), cell_(cell) {}

    bool isValid() const override { return container() && cell_; }
    QObject* object() const override { return cell_; }
    QString text(QAccessible::Text kind) const override {
        // The photo's name as it is, never looked up.
        if (kind != QAccessible::Name || !cell_) return QString();
        return QString::fromStdString(cell_->photo().name());
    }
    QRect rect() const override {
        // The strip or the cell may have gone while a client still holds the interface.
        if (!isValid()) return QRect();
        const QRect local = container()->tileRect(cell_->index()).toAlignedRect();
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
        state.selected = container()->isCurrentCell(*cell_);
        return state;
    }

  private:
    QPointer<FilmCell> cell_;
};

QAccessibleInterface* tileInterface(Filmstrip* strip, FilmCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found != ids.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new FilmTileAccessible(strip, cell);
    // Registering gives the interface to Qt, which frees it on deleteAccessibleInterface().
    ids.emplace(cell, QAccessible::registerAccessibleInterface(made));
    return made;
}

class FilmstripAccessible : public design::LazyTilesAccessible<Filmstrip> {
  public:
    explicit FilmstripAccessible(Filmstrip* strip)
        : LazyTilesAccessible(strip, QAccessible::List) {}

    Filmstrip* strip() const { return container(); }

    // Counts cells, not photos: if the cells cover photos 40 to 52, photo 42 is child 2. The index
    // therefore shifts as the strip scrolls.
    int indexOfChild(const QAccessibleInterface* child) const override {
        int index = 0;
        for (const auto& [position, cell] : strip()->cells()) {
            if (child && child->object() == cell.get()) return index;
            ++index;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Only tiles with cells are searched, and an interface is made for each one tried.
        for (const auto& [position, cell] : strip()->cells()) {
            QAccessibleInterface* tile = tileInterface(strip(), cell.get());
            if (tile->rect().contains(x, y)) return tile;
        }
        return nullptr;
    }

  protected:
    int tileCount() const override { return int(strip()->cells().size()); }
    QAccessibleInterface* tile(int index) const override {
        auto at = strip()->cells().begin();
        // The index must be below tileCount(). The map has no random access, so this walks from
        // the first cell.
        std::advance(at, index);
        return tileInterface(strip(), at->second.get());
    }
};

}  // namespace

void installFilmstripAccessibility() {
    design::installAccessibleFactory<Filmstrip, FilmstripAccessible>();
}

void filmstripCellsChanged(Filmstrip* strip) { design::announceTilesReordered(strip); }

void forgetFilmstripCell(Filmstrip*, FilmCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    // A cell that no client ever asked about has no interface to delete.
    if (found == ids.end()) return;
    const QAccessible::Id id = found->second;
    ids.erase(found);
    QAccessible::deleteAccessibleInterface(id);
}

}  // namespace palomir::library
