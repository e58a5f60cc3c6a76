#pragma once

// The magnifier a develop tool shows while it samples the photo: a glass tile
// of 156 pt holding the sampled pixels enlarged with hard edges, a crosshair
// at the centre and a ring as large as the sampled area, fading out towards
// the tile's edge. It takes no input: clicks reach the view beneath. The
// widget is the tile plus room for its shadow (shadowMargins()). Reads the
// theme from its ViewContext. GUI thread.

#include <QImage>
#include <QWidget>
#include <optional>

namespace palomir::viewport {

class Loupe : public QWidget {
    Q_OBJECT
  public:
    // The tile's side, and the content square inside it, in points.
    static constexpr double kTileSize = 156;
    static constexpr double kContentSize = 144;

    explicit Loupe(QWidget* parent = nullptr);

    // The pixels to magnify (a 27 × 27 sample, say); none while no sample is
    // available. Float pictures are linear Display P3 and are converted as
    // the viewport converts frames.
    void setPicture(std::optional<QImage> picture);
    const std::optional<QImage>& picture() const { return picture_; }
    // The ring's diameter in points; 0 or less: no ring.
    void setSampleDiameter(double diameter);
    double sampleDiameter() const { return sampleDiameter_; }

    // Room around the tile for its shadow.
    static QMargins shadowMargins();
    // The tile within the widget.
    QRectF tileRect() const;
    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    // The soft edge that fades the content, blurred once per size and scale
    // rather than on every repaint.
    const QImage& contentMask(QSize pixels, double ratio);

    std::optional<QImage> picture_;
    double sampleDiameter_ = 0;
    QImage contentMask_;
    QMetaObject::Connection following_;
};

}  // namespace palomir::viewport
