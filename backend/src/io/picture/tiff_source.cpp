// TIFF pictures through libtiff, read from memory. Greyscale, RGB and CMYK
// pictures of 8 or 16 bits, or of 16- or 32-bit floats, are read as stored,
// strip by strip or tile by tile; every other kind (palettes, fewer bits,
// uncompressed YCbCr, CIE Lab) through libtiff's own conversion to 8-bit RGBA.

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "palomir/io/container.hpp"
#include "picture/picture_source.hpp"

namespace palomir::io::detail {
namespace {

// The largest single allocation libtiff may make for one file.
constexpr tmsize_t k_max_single_allocation = tmsize_t{1} << 30;

// A read position over bytes that belong to the caller; nothing is copied or freed here. The
// position may lie beyond the end, where read_memory reports that nothing is left.
struct Memory {
    const std::byte* data = nullptr;
    toff_t size = 0;
    toff_t offset = 0;
};

// Reads are cut short at the end: with 100 bytes, position 90 and a length of 20, it copies 10 and
// returns 10. The negative length is ruled out before the cast, which would turn it into a huge
// count.
tmsize_t read_memory(thandle_t handle, void* out, tmsize_t length) {
    auto* memory = static_cast<Memory*>(handle);
    if (length < 0 || memory->offset >= memory->size) return 0;
    const toff_t count =
        std::min<toff_t>(static_cast<toff_t>(length), memory->size - memory->offset);
    std::memcpy(out, memory->data + memory->offset, count);
    memory->offset += count;
    return static_cast<tmsize_t>(count);
}

// Files are opened for reading only, so a write is answered with failure.
tmsize_t write_nothing(thandle_t, void*, tmsize_t) { return -1; }

// SEEK_SET leaves the base at 0. toff_t is unsigned, so the sum is checked before it is made; a
// position that would wrap is refused and the old one is kept.
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<Memory*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = memory->offset;
    if (whence == SEEK_END) base = memory->size;
    if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
    memory->offset = base + offset;
    return memory->offset;
}

// The bytes are the caller's, so closing has nothing to release.
int close_nothing(thandle_t) { return 0; }

toff_t size_of_memory(thandle_t handle) { return static_cast<Memory*>(handle)->size; }

// Gives libtiff the caller's bytes directly, so it can read them in place instead of through
// read_memory. The cast only satisfies the callback's signature; the file is opened with "r".
int map_memory(thandle_t handle, void** base, toff_t* size) {
    auto* memory = static_cast<Memory*>(handle);
    *base = const_cast<std::byte*>(memory->data);
    *size = memory->size;
    return 1;
}

void unmap_nothing(thandle_t, void*, toff_t) {}

// Messages are not printed; a failure shows as the call's result.
int swallow_message(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// T must be exactly the type libtiff stores for the tag. TIFFGetField takes variable arguments and
// writes through the pointer unchecked, so a T that is too small would let it write past `value`.
template <typename T>
T field_or(TIFF* tiff, ttag_t tag, T fallback) {
    T value{};
    return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

// open must succeed before decode is called. It decides between the two decoding paths and fills
// in the layout that both of them follow. libtiff keeps the address of memory_, so the object has
// to stay where it is while the handle is open.
class TiffSource final : public PictureSource {
  public:
    TiffSource() : PictureSource(PictureContainer::tiff) {}
    // The handle is closed in the destructor's body, while memory_, which libtiff may still use
    // through the callbacks, exists. It is null when open failed early.
    ~TiffSource() override {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }
    // A copy would close the same handle a second time, and its handle would still point at the
    // memory_ of the first object.
    TiffSource(const TiffSource&) = delete;
    TiffSource& operator=(const TiffSource&) = delete;

    bool open(std::span<const std::byte> bytes);
    Status decode(RowSink& sink) override;

  private:
    bool describe_stored();
    Status decode_stored(RowSink& sink);
    Status decode_converted(RowSink& sink);

    Memory memory_;
    TIFF* tiff_ = nullptr;
    bool converted_ = false;  // read through libtiff's RGBA conversion
    // Samples per pixel in the file, which can be more than the channels passed on;
    // describe_stored sets it and decode_stored uses it to step over the surplus.
    std::uint16_t stored_channels_ = 0;
    bool separate_planes_ = false;
};

// Returns true when decode_stored can read the picture as it is. On false, layout_ may be partly
// filled in, and open then sets model, kind and alpha again for the converted path.
bool TiffSource::describe_stored() {
    // The fallback 0xFFFF matches no case below, so a file without this tag is left to libtiff's
    // conversion. The other fallbacks are the values TIFF itself assumes when a tag is missing.
    const auto photometric = field_or<std::uint16_t>(tiff_, TIFFTAG_PHOTOMETRIC, 0xFFFF);
    const auto bits = field_or<std::uint16_t>(tiff_, TIFFTAG_BITSPERSAMPLE, 1);
    const auto format = field_or<std::uint16_t>(tiff_, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const auto compression = field_or<std::uint16_t>(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    stored_channels_ = field_or<std::uint16_t>(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1);
    separate_planes_ = field_or<std::uint16_t>(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ==
                       PLANARCONFIG_SEPARATE;

    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
            layout_.model = ColorModel::grey;
            break;
        case PHOTOMETRIC_RGB:
            layout_.model = ColorModel::rgb;
            break;
        case PHOTOMETRIC_SEPARATED:
            // Separated files may use other inks than CMYK, which the colour models here cannot
            // describe.
            if (field_or<std::uint16_t>(tiff_, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK) {
                return false;
            }
            layout_.model = ColorModel::cmyk;
            break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr comes out as RGB from the JPEG codec itself.
            if (compression != COMPRESSION_JPEG || separate_planes_) return false;
            // This has to happen before decode_stored asks for strip or tile sizes, because the
            // mode changes the sizes libtiff reports for subsampled colour.
            if (TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) return false;
            layout_.model = ColorModel::rgb;
            break;
        default:
            return false;
    }
    if (format == SAMPLEFORMAT_UINT && bits == 8) {
        layout_.kind = SampleKind::u8;
    } else if (format == SAMPLEFORMAT_UINT && bits == 16) {
        layout_.kind = SampleKind::u16;
    } else if (format == SAMPLEFORMAT_IEEEFP && bits == 16) {
        layout_.kind = SampleKind::f16;
    } else if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
        layout_.kind = SampleKind::f32;
    } else {
        return false;
    }
    // With fewer samples than the model needs, the copy loops would read into the next pixel.
    if (stored_channels_ < layout_.color_channels()) return false;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    // Only the first extra sample counts, as it directly follows the colours. An RGB file with 5
    // samples whose first extra is alpha is read as 4 channels and the fifth is skipped; if the
    // first extra is of another kind, all extras are skipped.
    if (stored_channels_ > layout_.color_channels() &&
        TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra_count > 0 &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
        layout_.alpha = true;
        layout_.alpha_premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// `bytes` must stay alive as long as the source, since memory_ and exif_ only point into it and
// decode reads from it later.
bool TiffSource::open(std::span<const std::byte> bytes) {
    memory_ = {bytes.data(), static_cast<toff_t>(bytes.size()), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, k_max_single_allocation);
    // The handlers are set for this one file rather than globally, so other uses of libtiff in the
    // process keep theirs.
    TIFFOpenOptionsSetErrorHandlerExtR(options, swallow_message, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, swallow_message, nullptr);
    tiff_ = TIFFClientOpenExt("picture", "r", &memory_, read_memory, write_nothing, seek_memory,
                              close_nothing, size_of_memory, map_memory, unmap_nothing, options);
    // The options are needed only during the open call, so they are freed before its result is
    // tested and neither outcome leaks them.
    TIFFOpenOptionsFree(options);
    if (tiff_ == nullptr) return false;

    layout_.width = field_or<std::uint32_t>(tiff_, TIFFTAG_IMAGEWIDTH, 0);
    layout_.height = field_or<std::uint32_t>(tiff_, TIFFTAG_IMAGELENGTH, 0);
    if (layout_.width == 0 || layout_.height == 0) return false;
    if (!describe_stored()) {
        // libtiff expects room for 1024 characters here; the text itself is not used.
        char message[1024];
        TIFFRGBAImage probe;
        // The conversion is begun only to learn whether libtiff can do it and whether it yields
        // alpha. It is ended again below, and decode_converted begins its own.
        if (TIFFRGBAImageOK(tiff_, message) != 1 ||
            TIFFRGBAImageBegin(&probe, tiff_, 0, message) != 1) {
            return false;
        }
        converted_ = true;
        layout_.model = ColorModel::rgb;
        layout_.kind = SampleKind::u8;
        layout_.alpha = probe.alpha != 0;
        layout_.alpha_premultiplied = true;  // libtiff premultiplies what it converts
        layout_.inverted_cmyk = false;
        TIFFRGBAImageEnd(&probe);
    }

    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    // The profile belongs to libtiff and lasts only as long as the handle, so it is copied.
    if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &icc_size, &icc) == 1 && icc != nullptr) {
        const auto* begin = static_cast<const std::uint8_t*>(icc);
        color_.icc.assign(begin, begin + icc_size);
    }
    // The file is itself the TIFF structure that holds its Exif data; the
    // metadata reader takes classic TIFF only.
    if (detect_container(bytes).kind == ContainerKind::tiff) {
        exif_ = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    }
    return true;
}

// Strips are treated as tiles as wide as the picture, so one loop serves both. Each pass fills
// `band` with a full-width run of rows, channels interleaved however the file stores them, and
// hands it to the sink.
Status TiffSource::decode_stored(RowSink& sink) {
    const bool tiled = TIFFIsTiled(tiff_) != 0;
    std::uint32_t block_width = layout_.width;
    std::uint32_t block_height = 0;
    if (tiled) {
        block_width = field_or<std::uint32_t>(tiff_, TIFFTAG_TILEWIDTH, 0);
        block_height = field_or<std::uint32_t>(tiff_, TIFFTAG_TILELENGTH, 0);
    } else {
        // A missing tag means that the whole picture is one strip.
        block_height = field_or<std::uint32_t>(tiff_, TIFFTAG_ROWSPERSTRIP, layout_.height);
    }
    // Tiles may be taller than the picture, and a strip may claim far more rows than there are;
    // the limit keeps the band buffer no larger than the picture.
    block_height = std::min(block_height, layout_.height);
    // A block size of zero would keep the loops below from advancing.
    if (block_width == 0 || block_height == 0) {
        return picture_error(ErrorCode::decode_failed, k_cannot_decode);
    }
    const std::size_t sample_bytes = sample_kind_size(layout_.kind);
    const std::uint32_t used = layout_.channels();
    // With separate planes only those that are used are read; surplus planes are left alone.
    const std::uint32_t planes = separate_planes_ ? used : 1;
    // The distance between pixels in a block, while `pixel` is that in the band. For 16-bit RGB
    // with alpha and one more extra sample, interleaved, they are 10 and 8 bytes.
    const std::size_t stored_pixel =
        separate_planes_ ? sample_bytes : sample_bytes * stored_channels_;
    const std::size_t pixel = sample_bytes * used;
    const std::size_t block_row = std::size_t{block_width} * stored_pixel;
    const tmsize_t block_size = tiled ? TIFFTileSize(tiff_) : TIFFStripSize(tiff_);
    // The copy loops read up to block_row * block_height bytes, so a block that libtiff reports as
    // smaller than that is refused before anything is read.
    if (block_size <= 0 ||
        static_cast<std::uint64_t>(block_size) < std::uint64_t{block_row} * block_height) {
        return picture_error(ErrorCode::decode_failed, k_cannot_decode);
    }

    std::vector<std::byte> block;
    std::vector<std::byte> band;
    try {
        // Both buffers are allocated once and reused for every band.
        block.resize(static_cast<std::size_t>(block_size));
        band.resize(layout_.row_bytes() * block_height);
    } catch (const std::bad_alloc&) {
        return pixels_memory_error(static_cast<std::uint64_t>(block_size) +
                                   layout_.row_bytes() * block_height);
    }

    for (std::uint32_t top = 0; top < layout_.height; top += block_height) {
        // The last band may be shorter: 1000 rows in blocks of 256 come as 256, 256, 256 and 232.
        const std::uint32_t rows = std::min(block_height, layout_.height - top);
        for (std::uint32_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t left = 0; left < layout_.width; left += block_width) {
                const tmsize_t read =
                    tiled ? TIFFReadEncodedTile(tiff_, TIFFComputeTile(tiff_, left, top, 0, plane),
                                                block.data(), block_size)
                          : TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, top, plane),
                                                 block.data(), block_size);
                if (read < 0) return picture_error(ErrorCode::decode_failed, k_cannot_decode);
                // Tiles at the right edge are padded to full width; for a width of 1000 and tiles
                // of 256, only 232 columns of the last one are copied.
                const std::uint32_t columns = std::min(block_width, layout_.width - left);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::byte* from = block.data() + r * block_row;
                    std::byte* to = band.data() + r * layout_.row_bytes() + left * pixel;
                    // Each plane holds one channel, so its samples are spread out into every
                    // pixel's slot for that channel.
                    if (separate_planes_) {
                        to += plane * sample_bytes;
                        for (std::uint32_t x = 0; x < columns; ++x) {
                            std::memcpy(to + x * pixel, from + x * sample_bytes, sample_bytes);
                        }
                    } else if (stored_pixel == pixel) {
                        // When nothing is skipped, both sides have the same spacing and a row can
                        // be copied in one go.
                        std::memcpy(to, from, columns * pixel);
                    } else {
                        for (std::uint32_t x = 0; x < columns; ++x) {
                            // Copies the colours and any alpha, which come first in the pixel, and
                            // leaves out the extra samples after them.
                            std::memcpy(to + x * pixel, from + x * stored_pixel, pixel);
                        }
                    }
                }
            }
        }
        // The band is passed on only when all its planes and tiles are in place. It is overwritten
        // in the next pass, so the sink has to be done with the rows when it returns.
        if (Status status = sink.rows(top, rows, band.data(), layout_.row_bytes()); !status) {
            return status;
        }
    }
    return Status();
}

// Unlike decode_stored, this needs the whole converted picture in memory at once, four bytes per
// pixel, before the first row goes to the sink.
Status TiffSource::decode_converted(RowSink& sink) {
    char message[1024];
    TIFFRGBAImage image;
    if (TIFFRGBAImageBegin(&image, tiff_, 0, message) != 1) {
        return picture_error(ErrorCode::decode_failed, k_cannot_decode);
    }
    // Rows come out as stored: the orientation is reported, not applied.
    image.req_orientation = image.orientation;
    const std::size_t pixels = std::size_t{layout_.width} * layout_.height;
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(pixels);
    } catch (const std::bad_alloc&) {
        // Once begun, the image must be ended on every way out, this one included.
        TIFFRGBAImageEnd(&image);
        return pixels_memory_error(pixels * sizeof(std::uint32_t));
    }
    const int got = TIFFRGBAImageGet(&image, raster.data(), layout_.width, layout_.height);
    // Ended before the result is looked at, so that success and failure both release it.
    TIFFRGBAImageEnd(&image);
    if (got != 1) return picture_error(ErrorCode::decode_failed, k_cannot_decode);

    const std::uint32_t channels = layout_.channels();
    std::vector<std::uint8_t> row(std::size_t{layout_.width} * channels);
    for (std::uint32_t y = 0; y < layout_.height; ++y) {
        const std::uint32_t* from = raster.data() + std::size_t{y} * layout_.width;
        for (std::uint32_t x = 0; x < layout_.width; ++x) {
            std::uint8_t* to = row.data() + std::size_t{x} * channels;
            // libtiff packs a pixel into one 32-bit number; its macros take the channels out by
            // value, so this does not depend on the machine's byte order.
            to[0] = static_cast<std::uint8_t>(TIFFGetR(from[x]));
            to[1] = static_cast<std::uint8_t>(TIFFGetG(from[x]));
            to[2] = static_cast<std::uint8_t>(TIFFGetB(from[x]));
            if (channels == 4) to[3] = static_cast<std::uint8_t>(TIFFGetA(from[x]));
        }
        if (Status status =
                sink.rows(y, 1, reinterpret_cast<const std::byte*>(row.data()), row.size());
            !status) {
            return status;
        }
    }
    return Status();
}

Status TiffSource::decode(RowSink& sink) {
    return converted_ ? decode_converted(sink) : decode_stored(sink);
}

}  // namespace

// The source is created on the heap before it is opened, so the address of memory_ given to
// libtiff stays valid when the pointer is returned. A null result means the file could not be
// opened as a TIFF picture.
std::unique_ptr<PictureSource> open_tiff_source(std::span<const std::byte> bytes) {
    auto source = std::make_unique<TiffSource>();
    if (!source->open(bytes)) return nullptr;
    return source;
}

}  // namespace palomir::io::detail
