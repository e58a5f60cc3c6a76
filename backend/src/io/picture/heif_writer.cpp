// HEIF files (HEVC-coded, the HEIC brand) through libheif and its x265
// encoder. A gain map is a second, greyscale picture of the file made an
// auxiliary picture of the primary one (of the gain map type), with its
// `hdrgm` description and the HDRToneMap packet as its XMP metadata, which
// state the headroom the map reaches on the picture as both are decoded.

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "picture/gain_map.hpp"
#include "picture/gain_map_metadata.hpp"
#include "picture/gain_map_reach.hpp"
#include "picture/heif_auxiliary.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

heif_error append_heif_bytes(heif_context*, const void* data, size_t size, void* user) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
    try {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    } catch (const std::bad_alloc&) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
                "the file does not fit in memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

Error library_error(const heif_error& error) {
    return Error(ErrorCode::internal, error.message != nullptr ? error.message : "libheif failed");
}

struct Resources {
    heif_context* context = nullptr;
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = nullptr;
    heif_image* map = nullptr;
    heif_image_handle* map_handle = nullptr;
    ~Resources() {
        if (map_handle != nullptr) heif_image_handle_release(map_handle);
        if (map != nullptr) heif_image_release(map);
        if (options != nullptr) heif_encoding_options_free(options);
        if (handle != nullptr) heif_image_handle_release(handle);
        if (image != nullptr) heif_image_release(image);
        if (encoder != nullptr) heif_encoder_release(encoder);
        if (context != nullptr) heif_context_free(context);
    }
};

// The gain map encoded as a picture of its own in the file, with its XMP;
// the number of its item.
Result<heif_item_id> add_gain_map(Resources& r, const GainMap& map) {
    heif_error error =
        heif_image_create(static_cast<int>(map.width), static_cast<int>(map.height),
                          heif_colorspace_monochrome, heif_chroma_monochrome, &r.map);
    if (error.code != heif_error_Ok) return library_error(error);
    error = heif_image_add_plane(r.map, heif_channel_Y, static_cast<int>(map.width),
                                 static_cast<int>(map.height), 8);
    if (error.code != heif_error_Ok) return library_error(error);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(r.map, heif_channel_Y, &stride);
    if (plane == nullptr) return Error(ErrorCode::internal, "libheif gives no plane to fill");
    for (std::uint32_t y = 0; y < map.height; ++y) {
        std::memcpy(plane + std::size_t{y} * static_cast<std::size_t>(stride),
                    map.bytes.data() + std::size_t{y} * map.width, map.width);
    }
    error = heif_context_encode_image(r.context, r.map, r.encoder, r.options, &r.map_handle);
    if (error.code != heif_error_Ok) return library_error(error);
    heif_item_id primary = 0;
    error = heif_context_get_primary_image_ID(r.context, &primary);
    if (error.code != heif_error_Ok) return library_error(error);
    heif_item_id ids[2] = {0, 0};
    if (heif_context_get_number_of_top_level_images(r.context) != 2 ||
        heif_context_get_list_of_top_level_image_IDs(r.context, ids, 2) != 2) {
        return Error(ErrorCode::internal, "libheif lists other pictures than the two written");
    }
    return ids[0] == primary ? ids[1] : ids[0];
}

Result<std::vector<std::uint8_t>> written(heif_context* context) {
    std::vector<std::uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = append_heif_bytes;
    const heif_error error = heif_context_write(context, &writer, &bytes);
    if (error.code != heif_error_Ok) return library_error(error);
    return bytes;
}

// One byte a pixel of picture `item` of the file written so far, decoded
// from its bytes as a reader decodes it (a file being written cannot decode
// its own pictures): the brightest channel of an RGB picture, the first
// channel (luma, as readers take it) of the map, as libheif gives it.
Result<std::vector<std::uint8_t>> decoded_item(heif_context* context, heif_item_id item, bool map,
                                               std::uint32_t width, std::uint32_t height) {
    Result<std::vector<std::uint8_t>> bytes = written(context);
    if (!bytes) return std::move(bytes).error();
    struct Read {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Read() {
            if (image != nullptr) heif_image_release(image);
            if (handle != nullptr) heif_image_handle_release(handle);
            heif_context_free(context);
        }
    } read;
    const Error unreadable(ErrorCode::decode_failed, "a picture of the file cannot be read back");
    if (read.context == nullptr ||
        heif_context_read_from_memory_without_copy(read.context, bytes->data(), bytes->size(),
                                                   nullptr)
                .code != heif_error_Ok ||
        heif_context_get_image_handle(read.context, item, &read.handle).code != heif_error_Ok ||
        heif_decode_image(read.handle, &read.image,
                          map ? heif_colorspace_undefined : heif_colorspace_RGB,
                          map ? heif_chroma_undefined : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok) {
        return unreadable;
    }
    // Not every map converts to a monochrome picture.
    heif_channel channel = heif_channel_interleaved;
    if (map) {
        channel =
            heif_image_has_channel(read.image, heif_channel_Y) ? heif_channel_Y : heif_channel_R;
    }
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(read.image, channel, &stride);
    if (plane == nullptr || stride <= 0 ||
        heif_image_get_width(read.image, channel) != static_cast<int>(width) ||
        heif_image_get_height(read.image, channel) != static_cast<int>(height)) {
        return unreadable;
    }
    std::vector<std::uint8_t> out(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + std::size_t{y} * static_cast<std::size_t>(stride);
        std::uint8_t* target = out.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            target[x] = map ? row[x] : largest_code(row + 3 * std::size_t{x});
        }
    }
    return out;
}

// The map's XMP, stating the headroom the map reaches on the picture as
// readers decode both, when that is above the rendition's.
Status add_gain_map_xmp(Resources& r, heif_item_id map_item, const GainMap& map,
                        std::span<const std::uint8_t> picture_codes) {
    const Result<std::vector<std::uint8_t>> decoded =
        decoded_item(r.context, map_item, true, map.width, map.height);
    if (!decoded) return decoded.error();
    GainMap stated;
    stated.width = map.width;
    stated.height = map.height;
    stated.smallest = map.smallest;
    stated.largest = map.largest;
    stated.color = map.color;
    stated.headroom = stated_headroom(map, picture_codes, *decoded);
    for (const std::string& xmp : {gain_map_xmp(stated), tone_map_xmp(stated)}) {
        const heif_error error = heif_context_add_XMP_metadata(r.context, r.map_handle, xmp.data(),
                                                               static_cast<int>(xmp.size()));
        if (error.code != heif_error_Ok) return library_error(error);
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> write_heif(const RasterToWrite& raster) {
    PALOMIR_CHECK(raster.bits == 8 && (raster.channels == 3 || raster.channels == 4),
                  "HEIF files are written from 8-bit RGB samples");
    Resources r;
    r.context = heif_context_alloc();
    if (r.context == nullptr) return Error(ErrorCode::internal, "libheif cannot start a file");
    heif_error error =
        heif_context_get_encoder_for_format(r.context, heif_compression_HEVC, &r.encoder);
    if (error.code != heif_error_Ok || r.encoder == nullptr) {
        return Error(ErrorCode::internal, "no HEVC encoder is available to libheif")
            .with_detail("unavailable", true);
    }
    heif_encoder_set_logging_level(r.encoder, 0);
    // libheif asks x265 for its "slow" preset. A photo is one intra-coded
    // picture: the presets from "fast" to "veryfast" differ only in motion
    // search and give the same file, while "ultrafast" searches fewer intra
    // modes and block sizes and takes under half their time, for files a few
    // per cent larger or smaller and as close to the photo (the same PSNR to
    // a tenth of a decibel at the qualities offered). An encoder without the
    // parameter keeps its own pace.
    (void)heif_encoder_set_parameter_string(r.encoder, "preset", "ultrafast");
    heif_encoder_set_lossy_quality(r.encoder,
                                   static_cast<int>(std::lround(raster.quality * 100.0f)));

    const bool alpha = raster.channels == 4;
    error = heif_image_create(
        static_cast<int>(raster.width), static_cast<int>(raster.height), heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &r.image);
    if (error.code != heif_error_Ok) return library_error(error);
    error = heif_image_add_plane(r.image, heif_channel_interleaved, static_cast<int>(raster.width),
                                 static_cast<int>(raster.height), 8);
    if (error.code != heif_error_Ok) return library_error(error);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(r.image, heif_channel_interleaved, &stride);
    if (plane == nullptr) return Error(ErrorCode::internal, "libheif gives no plane to fill");
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        std::memcpy(plane + std::size_t{y} * static_cast<std::size_t>(stride),
                    raster.samples + y * row_bytes, row_bytes);
    }
    if (!raster.icc.empty()) {
        error =
            heif_image_set_raw_color_profile(r.image, "prof", raster.icc.data(), raster.icc.size());
        if (error.code != heif_error_Ok) return library_error(error);
    }
    r.options = heif_encoding_options_alloc();
    error = heif_context_encode_image(r.context, r.image, r.encoder, r.options, &r.handle);
    if (error.code != heif_error_Ok) return library_error(error);
    heif_item_id primary = 0;
    error = heif_context_get_primary_image_ID(r.context, &primary);
    if (error.code != heif_error_Ok) return library_error(error);
    std::optional<heif_item_id> map_item;
    if (raster.gain_map != nullptr) {
        // The map held at its headroom on the picture as readers decode it.
        const Result<std::vector<std::uint8_t>> codes =
            decoded_item(r.context, primary, false, raster.width, raster.height);
        if (!codes) return codes.error();
        GainMap held = *raster.gain_map;
        hold_at_decoded_picture(held, *codes);
        Result<heif_item_id> added = add_gain_map(r, held);
        if (!added) return std::move(added).error();
        map_item = *added;
        if (Status xmp = add_gain_map_xmp(r, *map_item, held, *codes); !xmp) {
            return std::move(xmp).error();
        }
    }
    if (!raster.exif.empty()) {
        error = heif_context_add_exif_metadata(r.context, r.handle, raster.exif.data(),
                                               static_cast<int>(raster.exif.size()));
        if (error.code != heif_error_Ok) return library_error(error);
    }
    Result<std::vector<std::uint8_t>> bytes = written(r.context);
    if (!bytes) return std::move(bytes).error();
    if (map_item)
        return attach_auxiliary_picture(*bytes, *map_item, primary, k_gain_map_auxiliary_type);
    return bytes;
}

}  // namespace palomir::io::detail
