#pragma once
// The dot that marks an offered release: a 6-point circle in the accent
// yellow with the accent edge, in a square with room for the edge's
// shadow. GUI thread.
#include <QWidget>

#include "palomir/design/labels.hpp"

namespace palomir::settings {

class ReleaseDot final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kDiameter = 6;
    static constexpr int kSide = 8;
    static QColor fill() { return QColor(242, 207, 29); }

    explicit ReleaseDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSide, kSide}; }
    // The circle's rectangle in the widget.
    QRectF circle() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    design::ContextFollower follower_;
};

}  // namespace palomir::settings
