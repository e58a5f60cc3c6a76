#include "filmstrip_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>
#include <iterator>
#include <unordered_map>

#include "palomir/design/accessible_children.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

namespace {

std::unordered_map<const FilmCell*, QAccessible::Id>& registered() {
    static std::unordered_map<const FilmCell*, QAccessible::Id> ids;
    return ids;
}

class FilmTileAccessible : public QAccessibleInterface {
  public:
    FilmTileAccessible(Filmstrip* strip, FilmCell* cell) : strip_(strip), cell_(cell) {}

    bool isValid() const override { return strip_ && cell_; }
    QObject* object() const override { return cell_; }
    QWindow* window() const override { return strip_ ? strip_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(strip_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        // The photo's name as it is, never looked up.
        if (kind != QAccessible::Name || !cell_) return QString();
        return QString::fromStdString(cell_->photo().name());
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect local = strip_->tileRect(cell_->index()).toAlignedRect();
        return QRect(strip_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = strip_->isCurrentCell(*cell_);
        return state;
    }

  private:
    QPointer<Filmstrip> strip_;
    QPointer<FilmCell> cell_;
};

QAccessibleInterface* tileInterface(Filmstrip* strip, FilmCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found != ids.end()) return QAccessible::accessibleInterface(found->second);
    auto* made = new FilmTileAccessible(strip, cell);
    ids.emplace(cell, QAccessible::registerAccessibleInterface(made));
    return made;
}

class FilmstripAccessible : public QAccessibleWidget {
  public:
    explicit FilmstripAccessible(Filmstrip* strip) : QAccessibleWidget(strip, QAccessible::List) {}

    Filmstrip* strip() const { return static_cast<Filmstrip*>(widget()); }

    int childCount() const override { return int(strip()->cells().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto at = strip()->cells().begin();
        std::advance(at, index);
        return tileInterface(strip(), at->second.get());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        int index = 0;
        for (const auto& [position, cell] : strip()->cells()) {
            if (child && child->object() == cell.get()) return index;
            ++index;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const auto& [position, cell] : strip()->cells()) {
            QAccessibleInterface* tile = tileInterface(strip(), cell.get());
            if (tile->rect().contains(x, y)) return tile;
        }
        return nullptr;
    }
};

}  // namespace

void installFilmstripAccessibility() {
    design::installAccessibleFactory<Filmstrip, FilmstripAccessible>();
}

void filmstripCellsChanged(Filmstrip* strip) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(strip, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void forgetFilmstripCell(Filmstrip*, FilmCell* cell) {
    auto& ids = registered();
    const auto found = ids.find(cell);
    if (found == ids.end()) return;
    const QAccessible::Id id = found->second;
    ids.erase(found);
    QAccessible::deleteAccessibleInterface(id);
}

}  // namespace palomir::library
