#pragma once

// What the tools' layers over the shown photo are made from (the mask and
// retouch layers, the crop frame and its guides): a widget exactly over the
// photo that keeps its handles in normalised cropped-output coordinates and
// places them through the develop model's point mapping in a task that a
// newer placing replaces; numbers every step of a drag so that only the
// newest intermediate answer is applied (the release commits); shows the help
// of what lies under the pointer as a tool tip; repaints only what changes
// between what it drew last and what it draws now; and fades the brush ring
// it previews in the middle of the photo in and out on a frame ticker. Each
// tool's layer adds its own hit list, its gestures and its drawing, and uses
// of the rest what it needs. GUI thread.

#include <QPointF>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "palomir/client/task.hpp"

namespace palomir::style {
class Animator;
class FrameTicker;
}  // namespace palomir::style

namespace palomir::develop {

class DevelopModel;

class ToolOverlay : public QWidget {
  public:
    ~ToolOverlay() override;

    DevelopModel& model() const { return model_; }
    // The frame ticker the previewed ring fades in and out on; without one it
    // comes and goes at once. The ticker must outlive the overlay, or be
    // taken back with nullptr before it goes.
    void setTicker(style::FrameTicker* ticker);
    // The drag steps numbered so far.
    std::uint64_t steps() const { return steps_; }
    // Whether no placing is running or waiting.
    bool placingSettled() const;
    // The help shown over `at`; empty where none.
    virtual QString helpAt(QPointF at) const = 0;

  protected:
    ToolOverlay(DevelopModel& model, QWidget* parent);

    bool event(QEvent* event) override;

    bool sizeIsPositive() const { return width() > 0 && height() > 0; }
    // `at` (view points) in normalised coordinates; the layer must have an area.
    QPointF normalised(QPointF at) const;
    // A normalised point in view points.
    QPointF inView(QPointF normalised) const;

    // Numbers a new step of a drag.
    std::uint64_t nextStep() { return ++steps_; }
    // Whether `step` is still the newest: an older one's answer is dropped.
    bool isNewestStep(std::uint64_t step) const { return step == steps_; }
    // Drops every answer still on its way.
    void dropSteps() { ++steps_; }

    // Cancels the placing under way and starts the one `place` makes for the
    // next generation.
    template <class Place>
    void restartPlacing(Place place) {
        if (placing_) placing_->cancel();
        placing_ = scope_.start(place(++placingGeneration_));
    }
    // Whether a placing of `generation` is still the one wanted.
    bool isCurrentPlacing(std::uint64_t generation) const {
        return generation == placingGeneration_;
    }

    // Everything paintEvent draws, in points.
    virtual QRegion drawnRegion() const = 0;
    // Repaints what changes from the last paint to what is drawn now.
    void refresh();
    // What a paint draws, to be called as it starts.
    void notePainted() { painted_ = drawnRegion(); }

    // Whether the brush ring is previewed in the middle now.
    virtual bool previewsRing() const = 0;
    // Fades the previewed ring in or out when `previewsRing` changes.
    void updatePreviewRing();
    bool ringPreviewed() const { return previewRing_; }
    // The previewed ring's opacity, fading on the ticker when there is one.
    double previewOpacity() const;

    DevelopModel& model_;

  private:
    std::uint64_t steps_ = 0;
    std::uint64_t placingGeneration_ = 0;
    std::optional<client::TaskHandle> placing_;
    // What the last paint drew: a repaint asks for it and for what is drawn
    // now, so that a handle's step repaints the photo under the lines and
    // handles rather than under the whole overlay.
    QRegion painted_;
    std::unique_ptr<style::Animator> ringFade_;
    bool previewRing_ = false;

  protected:
    // Last, so that its tasks end before the rest of the base goes; a
    // derived layer's tasks hold only their own values, so the frames they
    // leave touch nothing of it when they go.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
