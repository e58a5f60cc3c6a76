#pragma once

// Colour JPEGs decoded by libjpeg straight into RGB32 rows, with their ICC
// colour space: the same pixels Qt's reader gives, without its per-row
// repacking from 24-bit rows.

#include <QImage>
#include <optional>
#include <string_view>

namespace palomir::library {

// A three-channel JPEG decoded into Format_RGB32, tagged with its embedded
// profile if any. Nothing for any other picture, for bytes libjpeg warns about
// and for failures; the caller's general reader takes those.
std::optional<QImage> decodeJpegToRgb32(std::string_view bytes);

}  // namespace palomir::library
