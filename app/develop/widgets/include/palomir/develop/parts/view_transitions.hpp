#pragma once

// Two insertion and removal transitions of the develop screen's views, each
// moving on the curve of the surrounding withMotion and happening at once
// without one (so under reduce motion, which withMotion turns into none):
//
// - ScaleFadeTransition: the view grows from a smaller scale about its centre
//   while it fades in, and shrinks back while it fades out. It is drawn
//   through a graphics effect only while it moves.
// - TopEdgeMove: the view comes in from above its place, by its own height,
//   and leaves the same way. Its place stays its layout's or its owner's:
//   the move only shifts it from there, however often that place changes.
//
// TopEdgeMove carries no fade; pair it with the opacity transition of
// MotionTransition. GUI thread.

#include <QGraphicsEffect>
#include <QObject>
#include <QPoint>
#include <functional>

#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QWidget;

namespace palomir::develop {

// Draws its widget scaled about the widget's centre and at an opacity.
class ScaleFadeEffect final : public QGraphicsEffect {
    Q_OBJECT
  public:
    explicit ScaleFadeEffect(QObject* parent = nullptr);
    void setAmounts(double scale, double opacity);
    double scale() const { return scale_; }
    double opacity() const { return opacity_; }

  protected:
    void draw(QPainter* painter) override;

  private:
    double scale_ = 1;
    double opacity_ = 1;
};

class ScaleFadeTransition final : public QObject {
    Q_OBJECT
  public:
    // Owned by `view`; the view enters from `fromScale`.
    ScaleFadeTransition(QWidget* view, style::FrameTicker& ticker, double fromScale);

    // Shows the view, growing and fading in from where it stands.
    void insert();
    // Shrinks and fades the view out, then hides it.
    void remove();

    // 0 hidden, 1 fully shown.
    double presence() const { return presence_.value().toDouble(); }
    double scale() const { return fromScale_ + (1 - fromScale_) * presence(); }
    double opacity() const { return presence(); }
    bool isRunning() const { return presence_.isRunning(); }

  signals:
    void finished();

  private:
    void apply();
    void settle();

    QWidget* view_;
    double fromScale_;
    style::Animator presence_;
    bool removing_ = false;
};

class TopEdgeMove final : public QObject {
    Q_OBJECT
  public:
    // Owned by `view`.
    TopEdgeMove(QWidget* view, style::FrameTicker& ticker);

    // The view starts a height above its place and moves down onto it.
    void insert();
    // The view moves up by its height.
    void remove();

    // How far above its place the view stands, in points.
    double offset() const;
    // Told how far the view has come in (1 in place, 0 a height above) on
    // every step, for what moves or fades along with it.
    void setFollower(std::function<void(double)> follower) { follower_ = std::move(follower); }
    bool isRunning() const { return away_.isRunning(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply();

    QWidget* view_;
    // 0 in place, 1 a whole height above it.
    style::Animator away_;
    QPoint place_;
    bool shifting_ = false;
    std::function<void(double)> follower_;
};

}  // namespace palomir::develop
