/*
 * Holds what the codecs have in common: sizes derived from a PixelLayout, the choice of a codec by
 * container, and the errors of picture decoding. A caller gets its source from open_picture_source
 * and then sizes its buffers with row_bytes(), which multiplies the width by the layout's channel
 * count and sample size.
 */
#include "picture/picture_source.hpp"

#include <algorithm>
#include <cstdint>

#include "palomir/foundation/check.hpp"
#include "palomir/io/container.hpp"

namespace palomir::io::detail {

std::size_t sample_kind_size(SampleKind kind) {
    switch (kind) {
        case SampleKind::u8:
            return 1;
        case SampleKind::u16:
            return 2;
        case SampleKind::f16:
            return 2;
        case SampleKind::f32:
            return 4;
    }
    PALOMIR_CHECK(false, "every SampleKind has a size");
    return 0;
}

std::uint32_t PixelLayout::color_channels() const {
    switch (model) {
        case ColorModel::grey:
            return 1;
        case ColorModel::rgb:
            return 3;
        case ColorModel::cmyk:
            return 4;
    }
    PALOMIR_CHECK(false, "every ColorModel has a channel count");
    return 0;
}

std::size_t PixelLayout::row_bytes() const {
    // Widening the width first keeps the product out of 32-bit arithmetic. A row of 3000 RGB
    // pixels in u16 takes 3000 * 3 * 2 = 18000 bytes.
    return std::size_t{width} * channels() * sample_kind_size(kind);
}

// A source that does not override this keeps its full size, and false tells the caller that the
// layout is unchanged.
bool PictureSource::reduce_to(std::uint32_t /*long_edge*/) { return false; }

OpenedSource open_picture_source(std::span<const std::byte> bytes) {
    if (bytes.empty()) return {nullptr, OpenFailure::empty};
    std::unique_ptr<PictureSource> source;
    switch (detect_container(bytes).kind) {
        case ContainerKind::jpeg:
            source = open_jpeg_source(bytes);
            break;
        case ContainerKind::png:
            source = open_png_source(bytes);
            break;
        case ContainerKind::tiff:
        case ContainerKind::big_tiff:
            source = open_tiff_source(bytes);
            break;
        case ContainerKind::iso_bmff:
            source = open_heif_source(bytes);
            break;
        default:
            break;
    }
    if (!source) return {nullptr, OpenFailure::unrecognized};
    // On success the failure field carries no meaning; callers must test the source pointer first.
    return {std::move(source), OpenFailure::unrecognized};
}

Error picture_error(ErrorCode code, std::string reason) {
    return Error(code, "the picture cannot be decoded")
        .with_detail("decoder", std::string("image_io"))
        .with_detail("reason", std::move(reason));
}

Error pixels_memory_error(std::uint64_t bytes) {
    // The detail is a signed number, so a count above INT64_MAX is clamped instead of turning
    // negative.
    return Error(ErrorCode::out_of_memory, "the picture's pixels do not fit in memory")
        .with_detail("bytes", static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

}  // namespace palomir::io::detail
