#pragma once

// The tone-curve control: a rounded well showing one channel's curve over an
// optional histogram, whose points the user drags; a press on empty space adds
// a point there and drags it on, and a double click on an inner point removes
// it. It owns no points: it draws the list it is given and reports every
// change as the whole new list with its phase, `ongoing` while a gesture moves
// a point and `ended` once when it ends or a point is removed. During a
// gesture it shows the list as the gesture edits it, whatever it is given.
// GUI thread.

#include <QColor>
#include <QImage>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/area_fill.hpp"
#include "palomir/design/click_timer.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/curve_geometry.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::design {

class CurveEditor : public QWidget {
    Q_OBJECT
  public:
    using Points = std::vector<style::CurvePoint>;
    using OnChange = std::function<void(const Points& points, style::ChangePhase phase)>;

    // A press nearer than this to a point grabs it.
    static constexpr double kGrabDistance = 10;
    // How close an inner point may come to its neighbours' x.
    static constexpr double kNeighbourGap = 0.02;
    static constexpr double kHandle = 9;

    CurveEditor(Points points, style::CurveInterpolation interpolation,
                std::vector<double> background, std::optional<QColor> stroke, OnChange onChange,
                QWidget* parent = nullptr);

    void setPoints(Points points);
    void setInterpolation(style::CurveInterpolation interpolation);
    void setBackground(std::vector<double> background);
    void setStroke(std::optional<QColor> stroke);
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    void setClock(const client::Clock* clock) { timer_.setClock(clock); }

    const Points& points() const { return points_; }
    // The gesture's list while one is in progress, the given one otherwise.
    const Points& currentPoints() const { return dragPoints_ ? *dragPoints_ : points_; }
    std::optional<QUuid> dragged() const { return dragged_; }

    // Value space (0…1, y up) to the view and back, clamped, NaN as 0.
    QPointF viewPoint(double x, double y) const;
    QPointF valuePoint(QPointF location) const;

    // Accessibility texts.
    QString accessibleLabel() const;
    QString accessibleValue() const;

    QSize sizeHint() const override { return QSize(300, 300); }
    QSize minimumSizeHint() const override { return QSize(40, 40); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    struct Tap {
        QUuid id;
        ClickTimer::Time time;
    };

    void dragChanged(const DragRecognizer::Drag& drag);
    void dragEnded(const DragRecognizer::Drag& drag);
    void report(const Points& points, style::ChangePhase phase);
    const QImage& backdrop(const style::Theme& theme, double ratio);
    void buildLayers(const style::Theme& theme, double ratio);

    struct BackdropKey {
        QSize size;
        double ratio = 1;
        style::Theme theme;
        friend bool operator==(const BackdropKey&, const BackdropKey&) = default;
    };

    Points points_;
    style::CurveInterpolation interpolation_;
    std::vector<double> background_;
    std::optional<QColor> stroke_;
    OnChange onChange_;
    ClickTimer timer_;

    std::optional<QUuid> dragged_;
    std::optional<Points> dragPoints_;
    std::optional<Tap> lastTap_;
    // The well's fill, its clip as coverage, and the grid with the identity
    // (kept while only the histogram changes), and all of it with the histogram.
    QImage wellLayer_;
    QImage clipMask_;
    SparseLayer gridLayer_;
    std::optional<BackdropKey> layersKey_;
    QImage backdrop_;
    std::optional<BackdropKey> backdropKey_;
};

}  // namespace palomir::design
