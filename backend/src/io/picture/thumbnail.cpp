// Thumbnails over the codec layer: pictures are decoded (JPEG files at a
// reduced size where that still covers the thumbnail), converted to linear
// Display P3, shrunk by area averaging in linear light, encoded with the sRGB
// curve and turned upright.

#include "palomir/io/thumbnail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "picture/area_resampler.hpp"
#include "picture/color_conversion.hpp"
#include "picture/orientation.hpp"
#include "picture/picture_source.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io {
namespace {

constexpr const char* k_thumbnail_not_valid = "an argument is not valid";

// Every failure that is not a bad argument goes through here, so they all share one message and
// differ in their code and in the "reason" detail.
Error thumbnail_error(ErrorCode code, std::string reason) {
    return Error(code, "the thumbnail cannot be read or written")
        .with_detail("decoder", std::string("image_io"))
        .with_detail("reason", std::move(reason));
}

// Built in one place so that each allocation failure in finish and shrink, and the one passed on
// by from_decoding, reads the same.
Error too_large() {
    return thumbnail_error(ErrorCode::out_of_memory, "the thumbnail does not fit in memory");
}

// Errors of decoding, worded for thumbnails.
Error from_decoding(const Error& error) {
    // Running out of memory keeps its own code, so a caller can tell it from a picture that cannot
    // be decoded.
    if (error.code() == ErrorCode::out_of_memory) return too_large();
    // The key is looked up with contains first because at() throws when it is absent. The
    // comparison is on the exact text, so this literal must change together with the wording used
    // where the error is raised.
    if (error.code() == ErrorCode::decode_failed && error.details().contains("reason") &&
        std::get<std::string>(error.details().at("reason")) ==
            "the working colour space is unavailable") {
        return thumbnail_error(ErrorCode::decode_failed, "Display P3 is unavailable");
    }
    // Whatever else went wrong, under any code, becomes one decode_failed with a fixed reason; the
    // details of the first error are dropped.
    return thumbnail_error(ErrorCode::decode_failed, detail::k_cannot_decode);
}

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Shrunk so that the long edge is at most `long_edge`, never enlarged; each
// side rounded half away from zero and at least 1.
Size scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t long_edge) {
    // For 6000 x 4000 and a long edge of 256, scale is 0.04267 and the sides become 256 and 171
    // (from 170.67). For 10000 x 10 the short side would round from 0.256 to 0, so the lower limit
    // makes it 1.
    const std::uint32_t longest = std::max(width, height);
    // This return also covers a picture with both sides 0, so the division below has a divisor of
    // at least 1.
    if (long_edge >= longest) return {width, height};
    const double scale = static_cast<double>(long_edge) / longest;
    const auto side = [scale](std::uint32_t length) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(scale * length)));
    };
    return {side(width), side(height)};
}

// Feeds converted rows into the resampler.
class ShrinkingSink final : public detail::RowSink {
  public:
    // The converter and the resampler are held by reference and must outlive the sink. The row
    // buffer has four floats per pixel and is reused for each row, so its size does not depend on
    // the height of the picture.
    ShrinkingSink(detail::LinearConverter& converter, detail::AreaResampler& resampler,
                  std::uint32_t width)
        : converter_(converter), resampler_(resampler), row_(std::size_t{width} * 4) {}

    // A decoder may hand over one row or a whole band per call. Rows lie `stride` bytes apart in
    // `data`, and first + i is the row's number in the whole picture, which the resampler needs to
    // know which output rows it falls into.
    Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                std::size_t stride) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            converter_.convert(data + i * stride, row_.data());
            resampler_.add_row(first + i, row_.data());
        }
        // The sink itself reports no failure, so an error status seen in shrink comes from the
        // decoder.
        return Status();
    }

  private:
    detail::LinearConverter& converter_;
    detail::AreaResampler& resampler_;
    std::vector<float> row_;
};

// The curve is a straight line near zero and a power above it: 0.5 becomes 1.055 * 0.7492 - 0.055,
// about 0.735. Because it is not linear it must be given straight colours, not premultiplied ones.
float srgb_encoded(float linear) {
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Linear premultiplied floats into upright 8-bit premultiplied Display P3.
Result<Thumbnail> finish(const std::vector<float>& linear, Size size, std::uint32_t orientation) {
    // `size` is the size before turning; the pixel count is the same afterwards, so both buffers
    // can use it.
    const std::size_t pixels = std::size_t{size.width} * size.height;
    std::vector<std::uint8_t> stored;
    Thumbnail thumbnail;
    // Two buffers are needed because orient reads the stored picture while it writes the turned
    // one.
    try {
        stored.resize(pixels * 4);
        thumbnail.rgba.resize(pixels * 4);
    } catch (const std::bad_alloc&) {
        return too_large();
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* in = linear.data() + i * 4;
        const float alpha = std::clamp(in[3], 0.0f, 1.0f);
        std::uint8_t* out = stored.data() + i * 4;
        for (int c = 0; c < 3; ++c) {
            // Alpha is divided out before the curve and multiplied back after it. With alpha 0.5
            // and a linear value of 0.25, the straight colour is 0.5, encodes to 0.735 and is
            // stored as 0.368 * 255, so 94. Fully transparent pixels become black, which avoids
            // dividing by zero, and the clamp to 1 keeps a colour byte from exceeding its alpha
            // byte.
            const float straight = alpha > 0.0f ? std::clamp(in[c] / alpha, 0.0f, 1.0f) : 0.0f;
            out[c] = to_byte(srgb_encoded(straight) * alpha);
        }
        out[3] = to_byte(alpha);
    }
    // Turning comes last, so everything before it works in stored order; an orientation that lies
    // on its side swaps width and height here.
    const detail::OrientedSize upright =
        detail::oriented_size(orientation, size.width, size.height);
    detail::orient(orientation, stored.data(), size.width, size.height, 4, thumbnail.rgba.data());
    thumbnail.width = upright.width;
    thumbnail.height = upright.height;
    return thumbnail;
}

// Both entry points end here. With a source, rows come from its decoder; with a null source,
// `samples` must hold the whole picture in the layout given. The layout has to describe the rows
// as they will be delivered, so any reduction is chosen before this call.
Result<Thumbnail> shrink(detail::PictureSource* source, const detail::PixelLayout& layout,
                         const detail::ColorDescription& color, Size size,
                         std::span<const std::byte> samples, std::uint32_t orientation) {
    Result<std::unique_ptr<detail::LinearConverter>> converter =
        detail::make_linear_converter(layout, color, color::k_display_p3_primaries);
    if (!converter) return from_decoding(converter.error());
    // The layout may be that of a picture decoded at a reduced size. Limiting each side to it
    // keeps the resampler from being asked to enlarge.
    size.width = std::min(size.width, layout.width);
    size.height = std::min(size.height, layout.height);
    std::optional<detail::AreaResampler> resampler;
    try {
        resampler.emplace(layout.width, layout.height, size.width, size.height);
    } catch (const std::bad_alloc&) {
        return too_large();
    }
    ShrinkingSink sink(**converter, *resampler, layout.width);
    // Samples already in memory go to the sink in one call that covers all rows; a source calls
    // the sink itself, as often as it likes.
    const Status decoded = source != nullptr
                               ? source->decode(sink)
                               : sink.rows(0, layout.height, samples.data(), layout.row_bytes());
    // The resampler's output is read only after decoding has succeeded, since after a failure some
    // rows would not have been added.
    if (!decoded) return from_decoding(decoded.error());
    return finish(resampler->output(), size, orientation);
}

}  // namespace

// The six numbers a, b, c, d, tx, ty map a point to x' = a*x + c*y + tx and y' = b*x + d*y + ty,
// with y pointing up from the bottom left corner. For orientation 6 and a 4 x 3 picture, (0, 0)
// goes to (0, 4) and (4, 3) to (3, 0), which fits the 3 x 4 result. The offsets bring the turned
// picture back to the origin.
OrientationTransform orientation_transform(std::uint32_t orientation, std::uint32_t width,
                                           std::uint32_t height) {
    const double w = width;
    const double h = height;
    switch (orientation) {
        case 2:
            return {{-1, 0, 0, 1, w, 0}, width, height};
        case 3:
            return {{-1, 0, 0, -1, w, h}, width, height};
        case 4:
            return {{1, 0, 0, -1, 0, h}, width, height};
        case 5:
            return {{0, -1, -1, 0, h, w}, height, width};
        case 6:
            return {{0, -1, 1, 0, 0, w}, height, width};
        case 7:
            return {{0, 1, 1, 0, 0, 0}, height, width};
        case 8:
            return {{0, 1, -1, 0, h, 0}, height, width};
        // Orientation 1 and values outside 1 to 8 leave the picture as it is.
        default:
            return {{1, 0, 0, 1, 0, 0}, width, height};
    }
}

Result<Thumbnail> thumbnail_of_picture_file(std::span<const std::byte> bytes,
                                            std::uint32_t long_edge, std::uint32_t orientation) {
    if (long_edge == 0) {
        return invalid_argument("long_edge", "a thumbnail is at least one pixel across",
                                k_thumbnail_not_valid);
    }
    detail::OpenedSource opened = detail::open_picture_source(bytes);
    // The failure kind is consulted only when there is no source; it separates an empty file from
    // one in an unknown format.
    if (!opened.source) {
        return opened.failure == detail::OpenFailure::empty
                   ? thumbnail_error(ErrorCode::decode_unsupported, "the file is empty")
                   : thumbnail_error(ErrorCode::decode_unsupported,
                                     "the picture decoder does not recognize the file");
    }
    detail::PictureSource& source = *opened.source;
    // The target size is worked out from the full size, before reduce_to can change the layout, so
    // rounding in a reduced decode does not shift it. The layout is then asked for again when
    // shrink is called.
    const Size size = scaled_size(source.layout().width, source.layout().height, long_edge);
    source.reduce_to(std::max(size.width, size.height));
    return shrink(&source, source.layout(), source.color(), size, {}, orientation);
}

// The samples are 8-bit RGB without alpha and without padding between rows.
Result<Thumbnail> thumbnail_of_samples(std::span<const std::uint8_t> samples, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t long_edge,
                                       std::uint32_t orientation) {
    if (long_edge == 0) {
        return invalid_argument("long_edge", "a thumbnail is at least one pixel across",
                                k_thumbnail_not_valid);
    }
    if (width == 0 || height == 0) {
        return invalid_argument("width", "a picture is at least one pixel across",
                                k_thumbnail_not_valid);
    }
    // The product is taken in 64 bits: 40000 x 40000 x 3 is 4.8 billion, which would wrap in 32
    // bits and let a wrong buffer size match.
    const std::uint64_t needed = std::uint64_t{width} * 3 * height;
    if (samples.size() != needed) {
        return invalid_argument(
            "samples",
            fmt::format("the picture holds {} samples, not the {} its size needs", samples.size(),
                        needed),
            k_thumbnail_not_valid);
    }
    detail::PixelLayout layout;
    layout.width = width;
    layout.height = height;
    layout.model = detail::ColorModel::rgb;
    layout.kind = detail::SampleKind::u8;
    return shrink(nullptr, layout, {}, scaled_size(width, height, long_edge),
                  std::as_bytes(samples), orientation);
}

Result<std::vector<std::uint8_t>> encode_thumbnail(const Thumbnail& thumbnail, PictureFormat format,
                                                   float quality) {
    // The test is written as a negated range so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(quality >= 0.0f && quality <= 1.0f)) {
        return invalid_argument("quality", fmt::format("{} is not in [0, 1]", quality),
                                k_thumbnail_not_valid);
    }
    if (thumbnail.width == 0 || thumbnail.height == 0) {
        return invalid_argument("thumbnail", "a thumbnail is at least one pixel across",
                                k_thumbnail_not_valid);
    }
    const std::uint64_t needed = std::uint64_t{thumbnail.width} * thumbnail.height * 4;
    if (thumbnail.rgba.size() != needed) {
        return invalid_argument(
            "thumbnail",
            fmt::format("the thumbnail holds {} samples, not the {} its size needs",
                        thumbnail.rgba.size(), needed),
            k_thumbnail_not_valid);
    }
    const std::vector<std::uint8_t> icc = detail::icc_profile_of(PictureColor::display_p3);
    // Without the profile a reader could not know that the numbers are Display P3, so no file is
    // written at all.
    if (icc.empty()) return thumbnail_error(ErrorCode::internal, "Display P3 is unavailable");

    // Opaque thumbnails, and every JPEG file, are written as RGB (premultiplied
    // colours are those composited on black); others keep straight alpha.
    const std::size_t pixels = std::size_t{thumbnail.width} * thumbnail.height;
    bool opaque = true;
    // The scan stops at the first pixel that is not fully opaque.
    for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = thumbnail.rgba[i * 4 + 3] == 255;
    const bool keep_alpha = !opaque && format != PictureFormat::jpeg;
    std::vector<std::uint8_t> samples;
    try {
        samples.resize(pixels * (keep_alpha ? 4 : 3));
    } catch (const std::bad_alloc&) {
        return thumbnail_error(ErrorCode::out_of_memory, "the thumbnail's bytes cannot be held");
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = thumbnail.rgba.data() + i * 4;
        if (!keep_alpha) {
            // The premultiplied colours are copied unchanged and the alpha byte is left out.
            std::copy(in, in + 3, samples.begin() + static_cast<std::ptrdiff_t>(i * 3));
            continue;
        }
        std::uint8_t* out = samples.data() + i * 4;
        const unsigned alpha = in[3];
        for (int c = 0; c < 3; ++c) {
            // Adding half of alpha makes the integer division round to nearest: 94 with alpha 128
            // gives (23970 + 64) / 128, so 187. A colour above its alpha, such as 200 with alpha
            // 100, would give 510 and is held at 255. Alpha 0 has no colour to recover and is
            // written as black.
            out[c] =
                alpha == 0
                    ? 0
                    : static_cast<std::uint8_t>(std::min(255u, (in[c] * 255u + alpha / 2) / alpha));
        }
        out[3] = in[3];
    }
    detail::RasterToWrite raster;
    raster.width = thumbnail.width;
    raster.height = thumbnail.height;
    raster.channels = keep_alpha ? 4 : 3;
    raster.bits = 8;
    // The raster only points at the samples, so the vector must stay alive and unchanged until the
    // writer returns.
    raster.samples = samples.data();
    raster.quality = quality;
    raster.icc = icc;
    Result<std::vector<std::uint8_t>> bytes = detail::write_picture_bytes(format, raster);
    if (!bytes) {
        const std::string name(picture_format_name(format));
        return thumbnail_error(
            ErrorCode::internal,
            bytes.error().details().contains("unavailable")
                ? fmt::format("no {} encoder is available on this system", name)
                : fmt::format("the picture encoder cannot finish writing {}", name));
    }
    return bytes;
}

}  // namespace palomir::io
