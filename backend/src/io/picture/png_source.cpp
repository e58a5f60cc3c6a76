// PNG pictures through libpng. libpng reports errors by a longjmp to the
// jump buffer set before each call into it; the frames a jump crosses hold no
// C++ object with a destructor, as all state lives in the source object.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string_view>
#include <vector>

#include "picture/picture_source.hpp"

namespace palomir::io::detail {
namespace {

// The unread part of the file. The offset never passes the size, so size - offset cannot wrap
// below zero.
struct ReadCursor {
    const png_byte* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // Comparing with the remainder avoids the overflow that offset + length could have. With size
    // 100 and offset 90, a request for 12 bytes exceeds the 10 left; png_error does not return, so
    // the copy below runs only when the bytes exist.
    if (length > cursor->size - cursor->offset) png_error(png, "the file ends early");
    std::memcpy(out, cursor->data + cursor->offset, length);
    cursor->offset += length;
}

void ignore_warning(png_structp, png_const_charp) {}

// libpng requires that an error handler never returns. The message is dropped here, since decode()
// reports one fixed reason for codec failures.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

constexpr std::string_view k_xmp_key = "XML:com.adobe.xmp";

class PngSource final : public PictureSource {
  public:
    PngSource() : PictureSource(PictureContainer::png) {}
    ~PngSource() override {
        // This also frees the memory that exif_ and xmp_ point into, so those views end with the
        // source. info_ may still be null when open() failed halfway, which libpng accepts.
        if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    }
    PngSource(const PngSource&) = delete;
    PngSource& operator=(const PngSource&) = delete;

    bool open(std::span<const std::byte> bytes);
    Status decode(RowSink& sink) override;

  private:
    bool read_header();
    void describe_color();
    bool read_rows(RowSink& sink);
    bool deliver(RowSink& sink, std::uint32_t first, std::uint32_t count, const png_byte* rows);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    ReadCursor cursor_;
    int passes_ = 1;
    std::vector<png_byte> rows_;
    Status sink_status_;
};

bool PngSource::read_header() {
    // An error in any libpng call below lands here a second time with a nonzero value, and the
    // header counts as unreadable. The buffer is valid only while this frame is active, so
    // decode() sets its own.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, &cursor_, read_from_memory);
    png_read_info(png_, info_);
    const int color_type = png_get_color_type(png_, info_);
    const int depth = png_get_bit_depth(png_, info_);
    // The conversions are only requested here and take effect in png_read_update_info, which must
    // therefore come after all of them. Together they leave samples of 8 or 16 bits and no
    // palette: a palette picture with a tRNS chunk comes out as 8-bit RGB with alpha, four
    // channels.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    if (depth == 16) png_set_swap(png_);  // to the little-endian order of our samples
    // Gives 7 for an Adam7 interlaced picture and 1 otherwise; read_rows has to run that many
    // passes.
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);

    // From here on the getters describe the converted rows, not the stored ones, so the layout
    // matches what png_read_row delivers.
    layout_.width = png_get_image_width(png_, info_);
    layout_.height = png_get_image_height(png_, info_);
    layout_.kind = png_get_bit_depth(png_, info_) == 16 ? SampleKind::u16 : SampleKind::u8;
    const int out_type = png_get_color_type(png_, info_);
    layout_.model = (out_type & PNG_COLOR_MASK_COLOR) ? ColorModel::rgb : ColorModel::grey;
    layout_.alpha = (out_type & PNG_COLOR_MASK_ALPHA) != 0;
    // The row buffers are sized from the layout while libpng writes by its own channel count; if
    // the two differed, a row could run past its buffer.
    if (png_get_channels(png_, info_) != layout_.channels()) return false;
    return layout_.width > 0 && layout_.height > 0;
}

void PngSource::describe_color() {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    // The order of the checks sets the precedence: an ICC profile wins over sRGB, and sRGB over
    // gAMA and cHRM. Each early return leaves the weaker statements unread.
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &profile_size) != 0 &&
        profile != nullptr) {
        color_.icc.assign(profile, profile + profile_size);
        return;
    }
    int intent = 0;
    if (png_get_sRGB(png_, info_, &intent) != 0) return;  // the default
    double file_gamma = 0.0;
    // Values outside this range leave the curve unset, so the default applies. A stored 0.45455
    // becomes an exponent of about 2.2.
    if (png_get_gAMA(png_, info_, &file_gamma) != 0 && file_gamma > 0.0 && file_gamma <= 1.0) {
        // The file's gamma is the exponent of encoding; decoding inverts it.
        color_.curve = ToneCurve{ToneCurve::Kind::gamma, 1.0 / file_gamma};
    }
    double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
    if (png_get_cHRM(png_, info_, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by) != 0) {
        color_.primaries = color::Primaries{{rx, ry}, {gx, gy}, {bx, by}};
        color_.white = color::Chromaticity{wx, wy};
    }
}

bool PngSource::open(std::span<const std::byte> bytes) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_on_error, ignore_warning);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return false;
    // Has to be filled before read_header(), which hands its address to libpng and reads through
    // it at once.
    cursor_ = {reinterpret_cast<const png_byte*>(bytes.data()), bytes.size(), 0};
    if (!read_header()) return false;
    describe_color();
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, info_, &exif_size, &exif) != 0 && exif != nullptr) {
        // A view into memory that info_ owns, not a copy.
        exif_ = {exif, exif_size};
    }
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(png_, info_, &texts, &count) > 0) {
        for (int i = 0; i < count; ++i) {
            // Only iTXt entries have a compression value this high, and only they fill
            // itxt_length; tEXt and zTXt entries with the same key are passed over. The first
            // match wins.
            if (texts[i].key != nullptr && k_xmp_key == texts[i].key &&
                texts[i].compression >= PNG_ITXT_COMPRESSION_NONE) {
                xmp_ = {reinterpret_cast<const std::uint8_t*>(texts[i].text), texts[i].itxt_length};
                break;
            }
        }
    }
    return true;
}

bool PngSource::deliver(RowSink& sink, std::uint32_t first, std::uint32_t count,
                        const png_byte* rows) {
    // Kept in a member so that decode() can tell a sink that refused the rows from a codec that
    // failed, and so that no Status lives in a frame a jump may cross.
    sink_status_ =
        sink.rows(first, count, reinterpret_cast<const std::byte*>(rows), layout_.row_bytes());
    return sink_status_.ok();
}

bool PngSource::read_rows(RowSink& sink) {
    const std::size_t row_bytes = layout_.row_bytes();
    if (passes_ > 1) {
        // Interlaced: every pass touches every row, so the whole picture is
        // assembled before any row is handed on.
        for (int pass = 0; pass < passes_; ++pass) {
            for (std::uint32_t y = 0; y < layout_.height; ++y) {
                // Each pass fills in only its own pixels and keeps the others, so every pass must
                // get the same buffer with its contents intact.
                png_read_row(png_, rows_.data() + y * row_bytes, nullptr);
            }
        }
        return deliver(sink, 0, layout_.height, rows_.data());
    }
    // Must not exceed the 16 rows that decode() allocates for pictures without interlacing. A
    // height of 40 is delivered as 16, 16 and 8 rows.
    constexpr std::uint32_t batch = 16;
    for (std::uint32_t first = 0; first < layout_.height; first += batch) {
        const std::uint32_t count = std::min(batch, layout_.height - first);
        for (std::uint32_t i = 0; i < count; ++i) {
            png_read_row(png_, rows_.data() + i * row_bytes, nullptr);
        }
        if (!deliver(sink, first, count, rows_.data())) return false;
    }
    return true;
}

Status PngSource::decode(RowSink& sink) {
    const std::size_t rows = passes_ > 1 ? layout_.height : 16;
    // Allocated before the jump buffer is set, so no jump can interrupt the vector while it grows.
    rows_.resize(layout_.row_bytes() * rows);
    // Volatile, because a plain local changed after setjmp has no defined value once a longjmp has
    // come back.
    volatile bool finished = false;
    if (setjmp(png_jmpbuf(png_)) == 0) finished = read_rows(sink);
    if (finished) return Status();
    // The sink's own error goes first and unchanged; if the sink was content, the failure came
    // from libpng.
    if (!sink_status_.ok()) return std::move(sink_status_);
    return picture_error(ErrorCode::decode_failed, k_cannot_decode);
}

}  // namespace

std::unique_ptr<PictureSource> open_png_source(std::span<const std::byte> bytes) {
    auto source = std::make_unique<PngSource>();
    // Destroying the rejected source also releases whatever libpng structures open() had created.
    if (!source->open(bytes)) return nullptr;
    return source;
}

}  // namespace palomir::io::detail
