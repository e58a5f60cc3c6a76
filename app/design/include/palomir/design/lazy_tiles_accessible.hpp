#pragma once

// The accessible side of a container that draws its tiles itself and makes
// them lazily (the filmstrip, the photo grid, the timeline lens, the map
// view): the container is one interface whose children are its tiles as they
// stand now, and each tile is a leaf that names the container as its parent
// and its window as its own. A tile's interface outlives what it shows; it
// reads the container again on every question and is invalid once its thing
// is gone. GUI thread.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "palomir/design/accessible_children.hpp"

namespace palomir::design {

// A tile of `Container`: a leaf with no children and no text to set.
template <typename Container>
class TileAccessible : public QAccessibleInterface {
  public:
    explicit TileAccessible(Container* container) : container_(container) {}

    QWindow* window() const override {
        return container_ && container_->window() ? container_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(container_.data());
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

  protected:
    // None once the container is gone.
    Container* container() const { return container_.data(); }

  private:
    QPointer<Container> container_;
};

// The container's interface: `tileCount()` tiles, `tile(index)` each (never
// asked outside the count).
template <typename Container>
class LazyTilesAccessible : public QAccessibleWidget {
  public:
    LazyTilesAccessible(Container* container, QAccessible::Role role)
        : QAccessibleWidget(container, role) {}

    Container* container() const { return static_cast<Container*>(widget()); }

    int childCount() const override { return tileCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= tileCount()) return nullptr;
        return tile(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return accessibleIndexOf(*this, child);
    }

  protected:
    virtual int tileCount() const = 0;
    virtual QAccessibleInterface* tile(int index) const = 0;
};

// Tells assistive tools that `container`'s tiles came, went or moved.
inline void announceTilesReordered(QObject* container) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(container, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

}  // namespace palomir::design
