// The choice between LibRaw and the fallback. This system has no RAW engine
// behind LibRaw: the fallback develops a file that stores its picture as
// plain RGB (a film scanner's NEF) from that picture, and any other file from
// its largest embedded preview, decoded into the linear Rec. 2020 working
// space. (DNG files get their colour data from the module's own DNG reader
// already, in the LibRaw path.) A preview is the camera's own rendering, not
// the sensor data; it stands in for a file LibRaw cannot develop.

#include "palomir/io/raw_decoder.hpp"

#include <bit>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/io/libraw_decoder.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "picture/color_conversion.hpp"
#include "picture/picture_properties.hpp"
#include "picture/picture_source.hpp"
#include "raw/tiff_directories.hpp"

namespace palomir::io {
namespace {

constexpr std::uint32_t k_largest_side = 1000000;

Error fallback_error(ErrorCode code, std::string reason) {
    return Error(code, "the fallback RAW reader cannot develop the file")
        .with_detail("decoder", std::string("core_image"))
        .with_detail("reason", std::move(reason));
}

bool has_colour_data(const RawMetadata& metadata) {
    return metadata.xyz_to_camera.size() == 3 || metadata.dng_profile.has_value();
}

struct FallbackProbe {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

bool whole_size(std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0 && width <= k_largest_side && height <= k_largest_side;
}

// The file's own RGB picture, when it has one of a whole size.
std::optional<detail::TiffRgbPicture> rgb_picture_of(std::span<const std::byte> bytes) {
    std::optional<detail::TiffRgbPicture> picture = detail::tiff_rgb_picture(bytes);
    if (picture && !whole_size(picture->width, picture->height)) return std::nullopt;
    return picture;
}

// The size the fallback develops the file at: that of its RGB picture, else
// that of its largest preview.
std::optional<FallbackProbe> probe_fallback(std::span<const std::byte> bytes) {
    if (const std::optional<detail::TiffRgbPicture> picture = rgb_picture_of(bytes)) {
        return FallbackProbe{picture->width, picture->height};
    }
    const Result<RawPreviews> previews = read_raw_previews(bytes);
    if (!previews || previews->previews.empty()) return std::nullopt;
    const RawPreviewInfo& largest = previews->previews.front();
    if (!whole_size(largest.width, largest.height)) return std::nullopt;
    return FallbackProbe{largest.width, largest.height};
}

// The RGB picture's samples, through its embedded profile (sRGB without one),
// into the working space's four float channels.
Status convert_rgb_picture(const detail::TiffRgbPicture& picture, PageAlignedBuffer& samples) {
    detail::PixelLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.model = detail::ColorModel::rgb;
    layout.kind = picture.bits == 16 ? detail::SampleKind::u16 : detail::SampleKind::u8;
    detail::ColorDescription colour;
    // Without an embedded profile both ends are null, which memcpy may not be given.
    const auto* icc = reinterpret_cast<const std::uint8_t*>(picture.icc.data());
    colour.icc.assign(icc, icc + picture.icc.size());
    Result<std::unique_ptr<detail::LinearConverter>> converter =
        detail::make_linear_converter(layout, colour, color::k_rec2020_primaries);
    if (!converter) {
        return fallback_error(ErrorCode::decode_failed, "the working colour space is unavailable");
    }
    const std::size_t row_bytes = layout.row_bytes();
    const bool swapped =
        picture.bits == 16 && picture.little_endian != (std::endian::native == std::endian::little);
    std::vector<std::byte> row(swapped ? row_bytes : 0);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::byte* stored = picture.samples.data() + std::size_t{y} * row_bytes;
        if (swapped) {
            for (std::size_t i = 0; i < row_bytes; i += 2) {
                row[i] = stored[i + 1];
                row[i + 1] = stored[i];
            }
            stored = row.data();
        }
        (*converter)
            ->convert(stored, reinterpret_cast<float*>(samples.data() +
                                                       std::size_t{y} * picture.width * 16));
    }
    return Status();
}

// 8-bit sRGB samples into the working space's four float channels.
Status convert_bitmap(const RawPreview& preview, PageAlignedBuffer& samples) {
    detail::PixelLayout layout;
    layout.width = preview.width;
    layout.height = preview.height;
    layout.model = detail::ColorModel::rgb;
    layout.kind = detail::SampleKind::u8;
    Result<std::unique_ptr<detail::LinearConverter>> converter =
        detail::make_linear_converter(layout, {}, color::k_rec2020_primaries);
    if (!converter)
        return fallback_error(ErrorCode::decode_failed, "the working colour space is unavailable");
    const std::size_t row_bytes = std::size_t{preview.width} * 16;
    for (std::uint32_t y = 0; y < preview.height; ++y) {
        (*converter)
            ->convert(reinterpret_cast<const std::byte*>(preview.bytes.data()) +
                          std::size_t{y} * preview.width * 3,
                      reinterpret_cast<float*>(samples.data() + y * row_bytes));
    }
    return Status();
}

RawImage finished_fallback(RawImage image, std::span<const std::byte> bytes,
                           const RawMetadata& metadata);

Result<RawImage> develop_fallback(std::span<const std::byte> bytes, const RawMetadata& metadata) {
    // The preview may lie before the point where a damaged file ends; the
    // file is refused all the same rather than shown as if it were whole.
    if (!detail::tiff_data_within(bytes)) {
        return fallback_error(ErrorCode::decode_failed, "the file ends before the data it records");
    }
    RawImage image;
    if (const std::optional<detail::TiffRgbPicture> picture = rgb_picture_of(bytes)) {
        Result<PageAlignedBuffer> samples =
            PageAlignedBuffer::allocate(std::size_t{picture->width} * picture->height * 16);
        if (!samples) return std::move(samples).error();
        image.samples = std::move(*samples);
        if (Status status = convert_rgb_picture(*picture, image.samples); !status) {
            return std::move(status).error();
        }
        image.width = picture->width;
        image.height = picture->height;
        return finished_fallback(std::move(image), bytes, metadata);
    }
    const Result<RawPreview> preview = read_raw_preview(bytes, 0);
    if (!preview)
        return fallback_error(ErrorCode::decode_unsupported, "the engine does not read the file");
    if (preview->bitmap) {
        if (preview->width == 0 || preview->height == 0 || preview->width > k_largest_side ||
            preview->height > k_largest_side) {
            return fallback_error(ErrorCode::decode_failed,
                                  "the developed image has no whole size");
        }
        Result<PageAlignedBuffer> samples =
            PageAlignedBuffer::allocate(std::size_t{preview->width} * preview->height * 16);
        if (!samples) return std::move(samples).error();
        image.samples = std::move(*samples);
        if (Status status = convert_bitmap(*preview, image.samples); !status) {
            return std::move(status).error();
        }
        image.width = preview->width;
        image.height = preview->height;
    } else {
        Result<Image> decoded =
            decode_with_image_io(std::as_bytes(std::span(preview->bytes)), SampleType::float32);
        if (!decoded) {
            if (decoded.error().code() == ErrorCode::out_of_memory)
                return std::move(decoded).error();
            return fallback_error(ErrorCode::decode_failed,
                                  "the engine develops no image of the file");
        }
        image.width = decoded->properties.width;
        image.height = decoded->properties.height;
        image.samples = std::move(decoded->samples);
    }
    return finished_fallback(std::move(image), bytes, metadata);
}

// The developed picture's facts, from the file's metadata.
RawImage finished_fallback(RawImage image, std::span<const std::byte> bytes,
                           const RawMetadata& metadata) {
    image.decoder = RawDecoder::core_image;
    image.recorded = detail::tiff_recorded_text(bytes).value_or(
        detail::recorded_text_of(detail::picture_facts_of(bytes)));
    image.camera = metadata.camera;
    image.orientation = metadata.orientation;
    image.as_shot_multipliers = metadata.as_shot_multipliers;
    image.xyz_to_camera = metadata.xyz_to_camera;
    image.dng_profile = metadata.dng_profile;
    image.neutral_chromaticity = metadata.neutral_chromaticity;
    image.iso = metadata.iso;
    image.capture = metadata.capture;
    image.components = 4;
    image.sample_type = SampleType::float32;
    image.black_levels = BlackLevels(1, 1, 4, {0.0f, 0.0f, 0.0f, 0.0f});
    image.white_level = 1.0f;
    image.baseline_exposure = 0.0;
    return image;
}

// LibRaw 0.20 cannot say beforehand that it lists a compression it cannot
// decode; its refusal at unpacking stands for that.
bool refused_compression(const Error& error) {
    return error.code() == ErrorCode::decode_unsupported && error.details().contains("stage") &&
           std::get<std::string>(error.details().at("stage")) != "convert";
}

}  // namespace

Result<RawMetadata> read_raw_metadata(std::span<const std::byte> bytes,
                                      std::string_view /*extension*/) {
    Result<RawMetadata> metadata = read_libraw_metadata(bytes);
    if (!metadata) return metadata;
    if (metadata->decodable && has_colour_data(*metadata)) return metadata;
    if (const std::optional<FallbackProbe> probe = probe_fallback(bytes)) {
        metadata->decoder = RawDecoder::core_image;
        metadata->decodable = true;
        metadata->developed = true;
        metadata->width = probe->width;
        metadata->height = probe->height;
        // The preview is the camera's rendering, balanced already: its white
        // is the working space's.
        metadata->neutral_chromaticity = color::k_d65_white;
    } else {
        metadata->decodable = false;
    }
    return metadata;
}

Result<RawImage> decode_raw(std::span<const std::byte> bytes, std::string_view extension,
                            const std::function<void()>& bytes_done) {
    Result<RawMetadata> metadata = read_raw_metadata(bytes, extension);
    if (!metadata) return std::move(metadata).error();
    if (!metadata->decodable) return undecodable_reason(*metadata);
    if (metadata->decoder == RawDecoder::core_image) return develop_fallback(bytes, *metadata);
    bool released = false;
    Result<RawImage> image = decode_with_libraw(bytes, [&] {
        released = true;
        if (bytes_done) bytes_done();
    });
    // LibRaw lets the bytes go only past the stages whose refusal the
    // fallback stands in for.
    if (!image && !released && refused_compression(image.error()) && probe_fallback(bytes)) {
        return develop_fallback(bytes, *metadata);
    }
    return image;
}

Error undecodable_reason(const RawMetadata& metadata) {
    return Error(ErrorCode::decode_unsupported, "the fallback RAW reader does not read the file")
        .with_detail("decoder", std::string("core_image"))
        .with_detail("needs", std::string("system_raw_support"))
        .with_detail("reason",
                     std::string(has_colour_data(metadata)
                                     ? "LibRaw lists the file's compression as unsupported"
                                     : "LibRaw has no colour data for the camera"));
}

}  // namespace palomir::io
