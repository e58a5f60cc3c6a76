#pragma once

// The overlay an export stamps as its watermark: a line of text drawn at the
// height the placement gives it on the picture, or a picture file at its own
// size, uploaded with a key of its content so that equal overlays are shared.
//
// Runs on the caller's thread; the overlay is immutable and shared.

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/io/text_drawing.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/watermark.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

struct Watermark {
    // The text to draw (UTF-8), or the path of a picture file.
    std::variant<std::string, std::filesystem::path> content;
    io::TextStyle style;
    operators::WatermarkPlacement placement;
};

// The text is measured and drawn at most 32768 pixels high.
inline constexpr std::uint32_t k_max_watermark_text_height = 32768;

// The height a text is drawn at for a watermark rectangle of `rectangle_height`
// rows: that height up to the largest the text is drawn at; the render scales
// a smaller drawing up to its rectangle.
std::uint32_t text_watermark_drawn_height(std::uint32_t rectangle_height);

// The overlay for a picture of `picture` pixels. Errors: those of measuring
// and drawing the text (with the detail "watermark" "text"), of reading and
// decoding the picture file (with the detail "watermark" holding its path),
// of the placement and of the upload, unchanged.
Result<std::shared_ptr<const operators::PictureSource>> watermark_overlay(
    gpu::Device& device, const Watermark& watermark, pipeline::ImageSize picture);

}  // namespace palomir::engine
