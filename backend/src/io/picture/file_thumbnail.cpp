#include "palomir/io/file_thumbnail.hpp"

#include "palomir/io/libraw_decoder.hpp"

namespace palomir::io {

Result<std::optional<Thumbnail>> file_thumbnail(std::span<const std::byte> bytes, FileKind decoder,
                                                std::uint32_t long_edge,
                                                std::uint32_t orientation) {
    if (long_edge == 0) {
        return invalid_argument("long_edge", "a thumbnail is at least one pixel across",
                                "an argument is not valid");
    }
    if (decoder == FileKind::none) {
        return invalid_argument("decoder", "the engine reads no such file",
                                "an argument is not valid");
    }
    if (decoder == FileKind::picture) {
        Result<Thumbnail> thumbnail = thumbnail_of_picture_file(bytes, long_edge, orientation);
        if (!thumbnail) return std::move(thumbnail).error();
        return std::optional<Thumbnail>(std::move(*thumbnail));
    }
    const Result<RawPreviews> previews = read_raw_previews(bytes);
    if (!previews) return previews.error();
    const std::vector<RawPreviewInfo>& list = previews->previews;
    if (list.empty()) return std::optional<Thumbnail>();
    // The smallest preview that reaches the long edge, else the largest.
    std::size_t chosen = 0;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (std::max(list[i].width, list[i].height) >= long_edge) {
            chosen = i;
            break;
        }
    }
    const Result<RawPreview> preview = read_raw_preview(bytes, chosen);
    if (!preview) return preview.error();
    const auto preview_orientation = static_cast<std::uint32_t>(preview->orientation);
    Result<Thumbnail> thumbnail =
        preview->bitmap ? thumbnail_of_samples(preview->bytes, preview->width, preview->height,
                                               long_edge, preview_orientation)
                        : thumbnail_of_picture_file(std::as_bytes(std::span(preview->bytes)),
                                                    long_edge, preview_orientation);
    if (!thumbnail) return std::move(thumbnail).error();
    return std::optional<Thumbnail>(std::move(*thumbnail));
}

FrameHistogram thumbnail_histogram(const Thumbnail& thumbnail) {
    FrameHistogram histogram;
    const std::uint64_t pixels = std::uint64_t{thumbnail.width} * thumbnail.height;
    if (thumbnail.rgba.size() < pixels * 4) return histogram;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = thumbnail.rgba.data() + i * 4;
        if (p[3] == 0) continue;
        const unsigned channels[3] = {p[0], p[1], p[2]};
        ++histogram.red[channels[0]];
        ++histogram.green[channels[1]];
        ++histogram.blue[channels[2]];
        for (std::size_t c = 0; c < 3; ++c) {
            if (channels[c] == 0) ++histogram.low[c];
            if (channels[c] == 255) ++histogram.high[c];
        }
        ++histogram
              .luminance[(229 * channels[0] + 692 * channels[1] + 79 * channels[2] + 500) / 1000];
        ++histogram.pixels;
    }
    return histogram;
}

}  // namespace palomir::io
