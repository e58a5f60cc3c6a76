/*
 * Builds a framed copy of a picture: checks the photo's buffers, asks for a layout, draws the band
 * as floats, then fills a new buffer with frame colour and lays photo and band over it. The same
 * steps run a second time on float samples when the photo has an HDR rendition. One layout serves
 * both passes, so the two results match pixel for pixel. Failures travel back as Result errors,
 * and the input photo is only read.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "frame/frame_band.hpp"
#include "palomir/io/picture_frame.hpp"

namespace palomir::io {

namespace {

Error picture_error(const char* reason) {
    return invalid_argument("picture", reason, "the picture cannot be framed");
}

Error memory_error(std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, "the framed picture does not fit in memory")
        .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
}

// `count` values, each `fill`, or the out-of-memory error for them.
template <typename Values>
Result<Values> allocate(std::uint64_t count, typename Values::value_type fill) {
    // Worked out before the attempt so that both handlers can report the size that was asked for.
    const std::uint64_t bytes = count * sizeof(typename Values::value_type);
    try {
        // Parentheses pick the count-and-fill constructor; braces on a vector would mean a list of
        // elements.
        return Values(count, fill);
    } catch (const std::bad_alloc&) {
        return memory_error(bytes);
    } catch (const std::length_error&) {
        // A vector throws this, not bad_alloc, when the count exceeds its max_size.
        return memory_error(bytes);
    }
}

// The band drawn into three floats a pixel in the values of `encoding`.
Result<std::vector<float>> band_values(const FrameLayout& layout, const PictureFrame& frame,
                                       const FrameCaption& caption,
                                       const detail::PaintEncoding& encoding) {
    Result<std::vector<float>> band =
        allocate<std::vector<float>>(std::uint64_t{layout.width} * layout.band_height * 3, 0.0f);
    if (!band) return band;
    // The canvas points into the band's own storage, so the vector must not be resized while it is
    // drawn on.
    const detail::PixelCanvas canvas{band->data(), layout.width, layout.band_height, 3};
    Status drawn = detail::draw_frame_band(canvas, layout, frame, caption, encoding);
    if (!drawn) return std::move(drawn).error();
    return band;
}

// The framed samples, `size` bytes each, already holding the fill: the
// photo's rows copied to (side, top), the band's values from band_top on,
// each stored by `store` into its bytes.
template <typename Store>
void compose(const FrameLayout& layout, std::uint32_t photo_width, std::uint32_t photo_height,
             const std::uint8_t* photo, std::size_t size, const std::vector<float>& band,
             Store store, std::uint8_t* out) {
    // Row lengths in bytes, three channels a pixel: a layout 6000 wide at 2 bytes a sample gives
    // 36000.
    const std::size_t row = std::size_t{layout.width} * 3 * size;
    const std::size_t photo_row = std::size_t{photo_width} * 3 * size;
    for (std::uint32_t r = 0; r < photo_height; ++r) {
        // Only the photo's own columns are written; the margins beside and above it keep the fill.
        std::memcpy(out + (std::size_t{layout.top} + r) * row + std::size_t{layout.side} * 3 * size,
                    photo + r * photo_row, photo_row);
    }
    // The band spans the full width, so its rows follow one another without gaps and one running
    // index covers them all.
    std::uint8_t* band_out = out + std::size_t{layout.band_top} * row;
    const std::size_t count = std::size_t{layout.width} * 3 * layout.band_height;
    for (std::size_t i = 0; i < count; ++i) store(band[i], band_out + i * size);
}

// Rounded to the nearest integer sample; values are clamped to 0..1 first, so
// adding a half and truncating rounds halves up as lround would.
void store8(float v, std::uint8_t* out) {
    *out = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Stores the low byte first whatever the machine's byte order: 0.5 becomes 32768 (0x8000), written
// as 00 80.
void store16(float v, std::uint8_t* out) {
    const auto sample = static_cast<std::uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
    out[0] = static_cast<std::uint8_t>(sample & 0xFF);
    out[1] = static_cast<std::uint8_t>(sample >> 8);
}

}  // namespace

Result<OutputPicture> frame_picture(const OutputPicture& photo, const PictureFrame& frame,
                                    const FrameCaption& caption, PictureColor color,
                                    const std::optional<FramedSize>& framed) {
    const std::uint64_t pixels = std::uint64_t{photo.width} * photo.height;
    if (pixels == 0) return picture_error("the picture has no pixels");
    if (photo.bits != 8 && photo.bits != 16)
        return picture_error("the picture has 8 or 16 bits a channel");
    // The row copies rely on this length. A 4 x 2 picture at 16 bits needs 8 * 3 * 16 / 8 = 48
    // bytes.
    if (photo.samples.size() != pixels * 3 * photo.bits / 8) {
        return picture_error("the picture's samples do not match its size");
    }
    // Counted in floats, not bytes, so the bit depth plays no part.
    if (photo.hdr && photo.hdr->values.size() != pixels * 3) {
        return picture_error("the HDR rendition's samples do not match the picture's size");
    }
    const FrameLayout layout = frame_layout(photo.width, photo.height, frame, framed);
    const std::uint64_t values = std::uint64_t{layout.width} * layout.height * 3;
    const bool white = frame.tone == FrameTone::white;

    // Drawn before the output samples are allocated, so a drawing error returns without that
    // allocation.
    Result<std::vector<float>> band =
        band_values(layout, frame, caption, detail::paint_encoding_of(color));
    if (!band) return std::move(band).error();
    OutputPicture out;
    out.width = layout.width;
    out.height = layout.height;
    out.bits = photo.bits;
    // Full white is all bits set at either depth.
    Result<BulkBytes> samples = allocate<BulkBytes>(values * (photo.bits / 8), white ? 0xFF : 0x00);
    if (!samples) return std::move(samples).error();
    if (photo.bits == 8) {
        compose(layout, photo.width, photo.height, photo.samples.data(), 1, *band, store8,
                samples->data());
    } else {
        compose(layout, photo.width, photo.height, photo.samples.data(), 2, *band, store16,
                samples->data());
    }
    out.samples = std::move(*samples);
    if (photo.hdr) {
        // The band is drawn afresh rather than converted, because its values depend on the
        // encoding it is painted in.
        Result<std::vector<float>> linear_band =
            band_values(layout, frame, caption, detail::linear_paint_encoding_of(color));
        if (!linear_band) return std::move(linear_band).error();
        Result<std::vector<float>> rendition =
            allocate<std::vector<float>>(values, white ? 1.0f : 0.0f);
        if (!rendition) return std::move(rendition).error();
        // Floats pass through compose as raw bytes of size 4. Unlike the integer stores, this one
        // neither clamps nor rounds, so values above 1 survive in photo and band alike.
        compose(
            layout, photo.width, photo.height,
            reinterpret_cast<const std::uint8_t*>(photo.hdr->values.data()), sizeof(float),
            *linear_band, [](float v, std::uint8_t* to) { std::memcpy(to, &v, sizeof v); },
            reinterpret_cast<std::uint8_t*>(rendition->data()));
        HdrRendition hdr;
        // Headroom and luminance are carried over from the photo as they are; the frame does not
        // alter them.
        hdr.headroom = photo.hdr->headroom;
        hdr.luminance = photo.hdr->luminance;
        hdr.values = std::move(*rendition);
        out.hdr = std::move(hdr);
    }
    return out;
}

}  // namespace palomir::io
