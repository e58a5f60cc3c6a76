// HEIF pictures (HEIC and AVIF) through libheif. libheif applies the file's
// rotation and mirror boxes while decoding, so the rows arrive upright.

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "picture/picture_source.hpp"

namespace palomir::io::detail {
namespace {

// Wider pictures are refused before decoding.
constexpr int k_max_width = 1 << 16;

// Codes that share a curve share a case: the BT.601 and BT.2020 ones use the BT.709 curve.
// describe_color stores the result directly, so an unlisted code leaves the colour description
// without a curve.
std::optional<ToneCurve> curve_of(heif_transfer_characteristics transfer) {
    switch (transfer) {
        case heif_transfer_characteristic_IEC_61966_2_1:
            return ToneCurve{ToneCurve::Kind::srgb};
        case heif_transfer_characteristic_linear:
            return ToneCurve{ToneCurve::Kind::linear};
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
            return ToneCurve{ToneCurve::Kind::bt709};
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
            return ToneCurve{ToneCurve::Kind::gamma, 2.2};
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
            return ToneCurve{ToneCurve::Kind::gamma, 2.8};
        default:
            return std::nullopt;  // the sRGB curve
    }
}

// One open picture: open() reads the file's structure and fills the layout, colour and metadata,
// and decode() later produces the samples from the handle kept here. The context reads the
// caller's bytes without copying them, so they must stay in place for as long as the source is in
// use.
class HeifSource final : public PictureSource {
  public:
    HeifSource() : PictureSource(PictureContainer::heif) { upright_ = true; }
    // open() can stop halfway, hence the null tests. The handle goes before the context it came
    // from.
    ~HeifSource() override {
        if (handle_ != nullptr) heif_image_handle_release(handle_);
        if (context_ != nullptr) heif_context_free(context_);
    }
    // A copy would release the same handle and context a second time.
    HeifSource(const HeifSource&) = delete;
    HeifSource& operator=(const HeifSource&) = delete;

    bool open(std::span<const std::byte> bytes);
    Status decode(RowSink& sink) override;

  private:
    void describe_color();
    void read_metadata();

    heif_context* context_ = nullptr;
    heif_image_handle* handle_ = nullptr;
    int bits_ = 8;
    // exif_ is a view into this buffer, so it must not change once filled. Being non-empty also
    // marks that the file's Exif block has been taken.
    std::vector<std::uint8_t> exif_storage_;
    std::vector<std::uint8_t> xmp_storage_;
};

// An ICC profile wins over the coded (nclx) description, and only one of them is used. With
// neither, color_ keeps what it had.
void HeifSource::describe_color() {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle_);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle_);
        std::vector<std::uint8_t> icc(size);
        // An empty or unreadable profile is not an error; the nclx description below is tried
        // instead.
        if (size > 0 &&
            heif_image_handle_get_raw_color_profile(handle_, icc.data()).code == heif_error_Ok) {
            color_.icc = std::move(icc);
            return;
        }
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle_, &nclx).code != heif_error_Ok ||
        nclx == nullptr) {
        return;
    }
    // Unspecified primaries leave primaries and white point untouched, while the transfer curve is
    // still taken.
    if (nclx->color_primaries != heif_color_primaries_unspecified) {
        color_.primaries =
            color::Primaries{{nclx->color_primary_red_x, nclx->color_primary_red_y},
                             {nclx->color_primary_green_x, nclx->color_primary_green_y},
                             {nclx->color_primary_blue_x, nclx->color_primary_blue_y}};
        color_.white =
            color::Chromaticity{nclx->color_primary_white_x, nclx->color_primary_white_y};
    }
    color_.curve = curve_of(nclx->transfer_characteristics);
    // libheif allocated the profile for this call, so it is freed here once its values are copied.
    heif_nclx_color_profile_free(nclx);
}

// Keeps the first usable Exif block and the first usable XMP block. Metadata that cannot be read
// is passed over and does not stop the picture from opening.
void HeifSource::read_metadata() {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle_, nullptr);
    if (count <= 0) return;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle_, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const char* type_text = heif_image_handle_get_metadata_type(handle_, id);
        const char* content_text = heif_image_handle_get_metadata_content_type(handle_, id);
        // A string_view must not be built from a null pointer, so a missing text becomes an empty
        // one and matches nothing.
        const std::string_view type = type_text != nullptr ? type_text : "";
        const std::string_view content = content_text != nullptr ? content_text : "";
        const bool is_exif = type == "Exif";
        const bool is_xmp = type == "mime" && content == "application/rdf+xml";
        // Goes on only for a kind that is wanted and not yet stored: a second Exif block fails the
        // left half, and being no XMP fails the right.
        if ((!is_exif || !exif_storage_.empty()) && (!is_xmp || !xmp_storage_.empty())) continue;
        std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle_, id));
        // The storage stays empty on failure, so a later block of the same kind still gets its
        // chance.
        if (data.empty() ||
            heif_image_handle_get_metadata(handle_, id, data.data()).code != heif_error_Ok) {
            continue;
        }
        if (is_exif) {
            // A big-endian offset from the end of its four bytes to the TIFF header.
            if (data.size() < 4) continue;
            // Widened before shifting, since a byte promoted to int could overflow when moved up
            // by 24 bits.
            const std::uint32_t offset = (std::uint32_t{data[0]} << 24) |
                                         (std::uint32_t{data[1]} << 16) |
                                         (std::uint32_t{data[2]} << 8) | data[3];
            // The size is known to be at least 4 here, so the subtraction cannot wrap.
            if (offset > data.size() - 4) continue;
            exif_storage_ = std::move(data);
            // Taken after the move, so that the view refers to the member that lives on. An offset
            // of 0 starts at byte 4; an offset of 6 skips six more bytes and starts at 10.
            exif_ = std::span<const std::uint8_t>(exif_storage_).subspan(4 + offset);
        } else {
            xmp_storage_ = std::move(data);
            xmp_ = xmp_storage_;
        }
    }
}

// Returns false at the first step that fails and leaves the cleanup to the destructor. Nothing is
// decoded yet; size, alpha and depth come from the image handle.
bool HeifSource::open(std::span<const std::byte> bytes) {
    context_ = heif_context_alloc();
    if (context_ == nullptr) return false;
    // Set ahead of the read so that it already holds while the file is parsed.
    heif_context_set_maximum_image_size_limit(context_, k_max_width);
    if (heif_context_read_from_memory_without_copy(context_, bytes.data(), bytes.size(), nullptr)
            .code != heif_error_Ok) {
        return false;
    }
    if (heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok) {
        return false;
    }
    const int width = heif_image_handle_get_width(handle_);
    const int height = heif_image_handle_get_height(handle_);
    if (width <= 0 || height <= 0) return false;
    layout_.width = static_cast<std::uint32_t>(width);
    layout_.height = static_cast<std::uint32_t>(height);
    layout_.model = ColorModel::rgb;
    layout_.alpha = heif_image_handle_has_alpha_channel(handle_) != 0;
    layout_.alpha_premultiplied =
        layout_.alpha && heif_image_handle_is_premultiplied_alpha(handle_) != 0;
    bits_ = heif_image_handle_get_luma_bits_per_pixel(handle_);
    // Any depth above 8 is delivered as 16-bit samples, so a 10-bit picture is announced as u16
    // and stretched in decode().
    layout_.kind = bits_ > 8 ? SampleKind::u16 : SampleKind::u8;
    // Both calls need handle_, so they come after the primary image has been found.
    describe_color();
    read_metadata();
    return true;
}

// Asks libheif for interleaved RGB in the form the layout announced, then hands the rows to the
// sink. A failure of libheif becomes a decode error; a failure of the sink is returned as it is.
Status HeifSource::decode(RowSink& sink) {
    const bool wide = layout_.kind == SampleKind::u16;
    const heif_chroma chroma =
        layout_.alpha ? (wide ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                      : (wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    heif_image* image = nullptr;
    if (heif_decode_image(handle_, &image, heif_colorspace_RGB, chroma, nullptr).code !=
            heif_error_Ok ||
        image == nullptr) {
        return picture_error(ErrorCode::decode_failed, k_cannot_decode);
    }
    // Frees the decoded image on each return below, including those where the sink stops early.
    struct Release {
        heif_image* image;
        ~Release() { heif_image_release(image); }
    } release{image};

    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    // The sink is told of rows sized by the layout from open(), so a decoded picture of another
    // size would be read past its rows.
    if (plane == nullptr || stride <= 0 ||
        heif_image_get_width(image, heif_channel_interleaved) != static_cast<int>(layout_.width) ||
        heif_image_get_height(image, heif_channel_interleaved) !=
            static_cast<int>(layout_.height)) {
        return picture_error(ErrorCode::decode_failed, k_cannot_decode);
    }
    const std::size_t row_bytes = layout_.row_bytes();
    // Samples that already fill their type go out in one call, with libheif's stride covering the
    // padding between rows.
    if (!wide || bits_ >= 16) {
        return sink.rows(0, layout_.height, reinterpret_cast<const std::byte*>(plane),
                         static_cast<std::size_t>(stride));
    }
    // 10 and 12 bits are stretched to the full 16-bit range.
    const int depth = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
    // 1023 for 10 bits, 4095 for 12. The clamp keeps the shift in range and the divisor above
    // zero, whatever depth is reported.
    const std::uint32_t maximum = (1u << std::clamp(depth, 9, 16)) - 1;
    std::vector<std::uint16_t> row(row_bytes / 2);
    for (std::uint32_t y = 0; y < layout_.height; ++y) {
        const std::uint8_t* from = plane + std::size_t{y} * static_cast<std::size_t>(stride);
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::uint16_t value = 0;
            // Copied bytewise because the plane is a byte pointer with no promise of 16-bit
            // alignment.
            std::memcpy(&value, from + i * 2, 2);
            // Adding half the divisor rounds to nearest: at 10 bits 1023 becomes 65535 and 512
            // becomes 32800. The minimum keeps a stray higher code from exceeding 65535, and even
            // at 16 bits the sum stays below 2^32.
            row[i] = static_cast<std::uint16_t>(
                (std::min<std::uint32_t>(value, maximum) * 65535u + maximum / 2) / maximum);
        }
        // Sends one row at a time from a buffer that is refilled for the next, packed without
        // padding.
        if (Status status =
                sink.rows(y, 1, reinterpret_cast<const std::byte*>(row.data()), row_bytes);
            !status) {
            return status;
        }
    }
    return Status();
}

}  // namespace

// Null means that libheif could not open the bytes as a picture; the half-opened source is
// destroyed on the way out and releases what it held.
std::unique_ptr<PictureSource> open_heif_source(std::span<const std::byte> bytes) {
    auto source = std::make_unique<HeifSource>();
    if (!source->open(bytes)) return nullptr;
    return source;
}

}  // namespace palomir::io::detail
