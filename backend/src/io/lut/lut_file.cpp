/*
 * Picks the reader for a lookup table from the file name's extension alone, after the size limit
 * has been checked, so an oversized file never reaches a parser.
 */
#include "palomir/io/lut_file.hpp"

#include <fmt/format.h>

#include <string>

namespace palomir::io {

Status check_lut_file_size(std::uint64_t size) {
    if (size <= k_max_lut_file_size) return Status();
    return Error(ErrorCode::decode_failed, "the file is too large for a lookup table")
        .with_detail("decoder", std::string("lut"))
        .with_detail("reason",
                     fmt::format("it holds {} bytes, more than {}", size, k_max_lut_file_size));
}

Result<Lut3D> read_lut_file(std::span<const std::byte> bytes, std::string_view file_name) {
    if (Status size = check_lut_file_size(bytes.size()); !size.ok()) return size.error();
    // Only the part after the last dot counts, folded to lower case for ASCII letters:
    // "film.v2.CUBE" gives "cube". A name without a dot leaves the extension empty and ends in the
    // unsupported error.
    const std::size_t dot = file_name.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos) {
        for (const char c : file_name.substr(dot + 1)) {
            extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    if (extension == "cube") return read_cube_lut(bytes);
    if (extension == "png" || extension == "tif" || extension == "tiff") {
        return read_hald_clut(bytes);
    }
    return Error(ErrorCode::decode_unsupported, "the file is not a lookup table")
        .with_detail("decoder", std::string("lut"))
        .with_detail("reason", std::string("the extension is not .cube, .png, .tif, or .tiff"));
}

}  // namespace palomir::io
