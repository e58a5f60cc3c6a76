// The loupe's cut: rows of the mapped surface copied (half floats) or
// converted (floats) into a small half-float image; nothing else is read.

#include "palomir/develop/loupe_picture.hpp"

#include <QFloat16>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace palomir::develop {

std::optional<QImage> LoupePicture::picture(const palomir_surface* surface, QPointF point,
                                            QSizeF size) {
    // Written as negated comparisons so that a NaN size is refused too.
    if (!surface || !(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    const std::uint32_t format = palomir_surface_pixel_format(surface);
    const bool halves = format == PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT;
    if (!halves && format != PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT) return std::nullopt;
    const std::int64_t width = palomir_surface_width(surface);
    const std::int64_t height = palomir_surface_height(surface);
    const std::uint64_t bytesPerRow = palomir_surface_bytes_per_row(surface);
    // Four channels of two bytes each for half floats, of four bytes each for floats.
    const std::uint64_t pixelBytes = halves ? 8 : 16;
    const auto* base = static_cast<const unsigned char*>(palomir_surface_base(surface));
    // These checks bound the reads below: a row must hold its pixels (4000 half-float pixels need
    // 32000 bytes) and the surface must hold its rows, padding included.
    if (!base || bytesPerRow < std::uint64_t(width) * pixelBytes ||
        palomir_surface_size(surface) < bytesPerRow * std::uint64_t(height)) {
        return std::nullopt;
    }
    // Scales from view to pixels: x = 150 in a view 300 wide over a picture of 6000 columns gives
    // column 3000.
    const double px = std::floor(point.x() / size.width() * double(width));
    // The square's place is reckoned bottom-up, from the picture's lower edge.
    const double py = std::floor(double(height) - point.y() / size.height() * double(height));
    // Checked before the casts, as converting a NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(px) || !std::isfinite(py) || std::abs(px) > 1e9 || std::abs(py) > 1e9)
        return std::nullopt;
    // May be negative near the edge. For the rows, height 4000 and a point halfway down give py =
    // 2000 and top = 1999 - kHalfSide.
    const std::int64_t left = std::int64_t(px) - kHalfSide;
    // The square's top row, top-down: bottom-up row py + kHalfSide.
    const std::int64_t top = height - 1 - (std::int64_t(py) + kHalfSide);

    QImage image(kSide, kSide, QImage::Format_RGBA16FPx4);
    if (image.isNull()) return std::nullopt;
    // Cells outside the picture are never written below, so they stay transparent.
    image.fill(Qt::transparent);
    // Cuts the square to the picture's columns. With left = -3 the copy starts at column 0 and
    // lands 3 pixels, or 12 half floats, into the target row.
    const std::int64_t firstColumn = std::max<std::int64_t>(left, 0);
    const std::int64_t endColumn = std::min<std::int64_t>(left + kSide, width);
    // A square wholly beside the picture is a valid, fully transparent answer, not a failure.
    if (firstColumn >= endColumn) return image;
    const std::int64_t columns = endColumn - firstColumn;
    for (int row = 0; row < kSide; ++row) {
        const std::int64_t y = top + row;
        if (y < 0 || y >= height) continue;
        const unsigned char* source =
            base + std::uint64_t(y) * bytesPerRow + std::uint64_t(firstColumn) * pixelBytes;
        auto* target = reinterpret_cast<qfloat16*>(image.scanLine(row)) + (firstColumn - left) * 4;
        if (halves) {
            // Source and image share the layout of four half floats per pixel, so the row is
            // copied as it is.
            std::memcpy(target, source, std::size_t(columns) * 8);
        } else {
            // The count is in channel values, not pixels, hence the factor of 4.
            qFloatToFloat16(target, reinterpret_cast<const float*>(source), columns * 4);
        }
    }
    return image;
}

}  // namespace palomir::develop
