#pragma once

// What a written picture is: its file format (PictureFormat, with its name,
// file extension and uniform type identifier) and the colour its samples are
// encoded in (PictureColor). Writers, the thumbnail cache, the exporter and the
// catalog service share these values and texts.
//
// Plain enumerations and pure functions returning static text: any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "palomir/io/picture_color.hpp"

namespace palomir::io {

// The wire enumeration palomir.v1.ExportFormat lists the same formats in the
// same order, numbered from 1.
enum class PictureFormat : std::uint8_t {
    jpeg = 0,
    png = 1,
    tiff = 2,
    heif = 3,  // written as HEIC
};

// "jpeg", "png", "tiff" or "heif". Contract: a value of the enumeration.
std::string_view picture_format_name(PictureFormat format);

// The suffix of written files, without a dot: "jpg", "png", "tif" or "heic".
// Contract: a value of the enumeration.
std::string_view picture_format_extension(PictureFormat format);

// The format whose name is exactly `text` (case-sensitive); nothing otherwise,
// extensions such as "jpg" included. The inverse of picture_format_name.
std::optional<PictureFormat> parse_picture_format(std::string_view text);

namespace detail {

// The uniform type identifier of the format ("public.jpeg", "public.png",
// "public.tiff", "public.heic"), which picture writers hand to their encoders.
// Static text. Contract: a value of the enumeration.
std::string_view uniform_type_of(PictureFormat format);

}  // namespace detail

}  // namespace palomir::io
