#pragma once

// The text buttons of cards, sheets and settings pages: the primary button,
// an accent-yellow capsule for the one main action, and the secondary
// button, a quiet capsule with a hairline edge that brightens under the
// pointer. Both keep QPushButton's press handling and only paint: the label
// inset on both sides, at least 28 points tall and growing with a label of
// several lines, the capsule as the hit area, the whole button at 0.4 when
// disabled, and no animation between states. GUI thread.

#include <QPushButton>

#include "palomir/design/labels.hpp"

namespace palomir::design {

class TextButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr double kMinimumHeight = 28;
    static constexpr double kDisabledOpacity = 0.4;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Whether the pointer is over the button (tracked for every button;
    // only the secondary look shows it). Starts false each time it is shown.
    bool isHovering() const { return hovering_; }
    // The label's inset on the left and on the right, in points.
    double inset() const { return inset_; }

  protected:
    TextButton(const QString& text, const QFont& font, double inset, QWidget* parent);
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintLabel(QPainter& painter, const QColor& ink) const;

  private:
    double inset_;
    bool hovering_ = false;
    ContextFollower follower_;
};

class PrimaryButton final : public TextButton {
    Q_OBJECT
  public:
    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);
    // The label's ink, the same dark on every ground.
    static QColor labelInk() { return QColor(22, 22, 15); }
    // The capsule's fill: the accent, its HSV value lowered by 0.08 while pressed.
    static QColor capsuleFill(bool pressed);

  protected:
    void paintEvent(QPaintEvent*) override;
};

class SecondaryButton final : public TextButton {
    Q_OBJECT
  public:
    explicit SecondaryButton(const QString& text, QWidget* parent = nullptr);
    // The factor on the control fill's opacity: 1 pressed, else 0.9 hovered, else 0.7.
    static double fillFactor(bool pressed, bool hovering);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace palomir::design
