#include "jpeg_rgb32.hpp"

#include <QByteArray>
#include <QColorSpace>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace palomir::library {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the setjmp of the step that failed. The steps keep no C++
// objects alive across the jump.
struct Errors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}
void keepQuiet(j_common_ptr info, int level) {
    if (level < 0) ++info->err->num_warnings;
}

struct Header {
    int width = 0;
    int height = 0;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
};

bool start(jpeg_decompress_struct* info, Errors* errors, const unsigned char* data,
           unsigned long size, Header* header) {
    if (setjmp(errors->jump)) return false;
    jpeg_mem_src(info, data, size);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
    // Greyscale and CMYK pictures come out of Qt's reader in other formats.
    if (info->num_components != 3 ||
        (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_RGB)) {
        return false;
    }
    // Little-endian B, G, R, 0xFF bytes are QRgb words 0xFFRRGGBB.
    info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    if (!jpeg_read_icc_profile(info, &header->icc, &header->iccLength)) {
        header->icc = nullptr;
        header->iccLength = 0;
    }
    if (!jpeg_start_decompress(info)) return false;
    header->width = static_cast<int>(info->output_width);
    header->height = static_cast<int>(info->output_height);
    return info->output_components == 4;
}

bool readRows(jpeg_decompress_struct* info, Errors* errors, unsigned char* bits, qsizetype stride) {
    if (setjmp(errors->jump)) return false;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = bits + static_cast<qsizetype>(info->output_scanline) * stride;
        if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

std::optional<QImage> decodeJpegToRgb32(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = keepQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    Header header;
    std::optional<QImage> result;
    if (start(&info, &errors, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
              &header)) {
        QImage image(header.width, header.height, QImage::Format_RGB32);
        if (!image.isNull() && readRows(&info, &errors, image.bits(), image.bytesPerLine()) &&
            errors.base.num_warnings == 0) {
            if (header.icc != nullptr) {
                image.setColorSpace(QColorSpace::fromIccProfile(
                    QByteArray(reinterpret_cast<const char*>(header.icc), header.iccLength)));
            }
            result = std::move(image);
        }
    }
    std::free(header.icc);
    jpeg_destroy_decompress(&info);
    return result;
}

}  // namespace palomir::library
