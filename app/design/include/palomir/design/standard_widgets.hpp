#pragma once

// The themed standard controls: a switch, a check box, a text field and a
// small spinner. Each paints from its ViewContext's theme, so they look the
// same on every desktop and follow day and night. GUI thread.

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>
#include <chrono>

#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {

// An on-off capsule with a sliding knob; checkable, toggled by a click.
class Switch : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr QSize kSize{38, 22};
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return kSize; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded box with a check mark, then its label.
class CheckBox : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kBox = 16;
    static constexpr int kSpacing = 8;
    explicit CheckBox(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line text field in the theme's well; its text is plain.
class TextField : public QLineEdit {
    Q_OBJECT
  public:
    explicit TextField(QWidget* parent = nullptr);
};

// A small turning ring of ticks, animated on the ticker only while shown.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSize = 16;
    // One turn per second, in twelve steps.
    static constexpr std::chrono::milliseconds kTurn{1000};

    Spinner(style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~Spinner() override;
    QSize sizeHint() const override { return {kSize, kSize}; }
    // The tick that is brightest now, 0 to 11.
    int step() const { return step_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    style::FrameTicker& ticker_;
    style::FrameTicker::Listener listener_ = 0;
    int step_ = 0;
};

}  // namespace palomir::design
