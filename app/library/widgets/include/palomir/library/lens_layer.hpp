#pragma once

// The layer the library screen lays over its whole area while a lens is open:
// a backdrop that dims the library (a click on it closes the lens), a band
// across the upper part of the screen that shows the lens view through its
// field mask, and a bar with the lens's title and its controls. One number,
// the reveal (0 closed, 1 open, not clamped), drives the opening; the screen
// animates it and the layer draws what a value means.
//
// The layer also holds the timeline's motion (the morph between time units)
// and the two operations that move the timeline camera. GUI thread.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/library/field_mask.hpp"
#include "palomir/library/lens_geometry.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/library/timeline_camera.hpp"
#include "palomir/style/animator.hpp"

namespace palomir::style {
class FrameTicker;
class Theme;
}  // namespace palomir::style
namespace palomir::design {
class IconButton;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::library {

class LibraryModel;

struct TimelineMorph {
    TimelineCamera from;
    // The phase at which the morph began; a whole number.
    double start = 0;
    friend bool operator==(const TimelineMorph& a, const TimelineMorph& b) {
        return a.from.unit == b.from.unit && a.from.center == b.from.center &&
               a.from.scale == b.from.scale && a.start == b.start;
    }
};

// The timeline's motion: present while a unit change animates; the phase only
// grows, by one per unit change.
struct TimelineMotion {
    std::optional<TimelineMorph> morph;
    double phase = 0;
    // How far the morph has come at an (animated) phase: 1 without one.
    double progress(double animatedPhase) const;
};

// The row of lens controls in its capsule: the unit picker (timeline), zoom
// buttons (map), fit, a divider and close.
class LensControls final : public QWidget {
    Q_OBJECT
  public:
    using MoveTimeline = std::function<void(const TimelineCamera&)>;

    LensControls(LibraryModel& model, LibraryLens::Kind kind, LensGeometry geometry,
                 MoveTimeline moveTimeline, style::FrameTicker& ticker, QWidget* parent = nullptr);

    void setGeometryOfLens(LensGeometry geometry) { geometry_ = geometry; }
    design::SegmentedControl* unitPicker() const { return units_; }
    design::IconButton* button(const QString& symbol) const;

    // The actions of the buttons and the picker.
    void chooseUnit(TimeUnit unit);
    void zoomMap(double factor);
    void fit();
    void close();

  private:
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    LibraryLens::Kind kind_;
    LensGeometry geometry_;
    MoveTimeline moveTimeline_;
    design::SegmentedControl* units_ = nullptr;
};

class LensLayer final : public QWidget {
    Q_OBJECT
  public:
    using OnOpen = std::function<void(const QString& id)>;
    // A lens view's drawing of its content into the band's offscreen image,
    // in band coordinates; its own widget (a child of the band) takes the input.
    using LensPaint = std::function<void(QPainter& painter, const QRectF& band)>;

    static constexpr double kBandLift = 56;
    static constexpr double kBarLift = 12;
    static constexpr double kBarTop = 10;
    static constexpr double kBarHeight = 40;
    // The library's side columns lie this far in from the window's edges, and
    // a bar moved below the filter bar lies this far beneath it.
    static constexpr double kSideInset = 10;
    static constexpr double kBarGap = 6;
    static constexpr double kTitleWidth = 198;

    LensLayer(LibraryModel& model, LibraryLens::Kind kind, LensGeometry geometry, double reveal,
              OnOpen onOpen, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~LensLayer() override;

    LibraryLens::Kind kind() const { return kind_; }
    void setKind(LibraryLens::Kind kind);
    const LensGeometry& lensGeometry() const { return geometry_; }
    void setLensGeometry(LensGeometry geometry);
    double reveal() const { return reveal_; }
    void setReveal(double reveal);

    // The backdrop's opacity at full reveal for a theme: 0.68 over a light
    // backdrop, else 0.74.
    static double backdropOpacity(const style::Theme& theme);

    // The lens view shown in the band (taken over; null for none) and its
    // paint function.
    void setLensView(QWidget* view, LensPaint paint);
    QWidget* band() const;
    QWidget* bar() const { return bar_; }
    LensControls* controls() const { return controls_; }
    QString title() const;
    // The band's picture at the current reveal: glow and lens content, masked.
    QImage bandImage() const;

    const TimelineMotion& timeline() const { return timeline_; }
    double animatedPhase() const;
    void zoomTimeline(double factor, double around);
    void moveTimeline(const TimelineCamera& camera);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Band;
    void layOutChildren();
    void rebuildBar();
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    LibraryLens::Kind kind_;
    LensGeometry geometry_;
    double reveal_;
    OnOpen onOpen_;
    style::FrameTicker& ticker_;
    TimelineMotion timeline_;
    style::Animator phase_;
    Band* band_ = nullptr;
    QWidget* bar_ = nullptr;
    LensControls* controls_ = nullptr;
    QPointer<QWidget> lensView_;
    LensPaint lensPaint_;
    mutable FieldMask mask_;
};

}  // namespace palomir::library
