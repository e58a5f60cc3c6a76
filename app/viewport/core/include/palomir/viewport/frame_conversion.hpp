#pragma once

// Reading a frame's surface and turning it into display pixels. A surface is
// extended-range linear Display P3 in RGBA half or single floats, read as
// premultiplied; a standard display shows 8-bit sRGB. Wrapping copies nothing;
// the conversion writes one premultiplied ARGB32 image at the surface's own
// size: P3 to sRGB primaries by matrix, clipped to [0, 1], sRGB-encoded by
// table, in bands of rows on QThreadPool::globalInstance() with the calling
// thread taking part.

#include <QImage>
#include <QRegion>
#include <cstdint>

#include "palomir/client/result.hpp"
#include "palomir/palomir_surface.h"
#include "palomir/viewport/viewport_frame.hpp"

namespace palomir::viewport {

// "RGhA" as Format_RGBA16FPx4, "RGfA" as Format_RGBA32FPx4, over the mapped
// memory. The image is valid while the surface stays mapped (hold its frame).
// unsupportedSurfaceFormat for any other code; frameTextureUnavailable when
// the surface has no mapping, no pixels, rows narrower than a pixel row, or a
// mapping shorter than its rows.
client::Result<QImage, ViewportError> wrapSurface(const palomir_surface& surface);

// Display pixels of a float picture; any other format is handed to
// QImage::convertToFormat. The result has the picture's size. A `reuse`
// image of that size and format that nothing else shares is written over
// instead of a new one, which spares touching fresh memory for every frame.
QImage convertForDisplay(const QImage& picture, QImage reuse = QImage());

// The same for the columns [first, last) alone, written into `result` (the
// picture's size, display format, not shared); the other columns are left as
// they are. A picture of another format is converted whole. True when every
// pixel written is opaque (and when there was none to write); false when
// `result` does not fit and nothing was written.
//
// With `changed`, the pixels whose value the conversion changed from what
// `result` held before are added to it, in the result's pixels: rows exactly,
// columns in runs of 64 pixels, strips of up to 16 rows as one rectangle. A
// new frame written over the picture of the frame before it so tells where
// the two differ, and only that needs painting again. Not for a picture of
// another format (nothing is added: ask for the whole).
//
// With `convertedFrom`, the picture (same size and format, other memory)
// whose conversion `result` holds in those columns: runs of 64 pixels whose
// bytes equal it are left as they are, unconverted, and count as unchanged;
// comparing bytes costs far less than converting them. True then when every
// pixel converted is opaque: ask so only of a result that was all opaque.
bool convertColumnsForDisplay(const QImage& picture, QImage& result, int first, int last,
                              QRegion* changed = nullptr, const QImage* convertedFrom = nullptr);

// The linear Display P3 to linear sRGB matrix, row-major (both D65).
const double (&displayP3ToSrgb())[3][3];

}  // namespace palomir::viewport
