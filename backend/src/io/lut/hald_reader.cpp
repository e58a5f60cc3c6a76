/*
 * Turns a square Hald picture into a three-dimensional table by taking over its decoded samples
 * unchanged. The size is checked twice, once from the header where that is possible and again on
 * the decoded picture.
 */
#include <fmt/format.h>

#include "palomir/io/lut_file.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "picture/picture_source.hpp"

namespace palomir::io {
namespace {

Error hald_error(std::string reason) {
    return Error(ErrorCode::decode_failed, "the Hald CLUT cannot be read")
        .with_detail("decoder", std::string("hald"))
        .with_detail("reason", std::move(reason));
}

// The level whose cube is `side`, for levels 2 to 8.
std::optional<std::uint32_t> level_of(std::uint32_t side) {
    // The accepted sides run from 8 to 512 pixels; for instance 64 is 4 * 4 * 4 and gives level 4.
    for (std::uint32_t level = 2; level <= 8; ++level) {
        if (level * level * level == side) return level;
    }
    return std::nullopt;
}

std::optional<Error> check_size(std::uint32_t width, std::uint32_t height) {
    if (width != height) {
        return hald_error(fmt::format("the picture is {} by {} pixels, not square", width, height));
    }
    if (!level_of(width)) {
        return hald_error(
            fmt::format("the side of {} pixels is not the cube of a level from 2 to 8", width));
    }
    return std::nullopt;
}

}  // namespace

Result<Lut3D> read_hald_clut(std::span<const std::byte> bytes) {
    // The size is checked from the header before any pixel is decoded, so a
    // picture that cannot be a Hald CLUT costs no decoding.
    const detail::OpenedSource opened = detail::open_picture_source(bytes);
    // A picture that did not open, or whose layout is not RGB, skips the early check and is left
    // to the decoder below to convert or refuse.
    if (opened.source && opened.source->layout().model == detail::ColorModel::rgb) {
        const detail::PixelLayout& layout = opened.source->layout();
        if (std::optional<Error> error = check_size(layout.width, layout.height)) {
            return std::move(*error);
        }
    }
    Result<RgbSamples> samples = read_rgb_samples(bytes);
    if (!samples) return std::move(samples).error();
    // Needed even after the early check, which may have been skipped; the level is read below
    // without a test and relies on it.
    if (std::optional<Error> error = check_size(samples->width, samples->height)) {
        return std::move(*error);
    }
    const std::uint32_t level = *level_of(samples->width);
    Lut3D table;
    table.dimension = 3;
    // The pixel count matches the table: at level 8, 512 * 512 = 262144 = 64 * 64 * 64, so the
    // size is 64.
    table.size = level * level;
    table.values = std::move(samples->values);
    return table;
}

}  // namespace palomir::io
