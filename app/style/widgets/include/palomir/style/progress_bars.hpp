#pragma once

// The thin progress bars as widgets: a known fraction, animated with
// Motion.quick, and the marching stripes of work of unknown length. Each is
// one accessibility element that updates often. GUI thread.

#include <QWidget>

#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::style {

class ProgressBar : public QWidget {
    Q_OBJECT
  public:
    // fraction = progressFraction(done, total).
    ProgressBar(double done, double total, FrameTicker& ticker, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    void setProgress(double done, double total);
    // The drawn fraction, which follows fraction() with Motion.quick.
    double shownFraction() const { return shown_.value().toDouble(); }
    // The accessibility value: the fraction as a whole percentage in the view's locale.
    QString valueText() const;
    QSize sizeHint() const override { return QSize(100, 4); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double fraction_ = 0;
    Animator shown_;
};

class PendingBar : public QWidget {
    Q_OBJECT
  public:
    PendingBar(double height, FrameTicker& ticker, QWidget* parent = nullptr);
    ~PendingBar() override;
    double phase() const;
    QSize sizeHint() const override { return QSize(100, int(height_)); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void updateTicking();
    bool reduceMotion() const;

    double height_;
    FrameTicker& ticker_;
    FrameTicker::Listener listener_ = 0;
};

}  // namespace palomir::style
