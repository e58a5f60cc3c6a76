#pragma once

// The mask tool's layer exactly over the shown photo. It draws the selected
// part of the selected mask (a linear gradient's line and handles, a radial
// gradient's ellipse, feather ring and handles, instance points, a mask
// picture's centre), hosts brush painting with its trails and rings, takes
// the clicks that sample colours or pick instances, and shows the pick hint
// while a new colour-range part waits for its colour.
//
// One widget with its own ordered hit list, back to front: the tap layer, the
// part's group (handles over lines, later handles over earlier ones), the
// move layer of a brush part, and the hint's cancel link on top. (A child
// widget per layer would take every click in its rectangle, transparent or
// not, and break that order.) Rings, trails and the hint's glass take none.
//
// Handles sit on `anchors`, the part's points in normalised cropped-output
// coordinates, placed again whenever the selected part, the document's
// revision, the tool or the held handle change. Each anchor keeps the index
// of the part point it came from, so a part whose earlier point cannot be
// shown is still edited at the right point. Drags draft the mask while the
// pointer is down and commit it once at the release. All effects go through
// the develop model. GUI thread.

#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/develop/brush_painter.hpp"
#include "palomir/develop/brush_values.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/mask_overlay_math.hpp"
#include "palomir/develop/masks/brush_rings.hpp"
#include "palomir/develop/parts/tool_overlay.hpp"

namespace palomir::design {
class DragRecognizer;
}

namespace palomir::develop {

class PickHint;

class MaskOverlay : public ToolOverlay {
    Q_OBJECT
  public:
    // What a drag in progress holds.
    struct Held {
        enum class Kind { point, size, turn, feather, part };
        Kind kind = Kind::point;
        // The handle's position in `anchors`, for `point`.
        int index = 0;
        static Held point(int index) { return {Kind::point, index}; }
        static Held of(Kind kind) { return {kind, 0}; }
        friend bool operator==(const Held& a, const Held& b) {
            return a.kind == b.kind && (a.kind != Kind::point || a.index == b.index);
        }
    };

    // The identity under which the handles are placed again.
    struct HandleKey {
        std::optional<std::string> mask;
        std::optional<int> index;
        // None for a brush part: painting must not place the handles again.
        std::optional<palomir::v1::SelectionPart> part;
        std::uint32_t revision = 0;
        Tool tool = Tool::edit;
        std::optional<Held> held;
        friend bool operator==(const HandleKey& a, const HandleKey& b);
    };

    // One entry of the hit list.
    enum class Hit {
        none,
        tap,
        point,
        move,
        featherRing,
        size,
        turn,
        paint,
        moveLayer,
        cancelHint
    };
    struct HitTarget {
        Hit kind = Hit::none;
        // The handle's position in `anchors`, for `point`.
        int index = 0;
        friend bool operator==(const HitTarget&, const HitTarget&) = default;
    };

    MaskOverlay(DevelopModel& model, QWidget* parent);
    ~MaskOverlay() override;

    // The overlay's ticker (setTicker) fades the brush preview's rings.

    // --- State, for tests and the viewport ---------------------------------
    const std::vector<QPointF>& anchors() const { return anchors_; }
    // For each anchor, the index of the part's point it shows.
    const std::vector<int>& anchorSources() const { return anchorSources_; }
    const std::optional<QTransform>& jacobian() const { return jacobian_; }
    const std::optional<Held>& held() const { return held_; }
    const std::optional<palomir::v1::SelectionPart>& moveOrigin() const { return moveOrigin_; }
    mask_math::ResizeSide featherSide() const { return featherSide_; }
    const BrushTrails& trails() const { return trails_; }
    BrushPainter& painter() { return *painter_; }
    const PickHint* pickHint() const { return hint_; }
    // Whether no anchor placement is running or waiting.
    bool anchorsSettled() const;
    // `anchors` in view points.
    std::vector<QPointF> points() const;

    // What takes a press at `at` (this widget's points), and the pointer there.
    HitTarget hitAt(QPointF at) const;
    QCursor cursorAt(QPointF at) const;
    // The help text shown over `at`; empty where none.
    QString helpAt(QPointF at) const override;
    // The brush rings drawn now and where, if any, and their opacity (the
    // preview's rings in the middle fade).
    std::optional<std::pair<BrushRings, QPointF>> rings() const;
    double ringsOpacity() const;
    // The trails drawn now.
    BrushTrailsView trailsView() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct PointDrag;
    struct MoveDrag;

    // The selected mask and part index when the part exists, read in place
    // (a brush part's strokes may hold thousands of points): valid until the
    // model's document or drafts change, so a mask's id that goes back to the
    // model as an argument is copied first.
    struct Selected {
        const palomir::v1::LocalAdjustment* mask = nullptr;
        int index = 0;
        const palomir::v1::SelectionPart& part() const { return mask->selection().parts(index); }
    };
    std::optional<Selected> selected() const;
    HandleKey currentKey() const;
    void modelChanged();
    void restartAnchorsIfNeeded();
    client::Task<> placeAnchors(std::uint64_t generation);
    void setHeld(std::optional<Held> held);
    void updatePointer(QPointF at);
    void placeHint();
    std::vector<HitTarget> hitList() const;
    bool contains(const HitTarget& target, QPointF at) const;
    std::optional<RadialLayout> layout() const;

    // Gestures. Takes the press at `at` when it hits something of the tool.
    bool takePress(QPointF at);
    void dragChanged(QPointF start, QPointF location);
    void dragEnded(QPointF start, QPointF location);
    void dragCancelled();
    void paintChanged(QPointF location);
    void paintEnded();
    void pointStep(std::shared_ptr<PointDrag> drag, QPointF location, bool final);
    void moveStep(std::shared_ptr<MoveDrag> drag, QPointF start, QPointF location, bool final);
    client::Task<> mapPointStep(std::shared_ptr<PointDrag> drag, QPointF location,
                                std::uint64_t step, bool final);
    client::Task<> mapMoveStep(std::shared_ptr<MoveDrag> drag, QPointF start, QPointF location,
                               std::uint64_t step, bool final);
    void radialStep(Held::Kind kind, QPointF location, style::ChangePhase phase);
    void strokeMapped(const std::string& mask, int part, const std::vector<QPointF>& points,
                      style::ChangePhase phase);
    void trailsChanged();
    // Whether the brush preview's rings belong in the middle now.
    bool previewsRing() const override;
    QRegion drawnRegion() const override;

    std::vector<QPointF> anchors_;
    std::vector<int> anchorSources_;
    std::optional<QTransform> jacobian_;
    std::optional<Held> held_;
    std::unique_ptr<BrushPainter> painter_;
    BrushTrails trails_;
    std::optional<palomir::v1::SelectionPart> moveOrigin_;
    mask_math::ResizeSide featherSide_ = mask_math::ResizeSide::trailing;

    std::optional<HandleKey> placedKey_;

    // The press under way: what it hit and whether a drag took it.
    std::optional<HitTarget> pressed_;
    bool dragged_ = false;
    // The drag's own record, kept until its last step.
    std::shared_ptr<PointDrag> pointDrag_;
    std::shared_ptr<MoveDrag> moveDrag_;
    // The mask a size, turn or feather drag has drafted.
    std::optional<std::string> radialDraft_;
    // The mask and part a stroke paints into, from its first point.
    std::optional<std::pair<std::string, int>> painting_;
    design::DragRecognizer* handleDrags_ = nullptr;
    design::DragRecognizer* paintDrags_ = nullptr;
    PickHint* hint_ = nullptr;
    std::optional<QPointF> pointer_;

    // The trails' picture, made again only when what it shows changes.
    BrushTrailsView::Layer trailsPicture_;
    bool trailsStale_ = true;
};

}  // namespace palomir::develop
