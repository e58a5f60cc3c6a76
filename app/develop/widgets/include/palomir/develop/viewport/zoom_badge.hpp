#pragma once

// The badge at the foot of the photo that tells the zoom scale for a moment
// after it changes: the scale in whole percent over the over-photo glass in a
// capsule, 24 points high. It comes in with the quick spring and goes with a
// slower critically damped one, both fading, and both run even under reduce
// motion (they are fixed). It takes no input. GUI thread.

#include <QString>
#include <QWidget>

namespace palomir::style {
class FrameTicker;
class MotionTransition;
}  // namespace palomir::style

namespace palomir::develop {

class ZoomBadge : public QWidget {
    Q_OBJECT
  public:
    ZoomBadge(style::FrameTicker& ticker, QWidget* parent);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Fades in or out; `shows` is what was asked last, whatever the fade.
    void setShows(bool shows);
    bool shows() const { return shows_; }
    // The opacity of the running fade (1 when none runs).
    double opacity() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    bool shows_ = false;
    style::MotionTransition* transition_ = nullptr;
};

}  // namespace palomir::develop
