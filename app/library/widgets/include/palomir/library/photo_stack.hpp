#pragma once

// One stack of the places lens: the photos of a map cluster as a small pile
// of cards (the top card the thumbnail of the first selected photo, else of
// the first photo; up to two cards peeking out behind it), a count badge, a
// pointer and a dot on the place. Lit (accent edges, pointer and badge) while
// any of its photos is selected or the pointer is over it; hovering also grows
// it and lifts it a little with the quick spring. A painted marker view of the
// map view, not a widget: the map view paints it, routes clicks to it and
// lists it for accessibility. GUI thread.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/map/map_marker_view.hpp"
#include "palomir/style/animator.hpp"

namespace palomir::style {
class FrameTicker;
class Theme;
}  // namespace palomir::style

namespace palomir::library {

class LibraryModel;

class PhotoStack final : public map::MapMarkerView {
  public:
    using OnClick =
        std::function<void(const map::MapCluster& group, Qt::KeyboardModifiers modifiers)>;
    using OnOpen = std::function<void(const QString& id, const map::MapCluster& group)>;

    static constexpr QSizeF kFrame{66, 76};
    static constexpr double kCard = 54;
    static constexpr double kCornerRadius = 8;
    static constexpr double kPointerWidth = 10;
    static constexpr double kPointerHeight = 6;
    static constexpr double kDot = 5;
    static constexpr double kDotSpace = 3;
    static constexpr double kHoverScale = 1.06;
    static constexpr double kHoverLift = 2;
    static constexpr int kMostUnderCards = 2;

    // `host` is the widget the stack is shown in (theme, display scale and
    // reduce motion come from it); it and `model` may go first.
    PhotoStack(LibraryModel& model, const map::MapCluster& group, QWidget& host,
               style::FrameTicker& ticker, OnClick onClick, OnOpen onOpen);
    ~PhotoStack() override;

    const map::MapCluster& group() const { return group_; }
    void setCluster(const map::MapCluster& cluster) override;
    void paint(QPainter& painter, QSizeF frame) override;
    // Also asks for the top photo's thumbnail when it is not the one asked for.
    std::optional<std::size_t> look() override;
    void setHovering(bool hovering) override;
    void click(Qt::KeyboardModifiers modifiers) override;
    void doubleClick(Qt::KeyboardModifiers modifiers) override;
    QString toolTip() const override;
    QString accessibleName() const override;
    bool isSelected() const override { return selectedID().has_value(); }
    std::vector<Action> actions() const override;
    void act(const QString& name) override;

    // The top photo: the first of the group counted as selected, else the first.
    QString top() const;
    bool hovering() const { return hovering_; }
    bool lit() const { return isSelected() || hovering_; }
    // How far the hover's growth has come: 0 at rest, 1 hovered.
    double hoverProgress() const;
    QColor edgeColor() const;
    // The top card's thumbnail; null while none has come.
    const QImage& image() const { return image_; }
    // The id and pixel size of the thumbnail asked for last.
    const QString& requested() const { return requested_; }

    // The parts in the frame's coordinates.
    static QRectF cardRect();
    static QRectF underCardRect(int i);
    static QRectF pointerRect();
    static QRectF dotRect();
    // A triangle pointing down, its tip at the middle of the bottom edge.
    static QPainterPath triangle(const QRectF& rect);
    // The edge colours: accent yellow lit, warm white at rest.
    static QColor litEdge();
    static QColor restEdge();

  private:
    std::optional<QString> selectedID() const;
    void requestThumbnail();
    client::Task<> loadThumbnail(QString id, std::int64_t size);
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    map::MapCluster group_;
    QPointer<QWidget> host_;
    OnClick onClick_;
    OnOpen onOpen_;
    QImage image_;
    bool hovering_ = false;
    style::Animator hover_;
    QString requested_;
    std::int64_t requestedSize_ = 0;
    std::optional<client::TaskHandle> loading_;
    // Last, so it goes first: no thumbnail lands on a stack that is going.
    client::TaskScope scope_;
};

}  // namespace palomir::library
