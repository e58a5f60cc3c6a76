#pragma once

// Thin widgets over the glass painters: each fills its rect, less its shadow
// margins, with a continuous rounded rectangle (a capsule when the radius is
// negative); a widget cannot paint beyond its rect, so shadows need the
// margins to show. Each reads
// theme and reduce transparency from its ViewContext, repaints when it
// changes, and lets mouse events through. GUI thread.

#include <QWidget>

#include "palomir/style/view_context.hpp"

namespace palomir::style {

class SurfaceWidget : public QWidget {
    Q_OBJECT
  public:
    explicit SurfaceWidget(QWidget* parent = nullptr);
    // The corner radius; a negative radius makes a capsule.
    void setCornerRadius(double radius);
    double cornerRadius() const { return radius_; }
    // Room kept around the shape for its shadows.
    void setShadowMargins(const QMargins& margins);
    QMargins shadowMargins() const { return margins_; }

  protected:
    QPainterPath shape() const;
    Theme theme() const;
    bool reduceTransparency() const;
    bool event(QEvent* event) override;

  private:
    void follow();

    double radius_ = 14;
    QMargins margins_;
    QMetaObject::Connection following_;
};

class CardSurface final : public SurfaceWidget {
    Q_OBJECT
  public:
    using SurfaceWidget::SurfaceWidget;

  protected:
    void paintEvent(QPaintEvent*) override;
};

class OverPhotoGlassSurface final : public SurfaceWidget {
    Q_OBJECT
  public:
    using SurfaceWidget::SurfaceWidget;
    void setRim(bool rim);
    bool rim() const { return rim_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool rim_ = false;
};

class GrainOverlay final : public SurfaceWidget {
    Q_OBJECT
  public:
    using SurfaceWidget::SurfaceWidget;

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace palomir::style
