/*
 * Presents a map view to Qt's accessibility layer as a grouping with one child for each placed
 * entry that has a view and an id. The grouping reads the list of ids afresh when it is asked for
 * a count or a child, and keeps the child objects in a cache keyed by id. A child stores its id,
 * not a marker pointer, and searches the view's placed entries again on each question. A marker
 * that has left the map therefore turns its child invalid instead of leaving it with a stale
 * pointer.
 */
#include "map_view_accessible.hpp"

#include <QAccessible>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/lazy_tiles_accessible.hpp"
#include "palomir/map/map_view.hpp"

namespace palomir::map {
namespace {

class MarkerAccessible final : public design::TileAccessible<MapView>,
                               public QAccessibleActionInterface {
  public:
    MarkerAccessible(MapView* view, QString id) : TileAccessible(view), id_(std::move(id)) {}

    // A linear search by id, which skips entries without a view. The result points into the
    // container's placed entries, so callers use it at once and do not keep it.
    const MapView::Placed* placed() const {
        if (!container()) return nullptr;
        for (const MapView::Placed& placed : container()->placed())
            if (placed.view && placed.cluster.id() == id_) return &placed;
        return nullptr;
    }
    MapMarkerView* marker() const {
        const MapView::Placed* found = placed();
        return found ? found->view : nullptr;
    }

    bool isValid() const override { return marker() != nullptr; }
    // There is no QObject behind this element alone; isValid() tells whether the marker still
    // exists.
    QObject* object() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override {
        MapMarkerView* view = marker();
        if (!view) return QString();
        if (kind == QAccessible::Name) return view->accessibleName();
        if (kind == QAccessible::Description) return view->toolTip();
        return QString();
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        MapMarkerView* view = marker();
        state.invalid = !view;
        if (view) state.selected = view->isSelected();
        return state;
    }

    QRect rect() const override {
        const MapView::Placed* found = placed();
        MapView* view = container();
        if (!found || !view) return QRect();
        // The frame is in the view's coordinates while accessibility wants screen ones. The corner
        // is rounded before it is mapped: (10.6, 20.2) becomes (11, 20).
        const QRectF frame = view->markerFrame(*found);
        return QRect(view->mapToGlobal(frame.topLeft().toPoint()), frame.size().toSize());
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // With two base classes the action part has its own address, and the cast makes the void
        // pointer carry that one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (MapMarkerView* view = marker())
            for (const MapMarkerView::Action& action : view->actions()) names << action.name;
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        if (MapMarkerView* view = marker())
            for (const MapMarkerView::Action& action : view->actions())
                if (action.name == name) return action.label;
        return QAccessibleActionInterface::localizedActionName(name);
    }
    void doAction(const QString& name) override {
        MapMarkerView* view = marker();
        if (!view) return;
        // The press name is compared first, so any other name goes to the marker view as one of
        // its own actions.
        if (name == pressAction())
            view->click(Qt::NoModifier);
        else
            view->act(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QString id_;
};

class MapViewAccessible final : public design::LazyTilesAccessible<MapView> {
  public:
    explicit MapViewAccessible(MapView* view) : LazyTilesAccessible(view, QAccessible::Grouping) {}

    // The order here defines the child indices. The filter has to agree with
    // MarkerAccessible::placed(), or a counted child could be invalid from the start.
    std::vector<QString> ids() const {
        std::vector<QString> ids;
        for (const MapView::Placed& placed : container()->placed())
            if (placed.view)
                if (const std::optional<QString> id = placed.cluster.id()) ids.push_back(*id);
        return ids;
    }

  protected:
    int tileCount() const override { return int(ids().size()); }
    QAccessibleInterface* tile(int index) const override {
        const std::vector<QString> ids = this->ids();
        // The index is not checked; it must lie from 0 to tileCount() - 1 for the entries as they
        // are now.
        const QString& id = ids[std::size_t(index)];
        return markers_.child(id, [&] { return new MarkerAccessible(container(), id); });
    }

  private:
    mutable design::AccessibleChildren markers_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MapView*>(object)) return new MapViewAccessible(view);
    // A null answer lets Qt go on to its other factories.
    return nullptr;
}

}  // namespace

void installMapViewAccessibility() { design::installAccessibleFactoryOnce(factory); }

}  // namespace palomir::map
