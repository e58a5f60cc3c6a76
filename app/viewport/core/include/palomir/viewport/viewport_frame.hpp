#pragma once

// What the viewport shows: frames (a rendered surface with its number and
// where it goes), the screen's extended-range headroom and the errors of
// showing frames. Plain values: any thread, but a frame's surface is only
// read on the GUI thread by the presenter.

#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "palomir/client/palomir_frame.hpp"

namespace palomir::viewport {

struct ViewportFrame {
    ViewportFrame(std::shared_ptr<client::SurfaceUse> surface, std::uint64_t number,
                  std::optional<QRectF> destination = std::nullopt,
                  std::optional<QRectF> clip = std::nullopt)
        : surface(std::move(surface)), number(number), destination(destination), clip(clip) {}

    // The surface record this frame shows.
    palomir_surface* surfaceRecord() const { return surface ? surface->surface() : nullptr; }

    // Same surface record (not the same holder), same number, exactly equal
    // rectangles and turns, each absent on both sides or present on both.
    friend bool operator==(const ViewportFrame& a, const ViewportFrame& b);

    // Keeps the surface in use while this frame, or a copy, lives.
    std::shared_ptr<client::SurfaceUse> surface;
    std::uint64_t number;
    // Canvas points, origin top-left, y down. Absent: fitted into the drawable.
    std::optional<QRectF> destination;
    // Canvas points. Absent: no restriction.
    std::optional<QRectF> clip;
    // Degrees, clockwise on screen: the picture shown turned about its
    // centre, inside the place it would fill unturned. A picture rendered at
    // one angle stands in so for one at another until that one arrives.
    // Absent or 0: not turned.
    std::optional<double> turn;
    // The picture was rendered coarser than it is shown (a draft's frame
    // during a drag): enlarged, it is filtered, not shown in hard pixels.
    bool filtered = false;
};

// All four components equal, without QRectF's fuzzy comparison.
bool exactlyEqual(const QRectF& a, const QRectF& b);

// Linear multiples of standard white.
struct DisplayHeadroom {
    double current = 1;
    double potential = 1;
    double reference = 1;
    friend bool operator==(const DisplayHeadroom&, const DisplayHeadroom&) = default;
};

class ViewportError {
  public:
    enum class Kind {
        shaderLibraryUnavailable,
        pipelineUnavailable,
        unsupportedSurfaceFormat,
        metalUnavailable,
        frameTextureUnavailable,
        drawableUnavailable,
        commandBufferUnavailable,
    };

    // A pixel format other than "RGhA" or "RGfA"; carries its code.
    static ViewportError unsupportedSurfaceFormat(std::uint32_t code) {
        return ViewportError(Kind::unsupportedSurfaceFormat, {}, code);
    }
    // The surface cannot be read: no mapping, or a mapping shorter than its rows.
    static ViewportError frameTextureUnavailable() {
        return ViewportError(Kind::frameTextureUnavailable, {}, 0);
    }
    // The cases of a GPU presenter; the raster presenter never raises them.
    static ViewportError shaderLibraryUnavailable(QString text) {
        return ViewportError(Kind::shaderLibraryUnavailable, std::move(text), 0);
    }
    static ViewportError pipelineUnavailable(QString text) {
        return ViewportError(Kind::pipelineUnavailable, std::move(text), 0);
    }
    static ViewportError metalUnavailable() { return ViewportError(Kind::metalUnavailable, {}, 0); }
    static ViewportError drawableUnavailable() {
        return ViewportError(Kind::drawableUnavailable, {}, 0);
    }
    static ViewportError commandBufferUnavailable() {
        return ViewportError(Kind::commandBufferUnavailable, {}, 0);
    }

    Kind kind() const { return kind_; }
    // The payload of the two text cases.
    const QString& text() const { return text_; }
    // The payload of unsupportedSurfaceFormat.
    std::uint32_t code() const { return code_; }

    friend bool operator==(const ViewportError&, const ViewportError&) = default;

  private:
    ViewportError(Kind kind, QString text, std::uint32_t code)
        : kind_(kind), text_(std::move(text)), code_(code) {}

    Kind kind_;
    QString text_;
    std::uint32_t code_;
};

}  // namespace palomir::viewport
