#pragma once

// Straightening guides drawn on the shown photo while guide drawing is on:
// a drag on the photo lays out a new guide, a drag on a guide's end handle
// moves that end, and the button at a guide's middle removes it. Lines take
// no presses; where guides cross, a later guide's handle or button wins.
// Everything passed to the develop model is normalised to the shown photo.
// A tool overlay like the other tools' layers: its hit list, help and
// pointer follow theirs. GUI thread.

#include <QPointF>
#include <QRegion>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/develop/parts/tool_overlay.hpp"

namespace palomir::develop {

class GuideOverlay : public ToolOverlay {
    Q_OBJECT
  public:
    GuideOverlay(DevelopModel& model, QWidget* parent);

    // The guide being laid out, in points; none otherwise.
    struct Drawing {
        QPointF start;
        QPointF end;
    };
    // The guide end being moved, the pointer in points; none otherwise.
    struct Moving {
        QUuid id;
        bool atEnd = false;
        QPointF point;
    };
    // What a press at `at` takes: a guide's remove button or end handle.
    struct Target {
        QUuid id;
        enum class Part { start, end, remove } part;
    };

    const std::optional<Drawing>& drawing() const { return drawing_; }
    const std::optional<Moving>& moving() const { return moving_; }
    bool showsHint() const;
    std::optional<Target> targetAt(QPointF at) const;
    // The remove button's help; none elsewhere.
    QString helpAt(QPointF at) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Where a guide's ends are drawn, in points; none without a place.
    std::optional<std::pair<QPointF, QPointF>> ends(const QUuid& id) const;
    // One entry of the hit list: what it takes and where it is drawn; an
    // empty entry stands for none.
    struct Hit {
        std::optional<Target> target;
        QPointF centre;
    };
    // Back to front: per guide in order, its start and end handles, then its
    // remove button.
    std::vector<Hit> hitList() const;
    void updatePointer(QPointF at);
    void becomeIdle();
    // The guides reach across the photo and the hint lies over it: the
    // whole layer.
    QRegion drawnRegion() const override;
    bool previewsRing() const override { return false; }

    std::optional<QPointF> press_;
    std::optional<Target> pressed_;
    std::optional<Drawing> drawing_;
    std::optional<Moving> moving_;
};

}  // namespace palomir::develop
