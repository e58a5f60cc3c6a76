#pragma once

// A map view over a camera the test keeps, in a window-like root with a view
// context and a virtual clock; fake marker views that record what reaches them
// and paint a plain pin; grabs under test-shots/map/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/map/map_view.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::map::testing {

// The root under the view: a flat backdrop.
class Beneath final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// What a fake marker view was told, kept by the test beyond the view's life.
struct MarkerLog {
    std::vector<QString> clicks;
    std::vector<QString> doubleClicks;
    std::vector<Qt::KeyboardModifiers> modifiers;
    int made = 0;
};

class FakeMarker final : public MapMarkerView {
  public:
    FakeMarker(const MapCluster& cluster, MarkerLog& log) : cluster_(cluster), log_(log) {
        ++log_.made;
    }
    void setCluster(const MapCluster& cluster) override { cluster_ = cluster; }
    void paint(QPainter& painter, QSizeF frame) override {
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovering ? QColor(242, 207, 29) : QColor(233, 230, 223));
        painter.drawRoundedRect(QRectF(4, 4, frame.width() - 8, frame.height() - 16), 6, 6);
        painter.drawEllipse(QPointF(frame.width() / 2, frame.height() - 3), 3, 3);
    }
    void setHovering(bool on) override { hovering = on; }
    void click(Qt::KeyboardModifiers modifiers) override {
        log_.clicks.push_back(*cluster_.id());
        log_.modifiers.push_back(modifiers);
    }
    void doubleClick(Qt::KeyboardModifiers) override {
        log_.doubleClicks.push_back(*cluster_.id());
    }
    QString accessibleName() const override {
        return QString::number(cluster_.markers.size()) + " here";
    }
    bool isSelected() const override { return cluster_.markers.size() > 1; }
    std::vector<Action> actions() const override { return {{"open", "Open"}}; }
    void act(const QString& name) override {
        if (name == "open") log_.doubleClicks.push_back(*cluster_.id());
    }

    MapCluster cluster_;
    bool hovering = false;

  private:
    MarkerLog& log_;
};

struct MapScene {
    explicit MapScene(
        style::Ground ground = style::Ground::night, QSize size = QSize(800, 500),
        MapCanvas::Renderer renderer = [](const MapCanvas::Drawing&) { return QImage(); }) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.resize(size);
        view = new MapView(
            clock,
            MapView::Binding{[this] { return camera; }, [this](const MapCamera& c) { camera = c; }},
            std::move(renderer), &root);
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->setGroupSize(QSizeF(66, 76));
        view->setGroup([this](const MapCluster& cluster) {
            return std::make_unique<FakeMarker>(cluster, log);
        });
        view->setOnBackgroundClick([this] { ++backgroundClicks; });
    }

    FakeMarker* marker(const QString& id) const {
        return static_cast<FakeMarker*>(view->markerView(id));
    }

    // A wheel event at a view point: whether the scroll monitor took it (the
    // view itself leaves wheel events to what lies beneath, ignoring them).
    bool wheel(QPointF at, QPoint angle, QPoint pixels = QPoint(),
               Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        QWheelEvent event(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, phase,
                          false);
        event.setAccepted(true);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    }

    client::VirtualClock clock;
    MapCamera camera = MapCamera::world();
    Beneath root;
    style::ViewContext* context = style::ViewContext::install(&root);
    MarkerLog log;
    int backgroundClicks = 0;
    MapView* view = nullptr;
};

// Saves a grab under test-shots/map/ and returns it.
inline QImage saveShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/map");
    QDir().mkpath(folder);
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

}  // namespace palomir::map::testing
