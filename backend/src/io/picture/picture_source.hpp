#pragma once

// The narrow layer between the picture operations and the codec libraries
// (libjpeg-turbo, libpng, libtiff, libheif): a PictureSource opens the bytes
// of one picture file, describes its pixels, colour and metadata without
// decoding them, and then decodes its first image row by row into a RowSink.
// Nothing above this layer knows a codec library; another implementation of
// it can slot in underneath.
//
// A source reads the caller's bytes without copying them: they must outlive
// it. One source serves one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::io::detail {

enum class PictureContainer : std::uint8_t { jpeg, png, tiff, heif };

enum class ColorModel : std::uint8_t { grey, rgb, cmyk };

enum class SampleKind : std::uint8_t {
    u8,
    u16,  // native byte order
    f16,  // IEEE half floats, native byte order
    f32,
};

std::size_t sample_kind_size(SampleKind kind);

// The layout of the rows a source delivers: the colour channels, then alpha
// when there is one; samples of `kind`; no padding between pixels.
struct PixelLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorModel model = ColorModel::rgb;
    bool alpha = false;
    bool alpha_premultiplied = false;
    SampleKind kind = SampleKind::u8;
    // CMYK stored inverted (0 is full ink), as Adobe writes CMYK JPEG files.
    bool inverted_cmyk = false;

    std::uint32_t color_channels() const;
    std::uint32_t channels() const { return color_channels() + (alpha ? 1 : 0); }
    std::size_t row_bytes() const;
};

// A tone curve that turns stored values into linear light.
struct ToneCurve {
    enum class Kind : std::uint8_t { srgb, gamma, bt709, linear };
    Kind kind = Kind::srgb;
    double gamma = 1.0;  // the exponent, for Kind::gamma
};

// The colour of the stored values: an embedded ICC profile, or primaries and a
// curve that the file states without one (PNG gAMA and cHRM, HEIF colour
// boxes). Empty: the defaults (sRGB, and grey with the sRGB curve).
struct ColorDescription {
    std::vector<std::uint8_t> icc;
    std::optional<color::Primaries> primaries;
    std::optional<color::Chromaticity> white;
    std::optional<ToneCurve> curve;
};

// Receives decoded rows, in order from the top.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // `count` rows from row `first` on, each PixelLayout::row_bytes() long,
    // `stride` bytes apart. An error stops the decoding and is returned.
    virtual Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                        std::size_t stride) = 0;
};

class PictureSource {
  public:
    virtual ~PictureSource() = default;

    PictureContainer container() const { return container_; }
    const PixelLayout& layout() const { return layout_; }
    const ColorDescription& color() const { return color_; }
    // The TIFF-structured Exif data (from the byte-order mark on); empty when
    // the file has none. Valid while the source lives.
    std::span<const std::uint8_t> exif() const { return exif_; }
    // The XMP packet; empty when the file has none.
    std::span<const std::uint8_t> xmp() const { return xmp_; }
    // Whether the codec already turned the pixels upright (HEIF applies its
    // rotation and mirror boxes), so that an Exif orientation does not apply.
    bool upright() const { return upright_; }

    // Asks for the pixels at a reduced size whose long edge is at least
    // `long_edge`; returns whether the layout changed. Only before decode().
    virtual bool reduce_to(std::uint32_t long_edge);

    // Decodes the pixels into `sink`. Called at most once. Errors: the sink's
    // error unchanged; any failure of the codec is decode_failed.
    virtual Status decode(RowSink& sink) = 0;

  protected:
    explicit PictureSource(PictureContainer container) : container_(container) {}

    PictureContainer container_;
    PixelLayout layout_;
    ColorDescription color_;
    std::span<const std::uint8_t> exif_;
    std::span<const std::uint8_t> xmp_;
    bool upright_ = false;
};

// Why a picture could not be opened; the operations word their own errors.
enum class OpenFailure : std::uint8_t {
    empty,         // no bytes at all
    unrecognized,  // no codec takes the bytes, or the codec finds no image
};

struct OpenedSource {
    std::unique_ptr<PictureSource> source;  // null on failure
    OpenFailure failure = OpenFailure::unrecognized;
};

// Chooses the codec by the file's first bytes and reads the header.
OpenedSource open_picture_source(std::span<const std::byte> bytes);

// The codecs, each over bytes already known to be its container. Null when
// the codec cannot read a header from them.
std::unique_ptr<PictureSource> open_jpeg_source(std::span<const std::byte> bytes);
std::unique_ptr<PictureSource> open_png_source(std::span<const std::byte> bytes);
std::unique_ptr<PictureSource> open_tiff_source(std::span<const std::byte> bytes);
std::unique_ptr<PictureSource> open_heif_source(std::span<const std::byte> bytes);

// decode_failed "the picture cannot be decoded" with the details "decoder"
// "image_io" and `reason`: the error family of every picture operation.
Error picture_error(ErrorCode code, std::string reason);

// out_of_memory "the picture's pixels do not fit in memory" with the detail
// "bytes", the number of bytes asked for.
Error pixels_memory_error(std::uint64_t bytes);

// The reason every codec gives when its library fails during decoding.
inline constexpr const char* k_cannot_decode = "the picture decoder cannot decode the picture";

}  // namespace palomir::io::detail
