#include "map_view_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include "palomir/design/accessible_children.hpp"
#include "palomir/map/map_view.hpp"

namespace palomir::map {
namespace {

class MarkerAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MarkerAccessible(MapView* view, QString id) : view_(view), id_(std::move(id)) {}

    const MapView::Placed* placed() const {
        if (!view_) return nullptr;
        for (const MapView::Placed& placed : view_->placed())
            if (placed.view && placed.cluster.id() == id_) return &placed;
        return nullptr;
    }
    MapMarkerView* marker() const {
        const MapView::Placed* found = placed();
        return found ? found->view : nullptr;
    }

    bool isValid() const override { return marker() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ && view_->window() ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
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
        if (!found || !view_) return QRect();
        const QRectF frame = view_->markerFrame(*found);
        return QRect(view_->mapToGlobal(frame.topLeft().toPoint()), frame.size().toSize());
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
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
        if (name == pressAction())
            view->click(Qt::NoModifier);
        else
            view->act(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<MapView> view_;
    QString id_;
};

class MapViewAccessible final : public QAccessibleWidget {
  public:
    explicit MapViewAccessible(MapView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    MapView* view() const { return static_cast<MapView*>(widget()); }

    std::vector<QString> ids() const {
        std::vector<QString> ids;
        for (const MapView::Placed& placed : view()->placed())
            if (placed.view)
                if (const std::optional<QString> id = placed.cluster.id()) ids.push_back(*id);
        return ids;
    }

    int childCount() const override { return int(ids().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QString> ids = this->ids();
        if (index < 0 || index >= int(ids.size())) return nullptr;
        const QString& id = ids[std::size_t(index)];
        return markers_.child(id, [&] { return new MarkerAccessible(view(), id); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return design::accessibleIndexOf(*this, child);
    }

  private:
    mutable design::AccessibleChildren markers_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<MapView*>(object)) return new MapViewAccessible(view);
    return nullptr;
}

}  // namespace

void installMapViewAccessibility() { design::installAccessibleFactoryOnce(factory); }

}  // namespace palomir::map
