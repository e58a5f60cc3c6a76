// TIFF files through libtiff into memory, LZW-compressed with horizontal
// differencing; their Exif and GPS directories are added by Exiv2 afterwards.

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "metadata/exif_metadata.hpp"
#include "palomir/foundation/check.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

// A file in memory that libtiff writes, seeks in and reads back.
struct MemoryFile {
    // Grows as libtiff writes; it is moved out or passed on only after the handle is closed.
    std::vector<std::uint8_t> bytes;
    toff_t offset = 0;
    // The last error libtiff reported, or empty if there was none.
    std::string message;
};

// Returns fewer bytes at the end of the file and 0 beyond it: with 50 bytes, offset 48 and a
// length of 8, it returns 2.
tmsize_t read_file(thandle_t handle, void* out, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (length < 0 || file->offset >= file->bytes.size()) return 0;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(length), file->bytes.size() - file->offset);
    std::memcpy(out, file->bytes.data() + file->offset, count);
    file->offset += count;
    return static_cast<tmsize_t>(count);
}

// Writing inside the file overwrites, as libtiff goes back to fill in offsets; only the part
// beyond the end makes it grow. With 100 bytes, 4 written at offset 4 leave 100, while 20 written
// at 90 make 110. If the offset lies past the end, the gap is filled with zeros.
tmsize_t write_file(thandle_t handle, void* data, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (length < 0) return -1;
    const std::size_t end = file->offset + static_cast<std::size_t>(length);
    try {
        if (end > file->bytes.size()) file->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        // The exception must not travel through libtiff's C code, so it becomes a failed write.
        return -1;
    }
    std::memcpy(file->bytes.data() + file->offset, data, static_cast<std::size_t>(length));
    file->offset = end;
    return length;
}

// Seeking past the end is allowed and does not change the size; the next write does that.
toff_t seek_file(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->offset;
    if (whence == SEEK_END) base = file->bytes.size();
    if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
    file->offset = base + offset;
    return file->offset;
}

int close_file(thandle_t) { return 0; }
toff_t size_of_file(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 makes libtiff go through read_file. A mapped pointer could not be kept, since the
// vector may move its bytes when it grows.
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing_written(thandle_t, void*, toff_t) {}

// Keeps the message for write_tiff to report, cut to 511 characters. A later error replaces an
// earlier one, and returning 1 tells libtiff that the message has been dealt with.
int keep_error(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<MemoryFile*>(user)->message = text;
    return 1;
}

int ignore_tiff_write_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The tags must be set before the first row is written, and their order matters: the predictor is
// known to libtiff only once LZW is chosen, and the default strip size is worked out from the
// width, bits and samples already set. The chain stops at the first tag that fails.
bool write_directory(TIFF* tiff, const RasterToWrite& raster) {
    const bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, raster.width) == 1 &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, raster.height) == 1 &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(raster.bits)) == 1 &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(raster.channels)) ==
            1 &&
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == 1 &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                     raster.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1 &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
    if (!ok) return false;
    // A fourth channel is declared as straight alpha, so the colours given must not be
    // premultiplied.
    if (raster.channels == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        if (TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) != 1) return false;
    }
    if (!raster.icc.empty() &&
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(raster.icc.size()),
                     raster.icc.data()) != 1) {
        return false;
    }
    // Rows are taken to follow each other without padding: 100 pixels of 16-bit RGBA are 100 * 4 *
    // 16 / 8 = 800 bytes.
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels * raster.bits / 8;
    std::vector<std::uint8_t> row(row_bytes);  // libtiff may change the row it is given
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        std::memcpy(row.data(), raster.samples + y * row_bytes, row_bytes);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) return false;
    }
    return TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_tiff(const RasterToWrite& raster) {
    PALOMIR_CHECK(raster.bits == 8 || raster.bits == 16,
                  "TIFF files are written with 8 or 16 bits");
    // libtiff and the error handler hold the address of this object, so it must stay in place
    // until the handle is closed.
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return Error(ErrorCode::internal, "libtiff cannot start a TIFF file");
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_tiff_write_warning, nullptr);
    // In the mode, "w" starts a new file and "l" makes it little-endian whatever the machine.
    TIFF* tiff =
        TIFFClientOpenExt("picture", "wl", &file, read_file, write_file, seek_file, close_file,
                          size_of_file, map_nothing, unmap_nothing_written, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return Error(ErrorCode::internal, "libtiff cannot start a TIFF file");
    const bool written = write_directory(tiff, raster);
    // Closing comes before the result is examined: it releases the handle after a failure too, and
    // libtiff may still write to the file until then.
    TIFFClose(tiff);
    if (!written) {
        return Error(ErrorCode::internal, file.message.empty()
                                              ? std::string("libtiff cannot write the file")
                                              : file.message);
    }
    if (raster.exif.empty()) return std::move(file.bytes);
    // The Exif data is added to the finished file, so this can only follow the close.
    return add_exif_to_tiff(file.bytes, raster.exif);
}

}  // namespace palomir::io::detail
