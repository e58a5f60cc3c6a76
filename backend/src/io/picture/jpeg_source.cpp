// JPEG pictures through libjpeg-turbo. libjpeg reports errors by calling a
// handler that must not return; ours jumps back with longjmp to the one place
// that called into the library. Frames that a jump crosses hold no C++ object
// with a destructor: the state lives in the source object.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
// jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes.
#include <jerror.h>

#include "picture/picture_source.hpp"

namespace palomir::io::detail {
namespace {

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Set while the rows are read: an end of the data found later, by
    // jpeg_finish_decompress looking for the end marker, loses no row.
    bool reading_rows;
    bool ended_early;
};

[[noreturn]] void jump_on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are not printed. Most (a corrupt marker, stray bytes between
// segments) leave a picture the decoder still reads as far as the data allow;
// an end of the file before the last row is noted, since libjpeg fills the
// missing rows with grey and the picture would pass for whole.
void note_warning(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF && errors->reading_rows) {
        errors->ended_early = true;
    }
}

constexpr const char* k_ends_early = "the file ends before the picture's last row";

constexpr std::string_view k_exif_prefix{"Exif\0\0", 6};
constexpr std::string_view k_xmp_prefix{"http://ns.adobe.com/xap/1.0/\0", 29};

bool starts_with(const jpeg_saved_marker_ptr marker, std::string_view prefix) {
    return marker->data_length >= prefix.size() &&
           std::memcmp(marker->data, prefix.data(), prefix.size()) == 0;
}

class JpegSource final : public PictureSource {
  public:
    JpegSource() : PictureSource(PictureContainer::jpeg) {
        std::memset(&info_, 0, sizeof info_);
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jump_on_error;
        errors_.manager.emit_message = note_warning;
        errors_.reading_rows = false;
        errors_.ended_early = false;
    }
    ~JpegSource() override {
        if (created_) jpeg_destroy_decompress(&info_);
    }
    JpegSource(const JpegSource&) = delete;
    JpegSource& operator=(const JpegSource&) = delete;

    bool open(std::span<const std::byte> bytes);
    bool reduce_to(std::uint32_t long_edge) override;
    Status decode(RowSink& sink) override;

  private:
    bool read_header(std::span<const std::byte> bytes);
    bool scale_to(unsigned int eighths);
    void describe();
    bool read_rows(RowSink& sink);
    bool deliver(RowSink& sink, std::uint32_t first, std::uint32_t count);

    jpeg_decompress_struct info_;
    ErrorManager errors_;
    bool created_ = false;
    std::vector<JSAMPLE> rows_;
    std::vector<JSAMPROW> row_pointers_;
    Status sink_status_;
};

bool JpegSource::read_header(std::span<const std::byte> bytes) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return false;
    switch (info_.num_components) {
        case 1:
            info_.out_color_space = JCS_GRAYSCALE;
            break;
        case 3:
            info_.out_color_space = JCS_RGB;
            break;
        case 4:
            info_.out_color_space = JCS_CMYK;
            break;
        default:
            return false;
    }
    jpeg_calc_output_dimensions(&info_);
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    if (jpeg_read_icc_profile(&info_, &icc, &icc_size) && icc != nullptr) {
        color_.icc.assign(icc, icc + icc_size);
    }
    std::free(icc);
    return true;
}

void JpegSource::describe() {
    layout_.width = info_.output_width;
    layout_.height = info_.output_height;
    layout_.kind = SampleKind::u8;
    layout_.alpha = false;
    switch (info_.out_color_space) {
        case JCS_GRAYSCALE:
            layout_.model = ColorModel::grey;
            break;
        case JCS_CMYK:
            layout_.model = ColorModel::cmyk;
            layout_.inverted_cmyk = info_.saw_Adobe_marker != 0;
            break;
        default:
            layout_.model = ColorModel::rgb;
            break;
    }
}

bool JpegSource::open(std::span<const std::byte> bytes) {
    if (!read_header(bytes)) return false;
    if (info_.output_width == 0 || info_.output_height == 0) return false;
    describe();
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        if (exif_.empty() && starts_with(marker, k_exif_prefix)) {
            exif_ = {marker->data + k_exif_prefix.size(),
                     marker->data_length - k_exif_prefix.size()};
        } else if (xmp_.empty() && starts_with(marker, k_xmp_prefix)) {
            xmp_ = {marker->data + k_xmp_prefix.size(), marker->data_length - k_xmp_prefix.size()};
        }
    }
    return true;
}

bool JpegSource::scale_to(unsigned int eighths) {
    if (setjmp(errors_.jump)) return false;
    info_.scale_num = eighths;
    info_.scale_denom = 8;
    jpeg_calc_output_dimensions(&info_);
    return true;
}

bool JpegSource::reduce_to(std::uint32_t long_edge) {
    // libjpeg decodes at any multiple of 1/8 of the full size, skipping the
    // work the smaller size does not need.
    const std::uint32_t full = std::max(info_.image_width, info_.image_height);
    unsigned int eighths = 8;
    for (unsigned int m = 1; m < 8; ++m) {
        // The reduced picture must hold at least the asked pixels without
        // rounding up, or its content would be resampled at the wrong scale.
        if (std::uint64_t{full} * m >= std::uint64_t{long_edge} * 8) {
            eighths = m;
            break;
        }
    }
    if (eighths == 8) return false;
    if (!scale_to(eighths)) {
        scale_to(8);
        describe();
        return false;
    }
    describe();
    return true;
}

bool JpegSource::deliver(RowSink& sink, std::uint32_t first, std::uint32_t count) {
    sink_status_ = sink.rows(first, count, reinterpret_cast<const std::byte*>(rows_.data()),
                             layout_.row_bytes());
    return sink_status_.ok();
}

bool JpegSource::read_rows(RowSink& sink) {
    errors_.reading_rows = true;
    jpeg_start_decompress(&info_);
    while (info_.output_scanline < info_.output_height) {
        const std::uint32_t first = info_.output_scanline;
        const JDIMENSION read = jpeg_read_scanlines(&info_, row_pointers_.data(),
                                                    static_cast<JDIMENSION>(row_pointers_.size()));
        // Rows past the end of the data would only be grey.
        if (read == 0 || errors_.ended_early) return false;
        if (!deliver(sink, first, read)) return false;
    }
    errors_.reading_rows = false;
    jpeg_finish_decompress(&info_);
    return true;
}

Status JpegSource::decode(RowSink& sink) {
    const std::size_t row_bytes = layout_.row_bytes();
    const std::size_t batch = 16;
    rows_.resize(row_bytes * batch);
    row_pointers_.resize(batch);
    for (std::size_t i = 0; i < batch; ++i) row_pointers_[i] = rows_.data() + i * row_bytes;
    volatile bool finished = false;
    errors_.ended_early = false;
    if (setjmp(errors_.jump) == 0) finished = read_rows(sink);
    if (finished) return Status();
    jpeg_abort_decompress(&info_);
    if (!sink_status_.ok()) return std::move(sink_status_);
    // A file cut short (half a copy from a card) decodes without an error,
    // its lost rows grey: it is a picture that cannot be decoded.
    if (errors_.ended_early) return picture_error(ErrorCode::decode_failed, k_ends_early);
    return picture_error(ErrorCode::decode_failed, k_cannot_decode);
}

}  // namespace

std::unique_ptr<PictureSource> open_jpeg_source(std::span<const std::byte> bytes) {
    auto source = std::make_unique<JpegSource>();
    if (!source->open(bytes)) return nullptr;
    return source;
}

}  // namespace palomir::io::detail
