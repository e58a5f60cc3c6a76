#pragma once

// Draws the frames of a viewport with QPainter. Each frame's surface is
// converted once per (surface, number) into display pixels at its own size
// and kept with its frame, so the surface stays in use while it is shown; a
// repaint (after a resize, say) draws the kept pictures again into the
// rectangles of frameQuad and scissorRect. A frame with a clip has only the
// columns of its picture converted that the clip shows (with a margin for
// filtering), and more of them once a new clip shows more, so a frame half
// hidden costs half. A new frame in the place of the one before it is
// converted over that one's picture, only where its surface's bytes differ
// from that frame's, and tells where the two pictures differ: a view need
// paint only that again. One presenter per viewport, GUI thread
// only.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/client/result.hpp"
#include "palomir/viewport/viewport_frame.hpp"

namespace palomir::viewport {

class ViewportPresenter {
  public:
    // A frame as once shown: its surface record and number.
    struct Shown {
        const palomir_surface* surface = nullptr;
        std::uint64_t number = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    struct Layer {
        ViewportFrame frame;
        // The frame's surface in display pixels (premultiplied ARGB32).
        QImage picture;
        // The columns [first, last) of the picture that hold them.
        int firstColumn = 0;
        int lastColumn = 0;
        // Every pixel of those columns is opaque, so the picture is laid
        // down as plain RGB: a copy rather than a blend.
        bool opaque = false;
        // A picture written over that of the frame it replaced in the same
        // place, the same columns converted: that frame, and the picture's
        // pixels whose value changed.
        std::optional<Shown> replaced;
        QRegion changed;
    };

    ViewportPresenter() = default;
    ViewportPresenter(const ViewportPresenter&) = delete;
    ViewportPresenter& operator=(const ViewportPresenter&) = delete;

    // The frames of the last successful update, first drawn first.
    const std::vector<Layer>& layers() const { return layers_; }
    // Points; (0, 0) before the first update.
    QSizeF canvas() const { return canvas_; }

    // Takes the frames to show and the canvas they refer to. A frame whose
    // surface and number match a current layer reuses its picture (taking the
    // new rectangles); any other is converted. All or nothing: on an error
    // layers and canvas keep their values.
    client::Result<void, ViewportError> update(const std::vector<ViewportFrame>& frames,
                                               QSizeF canvas);

    // Paints the layers in order into a painter whose units are the pixels of
    // a drawable of `drawable` pixels. Where no frame paints, nothing is drawn.
    void present(QPainter& painter, QSize drawable) const;

    // The drawable pixels that present() may paint, one rectangle per layer
    // in layer order (its picture's rectangle within its scissor; empty for
    // a layer that paints nothing). A view repaints just these, before and
    // after an update.
    std::vector<QRect> paintedRects(QSize drawable) const;

    // The largest rectangle of drawable pixels that opaque pictures paint
    // whole: whatever lies beneath it never shows. The union of the opaque
    // layers' rectangles when that is one rectangle (the halves of a split),
    // else the largest of them; none without an opaque layer.
    std::optional<QRect> coveredRect(QSize drawable) const;

    // The drawable pixels where layer `index` differs from the frame it
    // replaced (see Layer::replaced), when its picture is laid down pixel
    // for pixel; none when that is not known and the whole may differ.
    std::optional<QRegion> changedPixels(std::size_t index, QSize drawable) const;

    // How many pictures this presenter has converted (for tests).
    std::uint64_t conversions() const { return conversions_; }

  private:
    struct Placement {
        QRect scissor;
        QRectF target;
    };
    std::optional<Placement> place(const Layer& layer, QSize drawable) const;

    std::vector<Layer> layers_;
    QSizeF canvas_{0, 0};
    std::uint64_t conversions_ = 0;
};

}  // namespace palomir::viewport
