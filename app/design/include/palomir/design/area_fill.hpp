#pragma once

// Fills the area between a polyline and the bottom of a picture with one
// colour, antialiased by each pixel's exact covered area, in a single pass over
// the rows. It does what QPainter::fillPath does for such a shape, without the
// general rasterizer and its thread pool, which dominate when a large area
// under a long polyline is filled every frame.

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <vector>

namespace palomir::design {

// `points` are in the picture's pixels with x not decreasing; the area below
// them (larger y) down to the picture's bottom edge is filled with
// `premultiplied` over what is there. Columns outside the polyline's x range
// stay untouched. `mask`, when not null, is an Alpha8 picture of the same size
// whose alpha scales the coverage (a clip). `image` must be
// Format_ARGB32_Premultiplied.
void fillUnderPolyline(QImage& image, const std::vector<QPointF>& points, QRgb premultiplied,
                       const QImage* mask = nullptr);

// The visible pixels of a premultiplied picture (the rest is clear), to draw
// over pictures of the same size: for hairlines kept over a changing picture.
class SparseLayer {
  public:
    SparseLayer() = default;
    explicit SparseLayer(const QImage& layer);
    // Nothing when `image` has another size or is not premultiplied ARGB32.
    void drawOver(QImage& image) const;

  private:
    struct Run {
        int row, column, length;
    };
    QSize size_;
    std::vector<Run> runs_;
    std::vector<QRgb> pixels_;
};

}  // namespace palomir::design
