/*
 * Turns a watermark's content, either a text or a picture file, into a picture source on the
 * device. Both paths produce an image and a hash key and hand them to make_picture_source; a text
 * is first measured and placed to learn its size, then drawn. Failures to measure, draw, read or
 * decode carry a "watermark" detail with the word "text" or the file's path.
 */
#include "palomir/engine/watermark_overlay.hpp"

#include <algorithm>
#include <utility>

#include "palomir/foundation/hash.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_decoder.hpp"

namespace palomir::engine {
namespace {

using Overlay = Result<std::shared_ptr<const operators::PictureSource>>;

Overlay text_overlay(gpu::Device& device, const std::string& text, const Watermark& watermark,
                     pipeline::ImageSize picture) {
    // The height is needed before anything is drawn, because the text's width follows from it and
    // the placement needs both.
    const std::uint32_t height = std::min(operators::watermark_height(watermark.placement, picture),
                                          k_max_watermark_text_height);
    Result<std::uint32_t> width = io::text_width(text, watermark.style, height);
    if (!width.ok()) {
        return Error(width.error()).with_detail("watermark", std::string("text"));
    }
    Result<operators::WatermarkData> placed =
        operators::watermark_data(watermark.placement, picture, {width.value(), height});
    if (!placed.ok()) {
        return placed.error();
    }
    // The text is drawn at the height of the placed rectangle, which need not be the height it was
    // measured at.
    const std::uint32_t drawn_height = text_watermark_drawn_height(placed.value().rectangle.height);
    Result<io::Image> drawn = io::draw_text(text, watermark.style, drawn_height);
    if (!drawn.ok()) {
        return Error(drawn.error()).with_detail("watermark", std::string("text"));
    }
    // The drawn height is part of the key, so the same text drawn for another picture size gets a
    // different one.
    Hasher hasher;
    hasher.add_string("watermark text").add_string(text).add_string(watermark.style.font);
    for (const double channel : watermark.style.srgb) {
        hasher.add_double(channel);
    }
    hasher.add_uint32(drawn_height);
    return operators::make_picture_source(device, std::move(drawn).value(), hasher.finish());
}

Overlay picture_overlay(gpu::Device& device, const std::filesystem::path& path) {
    Result<io::FileData> file = io::read_file(path);
    if (!file.ok()) {
        return Error(file.error()).with_detail("watermark", path.string());
    }
    const std::span<const std::byte> bytes(file.value().contents.data(),
                                           file.value().contents.size());
    // The key comes from the file's bytes, not its path: a file edited in place gets a new key,
    // and a copy elsewhere shares the old one.
    const Hash128 key = hash_bytes(bytes);
    Result<io::Image> decoded = io::decode_with_image_io(bytes, io::SampleType::float32);
    if (!decoded.ok()) {
        return Error(decoded.error()).with_detail("watermark", path.string());
    }
    return operators::make_picture_source(device, std::move(decoded).value(), key);
}

}  // namespace

std::uint32_t text_watermark_drawn_height(std::uint32_t rectangle_height) {
    return std::min(rectangle_height, k_max_watermark_text_height);
}

Overlay watermark_overlay(gpu::Device& device, const Watermark& watermark,
                          pipeline::ImageSize picture) {
    if (const auto* text = std::get_if<std::string>(&watermark.content)) {
        return text_overlay(device, *text, watermark, picture);
    }
    return picture_overlay(device, std::get<std::filesystem::path>(watermark.content));
}

}  // namespace palomir::engine
