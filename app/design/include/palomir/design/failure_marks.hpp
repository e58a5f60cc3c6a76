#pragma once

// Marks of a problem or a remark shown elsewhere: a red rim fading in around
// a card whose operation failed, a red dot on a failed item and a yellow dot
// on an item with a note. Decoration only: no actions, no mouse events,
// hidden from accessibility. GUI thread.

#include <QPointer>
#include <QWidget>

#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/rim_overlays.hpp"

namespace palomir::design {

class FailureRim : public style::RimOverlay {
    Q_OBJECT
  public:
    FailureRim(QWidget* host, style::RimShape shape);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    style::RimShape shape_;
};

// Lays a failure rim over `host` while on; it fades in and out over 0.6 s, easing out.
class FailureRimModifier : public QObject {
    Q_OBJECT
  public:
    FailureRimModifier(QWidget* host, style::RimShape shape, style::FrameTicker& ticker);
    ~FailureRimModifier() override;
    void setOn(bool on);
    FailureRim* rim() const { return rim_; }
    // The fade's opacity `elapsed` seconds into a 0.6 s ease-out.
    static double fadeProgress(double elapsed);

  private:
    void fade(FailureRim* rim, bool in);

    QPointer<QWidget> host_;
    style::RimShape shape_;
    style::FrameTicker& ticker_;
    QPointer<FailureRim> rim_;
};

class FailureDot : public QWidget {
    Q_OBJECT
  public:
    explicit FailureDot(bool onPhoto, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool onPhoto_;
};

class NoteDot : public QWidget {
    Q_OBJECT
  public:
    explicit NoteDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(8, 8); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace palomir::design
