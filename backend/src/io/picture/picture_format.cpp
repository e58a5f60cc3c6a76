/*
 * Answers for a picture format's name, file extension and uniform type from one table indexed by
 * the enumeration's value. The rows must therefore stay in the enumeration's order, and a new
 * format needs a row of its own.
 */
#include "palomir/io/picture_format.hpp"

#include <array>

#include "palomir/foundation/check.hpp"

namespace palomir::io {
namespace {

struct FormatTexts {
    std::string_view name;
    std::string_view extension;
    std::string_view uniform_type;
};

// Indexed by the enumeration's value.
constexpr std::array<FormatTexts, 4> k_formats = {{
    {"jpeg", "jpg", "public.jpeg"},
    {"png", "png", "public.png"},
    {"tiff", "tif", "public.tiff"},
    {"heif", "heic", "public.heic"},
}};

// The conversion to an unsigned type turns a negative value into a huge one, so this one
// comparison covers both ends.
bool known(PictureFormat format) { return static_cast<std::size_t>(format) < k_formats.size(); }

}  // namespace

std::string_view picture_format_name(PictureFormat format) {
    if (!known(format)) PALOMIR_CHECK(false, "every PictureFormat value has a name");
    return k_formats[static_cast<std::size_t>(format)].name;
}

std::string_view picture_format_extension(PictureFormat format) {
    if (!known(format)) PALOMIR_CHECK(false, "every PictureFormat value has an extension");
    return k_formats[static_cast<std::size_t>(format)].extension;
}

// Matches the name exactly, case included, and not the extension: "jpeg" is found, "jpg" is not.
std::optional<PictureFormat> parse_picture_format(std::string_view text) {
    for (std::size_t i = 0; i < k_formats.size(); ++i) {
        if (k_formats[i].name == text) return static_cast<PictureFormat>(i);
    }
    return std::nullopt;
}

namespace detail {

std::string_view uniform_type_of(PictureFormat format) {
    if (!known(format)) PALOMIR_CHECK(false, "every PictureFormat value has a uniform type");
    return k_formats[static_cast<std::size_t>(format)].uniform_type;
}

}  // namespace detail

}  // namespace palomir::io
