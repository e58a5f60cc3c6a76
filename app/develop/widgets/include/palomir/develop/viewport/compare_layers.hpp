#pragma once

// What the compare modes lay over the photo: the "before" and "after" labels
// at the top corners of the shown photo, and the divider the user drags to
// move the split line. Both read the develop model and change it only
// through its operations. GUI thread.

#include <QAbstractSlider>
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "palomir/style/theme.hpp"

namespace palomir::develop {

class DevelopModel;

// The label rectangle: the visible photo within the right area (side by
// side) or within `free`; none while the model has no frame or it is empty.
std::optional<QRectF> compareLabelRect(const DevelopModel& model, QRectF free);

// Paints the labels of the model's compare mode over the whole viewport;
// takes no input. The before label spins while the before frame is missing.
class CompareLabels : public QWidget {
    Q_OBJECT
  public:
    CompareLabels(const DevelopModel& model, QWidget* parent);
    void setFree(QRectF free);

    struct Label {
        QRectF rect;
        bool before = false;
        bool pending = false;
        friend bool operator==(const Label&, const Label&) = default;
    };
    // The labels shown now, in viewport points.
    std::vector<Label> labels() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF labelSize(bool before, bool pending) const;
    // Where a label's glass and shadow paint.
    static QRect shadeRect(QRectF label);
    const DevelopModel& model_;
    QRectF free_;
    std::vector<Label> shown_;
};

// The split line with its knob: 30 points wide and as high as its span,
// centred on the split line. A press or drag moves the split to the pointer's
// x in the viewport; for accessibility (and the arrow keys) it is a slider
// of the split in per cent, stepping by 0.05. Its drawing is kept as a
// picture while its size, scale and theme stay, so the photo's new frames and
// the divider's moves only lay that picture down again.
class SplitDivider : public QAbstractSlider {
    Q_OBJECT
  public:
    SplitDivider(DevelopModel& model, QWidget* viewport);
    // Follows the model: placement over `span` and the slider's value.
    void follow(QRectF span);

    // The line and its knob, over `size` points.
    static void paintDivider(QPainter& painter, QSizeF size, const style::Theme& theme,
                             bool reduceTransparency, double ratio);
    // How many times the picture was drawn afresh (for tests).
    int drawings() const { return drawings_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void sliderChange(SliderChange change) override;

  private:
    void step(double by);
    DevelopModel& model_;
    bool following_ = false;
    struct PictureKey {
        QSize size;
        double ratio = 0;
        style::Theme theme;
        bool reduceTransparency = false;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    QPixmap picture_;
    std::optional<PictureKey> pictureKey_;
    int drawings_ = 0;
};

}  // namespace palomir::develop
