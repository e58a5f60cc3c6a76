/*
 * Turns the rows a PictureSource decodes into floats and hands them to a callback one at a time.
 * rows() reads each sample through value_at, spreads grey to three channels and scales straight
 * colours by their alpha, using row buffers that the constructor sized from the layout. The layout
 * must therefore be the one the source has when decoding starts, after any reduction.
 */
#include "picture/stored_values.hpp"

#include <cstring>

#include "palomir/foundation/check.hpp"
#include "picture/half_float.hpp"

namespace palomir::io::detail {
namespace {

float value_at(const std::byte* row, std::size_t index, SampleKind kind) {
    switch (kind) {
        case SampleKind::u8:
            return static_cast<float>(std::to_integer<std::uint8_t>(row[index])) / 255.0f;
        case SampleKind::u16: {
            std::uint16_t value = 0;
            // Copied bytewise because a row pointer carries no promise of alignment. For integers
            // the top code maps to exactly 1, while the float kinds below pass through unclamped.
            std::memcpy(&value, row + index * 2, 2);
            return static_cast<float>(value) / 65535.0f;
        }
        case SampleKind::f16: {
            std::uint16_t value = 0;
            std::memcpy(&value, row + index * 2, 2);
            return float_from_half(value);
        }
        case SampleKind::f32: {
            float value = 0.0f;
            std::memcpy(&value, row + index * 4, 4);
            return value;
        }
    }
    return 0.0f;
}

}  // namespace

StoredValueSink::StoredValueSink(const PixelLayout& layout, RowHandler row)
    : layout_(layout), row_(std::move(row)) {
    // A CMYK layout has four colours, of which the loop in rows() would read only three.
    PALOMIR_CHECK(layout.model == ColorModel::grey || layout.model == ColorModel::rgb,
                  "stored values are read from grey or RGB pictures");
    rgb_.resize(std::size_t{layout.width} * 3);
    if (layout.alpha) alpha_.resize(layout.width);
}

Status StoredValueSink::rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                             std::size_t stride) {
    const std::uint32_t channels = layout_.channels();
    const std::uint32_t colors = layout_.color_channels();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::byte* row = data + i * stride;
        for (std::uint32_t x = 0; x < layout_.width; ++x) {
            const std::size_t base = std::size_t{x} * channels;
            float alpha = 1.0f;
            if (layout_.alpha) {
                // Alpha sits directly after the colours: at index 1 of a grey pixel, 3 of an RGB
                // one.
                alpha = value_at(row, base + colors, layout_.kind);
                alpha_[x] = alpha;
            }
            // Straight colours are composited on black; premultiplied ones are.
            const float scale = layout_.alpha && !layout_.alpha_premultiplied ? alpha : 1.0f;
            float* out = rgb_.data() + std::size_t{x} * 3;
            for (std::uint32_t c = 0; c < 3; ++c) {
                // Grey reads index 0 for all three outputs. A straight 8-bit grey pixel of 128
                // with alpha 64 gives 0.502 * 0.251, about 0.126, in each channel.
                out[c] = value_at(row, base + (colors == 1 ? 0 : c), layout_.kind) * scale;
            }
        }
        // The same buffers are refilled for the next row, so a handler must copy what it wants to
        // keep.
        row_(first + i, rgb_.data(), layout_.alpha ? alpha_.data() : nullptr);
    }
    return Status();
}

}  // namespace palomir::io::detail
