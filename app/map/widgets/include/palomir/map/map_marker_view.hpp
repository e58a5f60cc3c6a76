#pragma once

// One painted marker of a map view: what the view's owner builds for a cluster
// the view places. It is no widget: the view keeps one per placed cluster,
// keyed by the cluster's id, paints it in its frame, routes the pointer to it
// and lists it as an accessible child. The whole frame takes the pointer. GUI
// thread.

#include <QPainter>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {

class MapMarkerView {
  public:
    struct Action {
        QString name;
        QString label;
    };

    virtual ~MapMarkerView() = default;

    // The cluster it stands for now; its id stays that of the cluster it was
    // made for, its markers may change with the zoom.
    virtual void setCluster(const MapCluster& cluster) = 0;
    // Paints the marker into its frame: origin at the frame's top left, the
    // frame the view's group size.
    virtual void paint(QPainter& painter, QSizeF frame) = 0;

    // What the marker looks like now, as a key: a view that gives one is
    // painted once per key into a picture the map view keeps and draws, and
    // views of one map that give the same key share that picture, so the key
    // covers everything its painting reads; none paints it anew every time.
    // Asked before each paint.
    virtual std::optional<std::size_t> look() { return std::nullopt; }
    // How far the marker's painting may reach outside its frame, on every side.
    static constexpr double kOverhang = 18;

    virtual void setHovering(bool) {}
    // A single click ending, with the modifiers held then; the first click of
    // a double click comes here too.
    virtual void click(Qt::KeyboardModifiers) {}
    // The second click of a double click.
    virtual void doubleClick(Qt::KeyboardModifiers) {}

    virtual QString toolTip() const { return QString(); }
    virtual QString accessibleName() const { return QString(); }
    virtual bool isSelected() const { return false; }
    // Named accessible actions beside the default press, which clicks.
    virtual std::vector<Action> actions() const { return {}; }
    virtual void act(const QString&) {}

    // Set by the view: the marker's look changed (an image came, a hover
    // moved) and the view should be painted again.
    std::function<void()> changed;

  protected:
    void notifyChanged() const {
        if (changed) changed();
    }
};

}  // namespace palomir::map
