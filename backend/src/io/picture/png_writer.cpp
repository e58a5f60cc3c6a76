// PNG files through libpng. Errors jump back with longjmp to the one call
// site; the frames a jump crosses hold no C++ object with a destructor.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

// Serves libpng both as the write target and as the error pointer, so it has to outlive the write
// structure. After a failure the bytes may hold part of a file, and write_png drops them.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::string message;
};

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    bool grown = true;
    // An exception must not travel through libpng's C frames, so it is turned into a flag.
    // png_error is called only after the handler has closed, because a jump out of a catch block
    // would leave the exception unfinished.
    try {
        output->bytes.insert(output->bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) png_error(png, "the file does not fit in memory");
}

// Passed explicitly because libpng would otherwise use its default flush, which treats the I/O
// pointer as a FILE.
void flush_nothing(png_structp) {}

[[noreturn]] void jump_on_png_write_error(png_structp png, png_const_charp message) {
    // Copied before the jump, since the text may lie in a stack frame that the jump discards.
    static_cast<Output*>(png_get_error_ptr(png))->message.assign(message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void ignore_png_write_warning(png_structp, png_const_charp) {}

bool write_rows(png_structp png, png_infop info, const RasterToWrite& raster) {
    const int color_type = raster.channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : raster.channels == 3 ? PNG_COLOR_TYPE_RGB
                                                  : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, raster.width, raster.height, static_cast<int>(raster.bits), color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!raster.icc.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, raster.icc.data(),
                     static_cast<png_uint_32>(raster.icc.size()));
    }
    if (!raster.exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(raster.exif.size()),
                       const_cast<png_bytep>(raster.exif.data()));
    }
    // Writes the chunks that precede the pixels, so the profile and Exif data have to be set
    // before this call.
    png_write_info(png, info);
    if (raster.bits == 16) png_set_swap(png);  // our samples are little-endian
    // Rows follow each other without padding: 100 RGB pixels of 16 bits take 100 * 3 * 16 / 8 =
    // 600 bytes.
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels * raster.bits / 8;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        png_write_row(png, raster.samples + y * row_bytes);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_png(const RasterToWrite& raster) {
    PALOMIR_CHECK(raster.bits == 8 || raster.bits == 16, "PNG files hold 8- or 16-bit samples");
    Output output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output,
                                              jump_on_png_write_error, ignore_png_write_warning);
    if (png == nullptr) return Error(ErrorCode::internal, "libpng cannot start a PNG file");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Error(ErrorCode::internal, "libpng cannot start a PNG file");
    }
    png_set_write_fn(png, &output, append_png_bytes, flush_nothing);
    volatile bool finished = false;
    if (setjmp(png_jmpbuf(png)) == 0) finished = write_rows(png, info, raster);
    // Reached after success and after a jump alike, so the structures are released once on either
    // path. The message stays usable because it lives in output.
    png_destroy_write_struct(&png, &info);
    if (!finished) return Error(ErrorCode::internal, output.message);
    return std::move(output.bytes);
}

}  // namespace palomir::io::detail
