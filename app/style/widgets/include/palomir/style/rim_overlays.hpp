#pragma once

// Rims as overlays: widgets stacked over a host as its siblings, sized to the
// host plus the padding their glows need and kept in step as the host moves
// and resizes. They take no mouse events and the animated ones are hidden
// from accessibility. GUI thread.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/rim_painter.hpp"

namespace palomir::style {

// A decoration over `host`, `padding` points larger on every side. It is a
// child of the host's parent (of the host itself when it has none), stacked
// above the host, or just below it for what is drawn behind the host.
class RimOverlay : public QWidget {
    Q_OBJECT
  public:
    RimOverlay(QWidget* host, double padding, bool belowHost = false);
    QWidget* host() const { return host_; }
    // The host's rectangle in the overlay's coordinates.
    QRectF hostRect() const;
    // The opacity of the enter and leave transition; an opacity effect exists
    // only while it is below 1.
    void setTransitionOpacity(double opacity);
    double transitionOpacity() const { return transition_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void follow();
    bool reduceMotion() const;

  private:
    QPointer<QWidget> host_;
    double padding_;
    bool belowHost_;
    double transition_ = 1;
};

// Its glow is blurred once per size, scale and theme into a picture that
// each paint copies where it is exposed: whatever repaints under the rim
// repaints the rim too.
class AccentRim : public RimOverlay {
    Q_OBJECT
  public:
    AccentRim(QWidget* host, RimShape shape);
    // The rim as the last paint drew it.
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    RimShape shape_;
    QImage picture_;
    QString pictureKey_;
};

// One activity's rim; its activity never changes (a new activity is a new rim).
class ActivityRim : public RimOverlay {
    Q_OBJECT
  public:
    ActivityRim(QWidget* host, RimShape shape, RimActivity activity, FrameTicker& ticker);
    ~ActivityRim() override;
    RimActivity activity() const { return activity_; }
    bool isSettled() const { return settled_; }
    void setDimOpacity(double opacity);
    double dimOpacity() const { return dim_; }
    // Seconds since the rim appeared; none once settled or under reduce motion.
    std::optional<double> elapsed() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void updateTicking();

    RimShape shape_;
    RimActivity activity_;
    FrameTicker& ticker_;
    std::chrono::nanoseconds start_;
    bool settled_ = false;
    double dim_ = 1;
    FrameTicker::Listener listener_ = 0;
    client::Clock::Ticket settle_ = 0;
};

class WorkingRim : public RimOverlay {
    Q_OBJECT
  public:
    WorkingRim(QWidget* host, RimShape shape, FrameTicker& ticker);
    ~WorkingRim() override;
    double phase() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void updateTicking();

    RimShape shape_;
    FrameTicker& ticker_;
    FrameTicker::Listener listener_ = 0;
};

// What a host applies to show its activity: replaces the rim on a change of
// activity (the old one fading out while the new one fades in) and dims it to
// 0.3 with Motion.quick.
class ActivityRimModifier : public QObject {
    Q_OBJECT
  public:
    ActivityRimModifier(QWidget* host, RimShape shape, FrameTicker& ticker);
    void set(std::optional<RimActivity> activity, bool dimmed);
    ActivityRim* rim() const { return rim_; }

  private:
    QPointer<QWidget> host_;
    RimShape shape_;
    FrameTicker& ticker_;
    std::optional<RimActivity> activity_;
    QPointer<ActivityRim> rim_;
    Animator dim_;
};

// What a host applies while work goes on: a working rim fading in and out.
class WorkingRimModifier : public QObject {
    Q_OBJECT
  public:
    WorkingRimModifier(QWidget* host, RimShape shape, FrameTicker& ticker);
    void setWorking(bool working);
    WorkingRim* rim() const { return rim_; }

  private:
    QPointer<QWidget> host_;
    RimShape shape_;
    FrameTicker& ticker_;
    QPointer<WorkingRim> rim_;
};

// Fades `overlay` in (from 0) or out (then deletes it) with `curve`.
void fadeOverlay(RimOverlay* overlay, bool in, FrameTicker& ticker, const MotionCurve& curve);

}  // namespace palomir::style
