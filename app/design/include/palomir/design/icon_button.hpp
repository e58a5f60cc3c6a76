#pragma once

// The square glyph button: a symbol (or any painted glyph) with a tooltip, a
// soft plate while the pointer is inside, and a stronger plate with a short
// accent bar while it stands for something that is on. The whole square is
// the hit area. `isOn` belongs to the caller, who sets it again after acting.
// Changes show at once. A child widget cannot paint past its bounds, so a
// glyph larger than the square would be clipped; no caller draws one. GUI
// thread.

#include <QAbstractButton>
#include <functional>

#include "palomir/design/labels.hpp"

namespace palomir::design {

class IconButton : public QAbstractButton {
    Q_OBJECT
  public:
    // Paints the glyph centred in `frame` (the 13-point glyph box) in `ink`.
    using Glyph = std::function<void(QPainter& painter, const QRectF& frame, const QColor& ink)>;
    using Action = std::function<void()>;

    static constexpr double kGlyphPoints = 13;
    static constexpr double kPlateRadius = 7;

    // A symbol of the catalog by name; `help` is the tooltip and accessible name.
    IconButton(const QString& symbolName, const QString& help, bool isOn, double size,
               Action action, QWidget* parent = nullptr);
    IconButton(const QString& help, bool isOn, double size, Action action, Glyph glyph,
               QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool on);
    QString help() const { return help_; }
    double side() const { return size_; }
    bool isHovering() const { return hovering_; }
    // The on bar: 10 × 2 points, centred, its lower edge 3 points above the bottom.
    QRectF onBarRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setUp();

    QString help_;
    bool isOn_;
    double size_;
    Action action_;
    Glyph glyph_;
    bool hovering_ = false;
    ContextFollower follower_;
};

}  // namespace palomir::design
