#pragma once

// The wire vocabulary that describes a picture to write, shared by exports and
// the rendered pictures of the render service: file format, colour space,
// watermark and picture frame, turned into the engine's and the writers'
// values, with the argument errors a client sees.
//
// Free functions without state: the host queue, while a request is checked.

#include <optional>
#include <string>
#include <string_view>

#include "palomir/engine/watermark_overlay.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/io/picture_frame.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::service::detail {

// The wire value minus one; nothing for the unspecified value and for numbers
// outside the enumeration (callers decide what the unspecified value means).
std::optional<io::PictureFormat> picture_format_from(v1::ExportFormat format);
std::optional<io::PictureColor> picture_color_from(v1::ExportColorSpace color);

// The checked watermark. Errors, the first that fails: INVALID_ARGUMENT
// "watermark.anchor", "watermark.size_percent", "watermark.inset_percent",
// "watermark.opacity_percent", "watermark.picture_path" (not absolute, or
// not a picture file), "watermark." and the text measurer's argument
// ("font", "text_color", "text"), or "watermark" for neither text nor picture.
// A text is measured once, which asks Fontconfig for its font.
Result<engine::Watermark> watermark_from(const v1::Watermark& message);

// The checked frame. Errors: INVALID_ARGUMENT "{name}.shape", "{name}.tone"
// or "{name}.info".
Result<io::PictureFrame> frame_from(const v1::PictureFrame& message, std::string_view name);

// The detail's text; nothing when the error has no such detail or it is not
// text.
std::optional<std::string> text_detail(const Error& error, std::string_view name);

// Whether the file at the absolute path is a regular file that starts like a
// picture the picture reader takes (JPEG, PNG, TIFF, HEIF). Errors:
// INVALID_ARGUMENT `argument` "the file is not a picture". A watermark picture
// is stamped into pictures handed to any client that may read, so no other
// file may be read into one.
Status check_watermark_picture(const std::filesystem::path& path, std::string_view argument);

}  // namespace palomir::service::detail
