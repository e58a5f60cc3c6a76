// The picture writing operations of picture_encoder.hpp over the codec
// writers of picture_writers.hpp, and the writing of streamed JPEG pictures
// (jpeg_stream.hpp), which shares their metadata and their errors.

#include "palomir/io/picture_encoder.hpp"

#include <fmt/format.h>

#include <cmath>

#include "metadata/exif_metadata.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/foundation/written_beneath.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/metadata.hpp"
#include "picture/color_conversion.hpp"
#include "picture/gain_map.hpp"
#include "picture/jpeg_strips.hpp"
#include "picture/picture_properties.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io {
namespace detail {

// Picks the codec writer by format alone and passes its result or error on unchanged. The raster's
// sizes are not checked here, so callers validate them first.
Result<std::vector<std::uint8_t>> write_picture_bytes(PictureFormat format,
                                                      const RasterToWrite& raster) {
    switch (format) {
        case PictureFormat::jpeg:
            // JPEG has a separate writer for a picture with a gain map, while the HEIF writer
            // takes both kinds through the same call.
            if (raster.gain_map != nullptr)
                return write_jpeg_with_gain_map(raster, *raster.gain_map);
            return write_jpeg(raster);
        case PictureFormat::png:
            return write_png(raster);
        case PictureFormat::tiff:
            return write_tiff(raster);
        case PictureFormat::heif:
            return write_heif(raster);  // with its gain map, when it has one
    }
    // Every case above returns, so this is reached only by a value outside the enumeration.
    PALOMIR_CHECK(false, "every PictureFormat has a writer");
    return Error(ErrorCode::internal, "no writer");
}

}  // namespace detail

namespace {

constexpr const char* k_not_valid = "an argument is not valid";

// The colours whose values carry no transfer curve; check_output_picture accepts them only at 16
// bits a channel.
bool is_linear(PictureColor color) {
    return color == PictureColor::linear_srgb || color == PictureColor::linear_display_p3 ||
           color == PictureColor::linear_rec2020;
}

// The Exif fields of the metadata: the capture date as the camera's wall
// clock, with the zone offset only when the source stated its zone: an
// instant guessed from the wall clock in this machine's zone is no offset of
// the camera's.
detail::ExifFields exif_fields_of(const PictureMetadata& metadata) {
    detail::ExifFields fields;
    fields.make = metadata.camera.make;
    fields.model = metadata.camera.model;
    fields.description = metadata.description;
    fields.software = metadata.software;
    const CaptureDetails& capture = metadata.capture;
    // The recorded clock reading wins; only when it is absent is one worked out from the capture
    // instant. With neither, the date and offset fields stay unset.
    std::optional<std::int64_t> clock = capture.capture_clock;
    if (!clock && capture.capture_time) clock = wall_clock_time(*capture.capture_time);
    if (clock) {
        fields.date_time_original = detail::format_exif_date(*clock);
        // The offset is the clock minus the instant: a clock of 12:00 for an instant of 10:00 UTC
        // gives +02:00. A difference that is no whole number of minutes, or is beyond 14 hours,
        // yields no offset text, and the date is written without one.
        if (capture.capture_time && capture.zone_known) {
            fields.offset_time_original =
                detail::exif_offset_text(*clock, *capture.capture_time).value_or("");
        }
    }
    fields.exposure_time = capture.exposure_time;
    fields.f_number = capture.aperture;
    fields.focal_length = capture.focal_length;
    fields.iso = metadata.iso;
    fields.lens_model = capture.lens;
    fields.location = capture.location;
    return fields;
}

// An HDR rendition that the format's writer cannot store is refused rather
// than dropped.
std::optional<Error> refuse_gain_map(const OutputPicture& picture, PictureFormat format) {
    // No value means nothing stands in the way; a picture without an HDR rendition passes for
    // every format.
    if (!picture.hdr) return std::nullopt;
    Status writable = check_hdr_rendition_writable(format);
    if (writable) return std::nullopt;
    return std::move(writable).error();
}

// The gain map of a picture with an HDR rendition; none without one.
Result<std::optional<detail::GainMap>> gain_map_to_write(const OutputPicture& picture,
                                                         PictureColor color) {
    // A successful result around an empty optional means the picture has no map, which callers
    // must tell apart from a map that failed to build.
    if (!picture.hdr) return std::optional<detail::GainMap>();
    Result<detail::GainMap> map = detail::gain_map_of(picture, color);
    if (!map) return std::move(map).error();
    return std::optional<detail::GainMap>(std::move(map).value());
}

// The bytes of the file, or the reason the encoder gives up.
Result<std::vector<std::uint8_t>> encoded(const OutputPicture& picture, PictureFormat format,
                                          PictureColor color, const PictureMetadata& metadata,
                                          float quality, const detail::GainMap* gain_map) {
    // The profile and the Exif block are made before the raster that refers to them and stay alive
    // in this scope until the writer returns.
    const std::vector<std::uint8_t> icc = detail::icc_profile_of(color);
    Result<std::vector<std::uint8_t>> exif = detail::encode_exif(exif_fields_of(metadata));
    // Metadata that cannot be encoded fails the whole picture; it is not left out silently.
    if (!exif) return std::move(exif).error();
    detail::RasterToWrite raster;
    raster.width = picture.width;
    raster.height = picture.height;
    raster.channels = 3;
    raster.bits = picture.bits;
    // A bare pointer carries no length, so the sample count must already have been matched to
    // width, height and bits by check_output_picture. The picture and the gain map are borrowed
    // and must outlive the call.
    raster.samples = picture.samples.data();
    raster.quality = quality;
    raster.icc = icc;
    raster.exif = *exif;
    raster.gain_map = gain_map;
    return detail::write_picture_bytes(format, raster);
}

// Reduces a codec's error to one of two sentences, told apart by whether its details hold an
// "unavailable" entry. The callers attach the sentence as the "reason" detail; the rest of the
// codec's error is not passed on.
std::string encoder_reason(const Error& error, PictureFormat format) {
    if (error.details().contains("unavailable")) {
        return fmt::format("no {} encoder is available on this system",
                           picture_format_name(format));
    }
    return fmt::format("the picture encoder cannot write {}", picture_format_name(format));
}

}  // namespace

Status check_output_picture(const OutputPicture& picture, PictureFormat format, PictureColor color,
                            float quality) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(quality >= 0.0f && quality <= 1.0f)) {
        return invalid_argument("quality", fmt::format("{} is not in [0, 1]", quality),
                                k_not_valid);
    }
    if (picture.width < 1 || picture.height < 1) {
        return invalid_argument("picture", "a picture is at least one pixel across", k_not_valid);
    }
    // JPEG and HEIF take 8 bits a channel only, PNG and TIFF 8 or 16. A linear colour in a JPEG is
    // therefore refused at any depth: 8 bits fails the rule for linear colours and 16 bits the
    // rule for the format.
    const bool eight_bit_format = format == PictureFormat::jpeg || format == PictureFormat::heif;
    if ((picture.bits != 8 && picture.bits != 16) || (picture.hdr && !eight_bit_format) ||
        (eight_bit_format && picture.bits != 8) || (is_linear(color) && picture.bits != 16)) {
        return invalid_argument("picture",
                                fmt::format("{} does not store {} bits a channel in this colour",
                                            picture_format_name(format), picture.bits),
                                k_not_valid);
    }
    // The cast comes first because the product counts bits before the division: 10000 x 10000
    // pixels at 16 bits are 4,800,000,000 bits, too many for 32-bit arithmetic, though only
    // 600,000,000 bytes. The depth was checked above, so the division is exact.
    const std::uint64_t needed =
        std::uint64_t{picture.width} * picture.height * 3 * picture.bits / 8;
    if (picture.samples.size() != needed) {
        return invalid_argument("picture",
                                fmt::format("the picture holds {} bytes, not the {} its size needs",
                                            picture.samples.size(), needed),
                                k_not_valid);
    }
    if (picture.hdr) {
        // The negated comparison catches NaN along with zero and negative values; infinity needs
        // the second test.
        if (!(picture.hdr->headroom > 0.0) || !std::isfinite(picture.hdr->headroom)) {
            return invalid_argument("hdr", "the headroom is not a positive number of stops",
                                    k_not_valid);
        }
        // Counted in values, three a pixel, and not in bytes like the samples above.
        const std::uint64_t values = std::uint64_t{picture.width} * picture.height * 3;
        if (picture.hdr->values.size() != values) {
            return invalid_argument(
                "hdr",
                fmt::format("the HDR rendition holds {} values, not the {} its size needs",
                            picture.hdr->values.size(), values),
                k_not_valid);
        }
    }
    return Status();
}

// Needs only the format, so it can be asked before there is a picture to check.
Status check_hdr_rendition_writable(PictureFormat format) {
    if (format == PictureFormat::jpeg || format == PictureFormat::heif) return Status();
    return invalid_argument(
        "hdr",
        fmt::format("a {} file holds no HDR rendition; only JPEG and HEIF files carry one",
                    picture_format_name(format)),
        "the HDR rendition cannot be written here");
}

// Checks the arguments, builds the gain map, then encodes. Errors from the first two stages go
// back as they are; only a failure of the encoding itself is recast as an internal error with a
// readable reason.
Result<std::vector<std::uint8_t>> encode_picture(const OutputPicture& picture, PictureFormat format,
                                                 PictureColor color,
                                                 const PictureMetadata& metadata, float quality) {
    if (Status status = check_output_picture(picture, format, color, quality); !status) {
        return std::move(status).error();
    }
    if (std::optional<Error> refused = refuse_gain_map(picture, format)) return std::move(*refused);
    Result<std::optional<detail::GainMap>> map = gain_map_to_write(picture, color);
    if (!map) return std::move(map).error();
    // The pointer reaches through the Result and the optional to the map itself, which lives in
    // this function until the bytes are made; null tells the writers there is none.
    Result<std::vector<std::uint8_t>> bytes =
        encoded(picture, format, color, metadata, quality, map->has_value() ? &**map : nullptr);
    if (!bytes) {
        return Error(ErrorCode::internal, "the picture cannot be encoded")
            .with_detail("decoder", std::string("image_io"))
            .with_detail("reason", encoder_reason(bytes.error(), format));
    }
    return bytes;
}

namespace {

// The single way to disk for whole pictures and streamed ones alike. With a beneath path the write
// goes through the variant that takes that directory as well; without one the target is written
// directly by its path.
Status write_pieces(const std::filesystem::path& target,
                    std::span<const std::span<const std::byte>> pieces, bool replace,
                    const std::optional<std::filesystem::path>& beneath) {
    const ExistingFile existing = replace ? ExistingFile::replace : ExistingFile::keep;
    if (beneath) return write_file_atomically_beneath(*beneath, target, pieces, existing);
    return write_file_atomically(target, pieces, existing);
}

}  // namespace

// Runs the same stages as encode_picture, but reports an encoding failure as file_write_failed. It
// knows no target, so the path is missing from that error; write_picture relies on the code to
// know when to add it.
Result<std::vector<std::uint8_t>> encode_picture_file(const OutputPicture& picture,
                                                      PictureFormat format, PictureColor color,
                                                      const PictureMetadata& metadata,
                                                      float quality) {
    if (Status status = check_output_picture(picture, format, color, quality); !status) {
        return std::move(status).error();
    }
    if (std::optional<Error> refused = refuse_gain_map(picture, format)) return std::move(*refused);
    Result<std::optional<detail::GainMap>> map = gain_map_to_write(picture, color);
    if (!map) return std::move(map).error();
    Result<std::vector<std::uint8_t>> bytes =
        encoded(picture, format, color, metadata, quality, map->has_value() ? &**map : nullptr);
    if (!bytes) {
        return Error(ErrorCode::file_write_failed, "the picture cannot be written")
            .with_detail("reason", encoder_reason(bytes.error(), format));
    }
    return bytes;
}

Status write_picture_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          bool replace, const std::optional<std::filesystem::path>& beneath) {
    // The list of pieces is a span over this local, so it has to be a named variable that lasts
    // through the call.
    const std::span<const std::byte> whole = std::as_bytes(bytes);
    return write_pieces(target, std::span(&whole, 1), replace, beneath);
}

// The file is encoded completely in memory before the target is touched, so a picture that is
// refused or cannot be encoded leaves an existing file as it was.
Status write_picture(const std::filesystem::path& target, const OutputPicture& picture,
                     PictureFormat format, PictureColor color, const PictureMetadata& metadata,
                     bool replace, float quality,
                     const std::optional<std::filesystem::path>& beneath) {
    Result<std::vector<std::uint8_t>> bytes =
        encode_picture_file(picture, format, color, metadata, quality);
    if (!bytes) {
        Error error = std::move(bytes).error();
        // Only an encoding failure concerns the file and gets its path; a refused argument is
        // returned unchanged.
        if (error.code() == ErrorCode::file_write_failed) {
            return std::move(error).with_detail("path", target.string());
        }
        return error;
    }
    return write_picture_file(target, *bytes, replace, beneath);
}

// Assembles the file as a list of views in file order and copies no strip data here. The payload,
// the strips in jpeg and the gain map segments must all stay alive and unmoved until write_pieces
// returns.
Status write_jpeg_stream(const std::filesystem::path& target, const EncodedJpeg& jpeg,
                         const PictureMetadata& metadata, bool replace,
                         const std::optional<std::filesystem::path>& beneath) {
    // Gives every failure before the write the same code, path and reason as an encoding failure
    // in write_picture. Errors of the write itself do not pass through here.
    const auto not_written = [&target](const Error& error) {
        return Error(ErrorCode::file_write_failed, "the picture cannot be written")
            .with_detail("path", target.string())
            .with_detail("reason", encoder_reason(error, PictureFormat::jpeg));
    };
    // The Exif marker of write_jpeg, then the strips joined as it joins them;
    // the pieces point into the payload and the strips.
    Result<std::vector<std::uint8_t>> exif = detail::encode_exif(exif_fields_of(metadata));
    if (!exif) return not_written(exif.error());
    const Result<std::vector<std::uint8_t>> payload = detail::exif_marker_payload(*exif);
    if (!payload) return not_written(payload.error());
    Result<detail::JpegFilePieces> file = detail::jpeg_file_pieces(jpeg, *payload);
    if (!file) return not_written(file.error());
    // A reference, so the insertions below change the list that is finally written.
    std::vector<std::span<const std::byte>>& pieces = file->pieces;
    // The gain map's segments where the first picture's APPn segments end, as
    // write_picture puts them, and the map picture after it.
    std::vector<std::uint8_t> segments;
    if (!jpeg.gain_map.empty()) {
        std::size_t app_end = 0;
        std::size_t primary_bytes = 0;
        // Both sums are taken before anything is inserted, so they leave out the new segments.
        // With pieces of 2, 100 and 500 bytes and app_end_piece 2, app_end is 102 and
        // primary_bytes 602.
        for (std::size_t at = 0; at < pieces.size(); ++at) {
            if (at < file->app_end_piece) app_end += pieces[at].size();
            primary_bytes += pieces[at].size();
        }
        Result<std::vector<std::uint8_t>> made =
            detail::primary_gain_map_segments(app_end, primary_bytes, jpeg.gain_map.size());
        if (!made) return not_written(made.error());
        // Moved into the vector declared outside this block, because the piece inserted next
        // points at these bytes and made is gone when the block ends.
        segments = std::move(made).value();
        // Inserting at app_end_piece puts the segments straight after the pieces summed in app_end
        // and shifts the image data back.
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(file->app_end_piece),
                      std::as_bytes(std::span(segments)));
        // The map picture goes last, after the complete first picture.
        pieces.push_back(std::as_bytes(std::span(jpeg.gain_map)));
    }
    return write_pieces(target, pieces, replace, beneath);
}

Result<std::vector<std::uint8_t>> encode_grey_png(std::span<const std::uint8_t> samples,
                                                  std::uint32_t width, std::uint32_t height) {
    // One byte a pixel, so a 3 x 2 image needs exactly 6 samples; the product is taken in 64 bits.
    if (width < 1 || height < 1 || samples.size() != std::uint64_t{width} * height) {
        return invalid_argument(
            "samples",
            fmt::format("{} values are not an image of {} x {}", samples.size(), width, height),
            "the image cannot be encoded");
    }
    // The fields not set here, such as the profile, the Exif block and the gain map, keep the
    // defaults of RasterToWrite.
    detail::RasterToWrite raster;
    raster.width = width;
    raster.height = height;
    raster.channels = 1;
    raster.bits = 8;
    raster.samples = samples.data();
    Result<std::vector<std::uint8_t>> bytes = detail::write_png(raster);
    // The writer's own error is replaced by a fixed reason, in the same shape as the error of
    // encode_picture.
    if (!bytes) {
        return Error(ErrorCode::internal, "the image cannot be encoded")
            .with_detail("decoder", std::string("image_io"))
            .with_detail("reason", std::string("the picture encoder cannot write a greyscale PNG"));
    }
    return bytes;
}

}  // namespace palomir::io
