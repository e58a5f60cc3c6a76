#pragma once

// The retouch tool's layer exactly over the shown photo: it draws every
// retouch spot of the open photo (a round spot's circle or a painted spot's
// band with its move handle, and for heal and clone spots the source with its
// link) and takes every pointer action of the tool. A click adds a round spot
// where it was released; a drag of 4 points or more paints a spot along the
// stroke from the press point; a spot's handle or its source is dragged to
// move the spot or to choose where it takes its content from; a click on a
// handle selects its spot.
//
// One widget with its own ordered hit list, back to front: the base layer
// over the whole photo (pointer hidden, the brush ring standing in for it),
// then per spot in document order its source marker and its handle, so that
// later spots lie on top. Links, source paths, bands and the ring take no hits.
//
// Each spot's place (centre, source, path) is kept in normalised
// cropped-output coordinates, placed in one request for all spots whenever
// `PlacesKey` changes (the spots compared element by element, the revision,
// the tool, the spot being dragged). No placing runs during a drag: the
// dragged place follows the pointer at once, and only the newest step's
// answer reaches the model; the release commits. All effects go through the
// develop model. GUI thread.

#include <QCursor>
#include <QPointF>
#include <QRegion>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/masks/brush_rings.hpp"
#include "palomir/develop/parts/tool_overlay.hpp"

namespace palomir::design {
class DragRecognizer;
}

namespace palomir::develop {

class BrushPainter;

class HealOverlay : public ToolOverlay {
    Q_OBJECT
  public:
    // A stroke becomes painting once the pointer has moved this far.
    static constexpr double kPaintDistance = 4;
    static constexpr int kPathLimit = 96;
    // A source within this of the centre (normalised, in x and in y) leaves the offset.
    static constexpr double kSourceSlack = 0.0001;
    static constexpr double kPaintedHandle = 18;
    static constexpr double kPaintedSource = 16;

    // One spot's position.
    struct Place {
        QPointF spot;
        std::optional<QPointF> source;
        std::vector<QPointF> path;
        bool painted() const { return !path.empty(); }
        friend bool operator==(const Place&, const Place&) = default;
    };

    // What the places depend on.
    struct PlacesKey {
        std::vector<palomir::v1::RetouchSpot> spots;
        std::uint32_t revision = 0;
        Tool tool = Tool::edit;
        std::optional<std::string> dragging;
        friend bool operator==(const PlacesKey& a, const PlacesKey& b);
    };

    // One entry of the hit list.
    enum class Hit { none, base, source, handle };
    struct HitTarget {
        Hit kind = Hit::none;
        std::string spot;
        friend bool operator==(const HitTarget&, const HitTarget&) = default;
    };

    HealOverlay(DevelopModel& model, QWidget* parent);
    ~HealOverlay() override;

    // The overlay's ticker (setTicker) fades the centred ring.

    // --- State, for tests and the viewport -----------------------------------
    // In overlay fractions, by spot id.
    const std::map<std::string, Place>& anchors() const { return anchors_; }
    // `anchors` in view points.
    std::map<std::string, Place> places() const;
    const std::optional<std::string>& dragging() const { return dragging_; }
    const std::optional<QPointF>& hover() const { return hover_; }
    const std::vector<QPointF>& painting() const { return painting_; }
    BrushPainter& painter() { return *painter_; }
    // Whether no places refresh is running or waiting.
    bool placesSettled() const;
    // The diameter in view points of a spot of document radius `radius`.
    double viewDiameter(double radius) const;
    // The document radius of the brush now.
    double brushRadius() const;

    HitTarget hitAt(QPointF at) const;
    QCursor cursorAt(QPointF at) const;
    // The help shown over `at`; empty where none.
    QString helpAt(QPointF at) const override;
    // Where the brush ring is drawn now, if anywhere, and its opacity.
    std::optional<QPointF> ringCentre() const;
    double ringOpacity() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct SpotDrag;

    PlacesKey currentKey() const;
    void modelChanged();
    void restartPlacesIfNeeded();
    client::Task<> refreshPlaces(std::uint64_t generation);
    void setDragging(std::optional<std::string> id);
    void setHover(std::optional<QPointF> at);
    void updatePointer(QPointF at);
    std::vector<HitTarget> hitList() const;
    bool contains(const HitTarget& target, QPointF at) const;
    std::optional<palomir::v1::RetouchSpot> spot(const std::string& id) const;

    // Gestures.
    bool takePress(QPointF at);
    void baseChanged(QPointF start, QPointF location);
    void baseEnded(QPointF location);
    void baseCancelled();
    void spotDragChanged(QPointF location);
    void spotDragEnded(QPointF location);
    void spotDragCancelled();
    client::Task<> addSpotAt(QPointF normalisedAt, double radius);
    client::Task<> updateStep(std::shared_ptr<SpotDrag> drag, QPointF location,
                              style::ChangePhase phase, std::uint64_t step);
    bool previewsRing() const override;

    void paintSpot(QPainter& painter, const palomir::v1::RetouchSpot& spot,
                   const Place& place) const;
    // Where paintSpot draws, in points.
    QRectF spotBounds(const palomir::v1::RetouchSpot& spot, const Place& place) const;
    QRegion drawnRegion() const override;

    std::map<std::string, Place> anchors_;
    std::optional<std::string> dragging_;
    std::optional<QPointF> hover_;
    std::vector<QPointF> painting_;
    std::unique_ptr<BrushPainter> painter_;

    std::optional<PlacesKey> placedKey_;

    // The press under way: what it hit and whether a drag took it.
    std::optional<HitTarget> pressed_;
    bool dragged_ = false;
    std::shared_ptr<SpotDrag> spotDrag_;
    design::DragRecognizer* baseDrags_ = nullptr;
    design::DragRecognizer* spotDrags_ = nullptr;
};

}  // namespace palomir::develop
