#pragma once

#include "palomir/library/arrival_transfer.hpp"

namespace palomir::library {

// Previews with Qt's own image readers, decoded on the global thread pool and
// scaled down (never up) to fit the asked pixel box, the orientation applied.
// Qt reads JPEG, PNG, TIFF, WebP, GIF and BMP here; camera RAW files (also the
// TIFF-based ones, whose first image is a mosaic or a tiny preview) and HEIF
// get no preview and fail.
class ImageReaderThumbnailer final : public ArrivalThumbnailer {
  public:
    client::Call<QImage> thumbnail(const QUrl& file, QSizeF points, double scale) override;
};

}  // namespace palomir::library
