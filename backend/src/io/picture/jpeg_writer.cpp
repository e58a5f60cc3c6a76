// JPEG files through libjpeg-turbo. As in reading, libjpeg's error handler
// jumps back with longjmp; the frames it crosses hold no C++ object with a
// destructor.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "palomir/foundation/check.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignore_message(j_common_ptr) {}

// The largest Exif block one APP1 marker holds, after its "Exif\0\0" prefix.
constexpr std::size_t k_max_exif = 65533 - 6;

struct Compression {
    jpeg_compress_struct info;
    ErrorManager errors;
    unsigned char* output = nullptr;
    unsigned long output_size = 0;
};

bool compress(Compression& c, const RasterToWrite& raster, const std::vector<JOCTET>& exif) {
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.output, &c.output_size);
    c.info.image_width = raster.width;
    c.info.image_height = raster.height;
    c.info.input_components = static_cast<int>(raster.channels);
    c.info.in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.info);
    const int quality = static_cast<int>(std::lround(raster.quality * 100.0f));
    jpeg_set_quality(&c.info, std::max(quality, 1), TRUE);
    c.info.optimize_coding = TRUE;
    if (raster.channels == 3 && raster.quality >= 0.9f) {
        // Full-resolution colour at high qualities.
        c.info.comp_info[0].h_samp_factor = 1;
        c.info.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&c.info, TRUE);
    if (!exif.empty()) {
        jpeg_write_marker(&c.info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
    }
    if (!raster.icc.empty()) {
        jpeg_write_icc_profile(&c.info, raster.icc.data(), static_cast<unsigned int>(raster.icc.size()));
    }
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels;
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(raster.samples + c.info.next_scanline * row_bytes);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_jpeg(const RasterToWrite& raster) {
    PALOMIR_CHECK(raster.bits == 8 && (raster.channels == 1 || raster.channels == 3),
                  "JPEG files hold 8-bit grey or RGB samples");
    if (raster.exif.size() > k_max_exif) {
        return Error(ErrorCode::internal, "the Exif data do not fit in a JPEG marker");
    }
    std::vector<JOCTET> exif;
    if (!raster.exif.empty()) {
        exif.assign({'E', 'x', 'i', 'f', 0, 0});
        exif.insert(exif.end(), raster.exif.begin(), raster.exif.end());
    }
    Compression c;
    std::memset(&c.info, 0, sizeof c.info);
    c.info.err = jpeg_std_error(&c.errors.manager);
    c.errors.manager.error_exit = jump_on_error;
    c.errors.manager.output_message = ignore_message;
    volatile bool finished = false;
    if (setjmp(c.errors.jump) == 0) finished = compress(c, raster, exif);
    jpeg_destroy_compress(&c.info);
    std::vector<std::uint8_t> bytes;
    if (finished) bytes.assign(c.output, c.output + c.output_size);
    std::free(c.output);
    if (!finished) return Error(ErrorCode::internal, c.errors.message);
    return bytes;
}

}  // namespace palomir::io::detail
