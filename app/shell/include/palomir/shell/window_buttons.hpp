#pragma once

// The frameless main window draws its own close, minimise and zoom buttons,
// 14-point circles in the top bar's band. WindowButtonsPlacement is an
// invisible widget laid anywhere inside the window: once it is in a shown
// window it gives that window the three buttons and lines them up at
// `leading` + (width + 6) × i, centred in the top `barHeight` points; it does
// so again whenever the window resizes, changes its state, screen or scale,
// gains or loses activation, or its appearance changes. In full screen the
// buttons hide. A window that cannot grow (its minimum size is its maximum)
// has no zoom button, and the other two keep their places. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>

#include "palomir/design/labels.hpp"

namespace palomir::design {
class WindowAnchor;
}

namespace palomir::shell {

// Maximised windows return to their normal size, others are maximised.
void toggleMaximized(QWidget* window);

class WindowButton final : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Kind { close, minimise, zoom };
    static constexpr double kDiameter = 14;

    WindowButton(Kind kind, QWidget* window);
    Kind kind() const { return kind_; }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override { return QSize(int(kDiameter), int(kDiameter)); }

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Kind kind_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class WindowButtonsPlacement final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kGap = 6;

    WindowButtonsPlacement(double barHeight, double leading, QWidget* parent = nullptr);
    ~WindowButtonsPlacement() override;

    double barHeight() const { return barHeight_; }
    double leading() const { return leading_; }
    // New values are placed at once.
    void setBarHeight(double barHeight);
    void setLeading(double leading);

    // The window whose buttons this places; none while outside a shown window.
    QWidget* hostWindow() const { return window_; }
    // That window's button of a kind; none outside a window, and no zoom
    // button for a window that cannot grow.
    WindowButton* button(WindowButton::Kind kind) const;

    // Places the buttons now; nothing without a window.
    void reposition();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void attach(QWidget* window);
    void detach();
    void repositionLater();

    double barHeight_;
    double leading_;
    design::WindowAnchor* anchor_;
    QPointer<QWidget> window_;
    std::array<QPointer<WindowButton>, 3> buttons_;
    QMetaObject::Connection screen_;
    QMetaObject::Connection context_;
    bool pending_ = false;
};

}  // namespace palomir::shell
