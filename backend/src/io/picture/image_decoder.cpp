// The picture operations of picture_decoder.hpp over the codec layer of
// picture_source.hpp, the colour conversion and the Exif reader.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "picture/color_conversion.hpp"
#include "picture/half_float.hpp"
#include "picture/orientation.hpp"
#include "picture/picture_properties.hpp"
#include "picture/picture_source.hpp"
#include "picture/stored_values.hpp"

namespace palomir::io {
namespace {

using detail::ColorModel;
using detail::picture_error;
using detail::PictureSource;

// Opens encoded picture bytes as a PictureSource and turns that source into properties, linear
// float samples, an 8-bit mask or stored RGB values. The decoding entry points run in one order:
// open the source, read its layout and metadata, refuse what they cannot use, allocate the output,
// then call decode with a sink that receives batches of rows. The sinks write straight into
// buffers the caller allocated, so those buffers must be in place before decode starts. Failures
// travel back as Result errors, except in the lens and facts lookups, which go on with empty facts
// instead.
constexpr const char* k_unrecognized = "the picture decoder does not recognize the file";

// Both failures carry the same error code and differ only in their message. A source can keep
// reading from the span after it is opened, as the JPEG one does, so the bytes must outlive what
// is returned.
Result<std::unique_ptr<PictureSource>> open_source(std::span<const std::byte> bytes) {
    detail::OpenedSource opened = detail::open_picture_source(bytes);
    if (opened.source) return std::move(opened.source);
    if (opened.failure == detail::OpenFailure::empty) {
        return picture_error(ErrorCode::decode_unsupported, "the file is empty");
    }
    return picture_error(ErrorCode::decode_unsupported, k_unrecognized);
}

detail::PictureFacts facts_of(const PictureSource& source) {
    return detail::read_picture_facts(source.exif(), source.xmp());
}

PictureProperties properties_of(const PictureSource& source) {
    return detail::properties_from_facts(facts_of(source), source.layout().width,
                                         source.layout().height, source.upright());
}

// Converts decoded rows into the working colour space, straight into the
// image's samples.
class WorkingSink final : public detail::RowSink {
  public:
    // The converter and the buffer are held by reference and must outlive the sink. The scratch
    // row is sized only for float16, at four floats a pixel; float32 output needs none.
    WorkingSink(detail::LinearConverter& converter, PageAlignedBuffer& samples, std::uint32_t width,
                SampleType type)
        : converter_(converter), samples_(samples), width_(width), type_(type) {
        if (type_ == SampleType::float16) floats_.resize(std::size_t{width} * 4);
    }

    Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                std::size_t stride) override {
        const std::size_t row_bytes = std::size_t{width_} * 4 * sample_size(type_);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The place of a row follows from its index alone, with no padding between rows: at
            // 100 pixels of float16 a row takes 800 bytes, so row 3 starts at byte 2400.
            std::byte* out = samples_.data() + (std::size_t{first} + i) * row_bytes;
            if (type_ == SampleType::float32) {
                converter_.convert(data + i * stride, reinterpret_cast<float*>(out));
            } else {
                // The converter writes only 32-bit floats, so a half-float row goes through the
                // scratch row first. That row is overwritten each time, so one sink must not be
                // given rows from two threads at once.
                converter_.convert(data + i * stride, floats_.data());
                detail::halves_from_floats(floats_.data(), reinterpret_cast<std::uint16_t*>(out),
                                           floats_.size());
            }
        }
        return Status();
    }

  private:
    detail::LinearConverter& converter_;
    PageAlignedBuffer& samples_;
    std::uint32_t width_;
    SampleType type_;
    std::vector<float> floats_;
};

// A read-only mapping of a whole regular file, unmapped on every way out.
class MappedFile {
  public:
    // A failure here is not reported: the object just stays empty. A missing file, a directory and
    // a file of no bytes therefore look the same to the caller.
    explicit MappedFile(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            // The mapping stays valid after the descriptor is closed, so the descriptor need not
            // be kept. A length of zero would make mmap fail, hence the size test above.
            void* data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                                MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const std::byte*>(data);
                size_ = static_cast<std::size_t>(status.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The view is good only while this object lives.
    std::span<const std::byte> bytes() const { return {data_, size_}; }

  private:
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// Accepts exactly the well-formed sequences, and the empty text too. The lead byte gives the
// length and the first bits of the code point; the following bytes add six bits each.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // For E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length: the least code point that needs that many bytes. C0 80
        // decodes to 0, below 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800, a
        // surrogate, and is refused as well.
        const std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Maps 0 to 1 onto 0 to 255, rounding to the nearest: 0.5 gives 127.5 and so 128. Values above 1
// are held at 255, which keeps the cast in range.
std::uint8_t weight_byte(float value) {
    if (!(value > 0.0f)) return 0;  // negative and undefined values too
    return static_cast<std::uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
}

// Turns running out of memory into an error result, so that a large picture does not end in an
// exception. The elements start at zero, and a count of zero gives an empty vector.
template <typename T>
Result<std::vector<T>> allocate(std::size_t count) {
    try {
        return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
        return detail::pixels_memory_error(std::uint64_t{count} * sizeof(T));
    }
}

}  // namespace

std::span<const float> Image::float_samples() const {
    PALOMIR_CHECK(sample_type == SampleType::float32, "Image samples are not float32");
    return {reinterpret_cast<const float*>(samples.data()),
            std::size_t{properties.width} * properties.height * 4};
}

// Goes through the const overload to share its type check. Casting the const away is allowed
// because this object itself is not const.
std::span<float> Image::float_samples() {
    const std::span<const float> view = std::as_const(*this).float_samples();
    return {const_cast<float*>(view.data()), view.size()};
}

Result<PictureProperties> read_picture_properties(std::span<const std::byte> bytes) {
    Result<std::unique_ptr<PictureSource>> source = open_source(bytes);
    if (!source) return std::move(source).error();
    PictureProperties properties = properties_of(**source);
    if (properties.width == 0 || properties.height == 0) {
        return picture_error(ErrorCode::decode_unsupported, "the picture has no pixels");
    }
    return properties;
}

Result<PictureProperties> read_file_properties(const std::filesystem::path& path) {
    // Tested before the file system is touched, so such a path gets this message even when no file
    // is there.
    if (!is_utf8(path.native())) {
        return picture_error(ErrorCode::decode_unsupported, "the path is not UTF-8");
    }
    // Declared before the source on purpose: locals are destroyed in reverse order, so the source
    // is gone before the bytes it reads are unmapped.
    const MappedFile file(path);
    if (file.bytes().empty()) return picture_error(ErrorCode::decode_unsupported, k_unrecognized);
    Result<std::unique_ptr<PictureSource>> source = open_source(file.bytes());
    if (!source) return std::move(source).error();
    return properties_of(**source);
}

std::string lens_model_of_picture(std::span<const std::byte> bytes) {
    return detail::lens_of_facts(detail::picture_facts_of(bytes));
}

namespace detail {

// Bytes that no source opens give empty facts, not an error.
PictureFacts picture_facts_of(std::span<const std::byte> bytes) {
    const OpenedSource opened = open_picture_source(bytes);
    if (!opened.source) return {};
    return facts_of(*opened.source);
}

}  // namespace detail

Result<Image> decode_with_image_io(std::span<const std::byte> bytes, SampleType sample_type) {
    PALOMIR_CHECK(sample_type == SampleType::float32 || sample_type == SampleType::float16,
                  "a picture is decoded into 32-bit or 16-bit floats");
    Result<std::unique_ptr<PictureSource>> opened = open_source(bytes);
    if (!opened) return std::move(opened).error();
    PictureSource& source = **opened;
    Image image;
    // Must come before decode. The JPEG source's Exif and XMP views point into markers that
    // libjpeg frees when it finishes or aborts a decode.
    image.properties = properties_of(source);
    image.sample_type = sample_type;
    const detail::PixelLayout& layout = source.layout();
    if (layout.width == 0 || layout.height == 0) {
        return picture_error(ErrorCode::decode_unsupported, "the picture has no pixels");
    }
    // Widened to 64 bits before multiplying: 6000 by 4000 pixels in float32 need 384,000,000
    // bytes. The comparison below matters where size_t is narrower than that.
    const std::uint64_t size =
        std::uint64_t{layout.width} * layout.height * 4 * sample_size(sample_type);
    if (size > SIZE_MAX) return detail::pixels_memory_error(size);
    // Pictures fill hundreds of megabytes at once; huge pages save most of
    // the cost of faulting them in page by page.
    Result<PageAlignedBuffer> samples = allocate_bulk(static_cast<std::size_t>(size));
    if (!samples) return std::move(samples).error();
    image.samples = std::move(*samples);

    Result<std::unique_ptr<detail::LinearConverter>> converter =
        detail::make_linear_converter(layout, source.color(), color::k_rec2020_primaries);
    if (!converter) return std::move(converter).error();
    // The samples keep the row order the source delivers; no orientation is applied here, unlike
    // in decode_mask_image.
    WorkingSink sink(**converter, image.samples, layout.width, sample_type);
    if (Status status = source.decode(sink); !status) return std::move(status).error();
    return image;
}

Result<DecodedMask> decode_mask_image(std::span<const std::byte> bytes) {
    Result<std::unique_ptr<PictureSource>> opened = open_source(bytes);
    if (!opened) return std::move(opened).error();
    PictureSource& source = **opened;
    // Read ahead of decode for the same reason as in decode_with_image_io.
    const std::uint32_t orientation = properties_of(source).orientation;
    const detail::PixelLayout& layout = source.layout();
    const std::uint32_t width = layout.width;
    const std::uint32_t height = layout.height;
    if (width == 0 || height == 0) {
        return picture_error(ErrorCode::decode_unsupported, "the picture has no pixels");
    }
    const std::uint32_t long_edge = std::max(width, height);
    // Checked before the allocations, so an oversized picture costs no pixel memory.
    if (long_edge > k_mask_max_long_edge) {
        return invalid_argument("file",
                                fmt::format("the long edge is {} pixels, more than {}", long_edge,
                                            k_mask_max_long_edge),
                                "the picture is too large for a mask");
    }
    if (layout.model != ColorModel::grey && layout.model != ColorModel::rgb) {
        return picture_error(ErrorCode::decode_unsupported, "the picture is neither grey nor RGB");
    }
    const std::size_t n = std::size_t{width} * height;
    Result<std::vector<std::uint8_t>> brightness = allocate<std::uint8_t>(n);
    if (!brightness) return std::move(brightness).error();
    // Stays empty when the layout has no alpha.
    Result<std::vector<std::uint8_t>> transparency = allocate<std::uint8_t>(layout.alpha ? n : 0);
    if (!transparency) return std::move(transparency).error();

    const bool grey = layout.model == ColorModel::grey;
    detail::StoredValueSink sink(
        layout, [&](std::uint32_t y, const float* values, const float* alpha) {
            std::uint8_t* weights = brightness->data() + std::size_t{y} * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                // The sink hands over three values a pixel, for grey pictures too, where the first
                // one is enough. For RGB the luminance weights apply: pure red gives 0.2126 times
                // 255, stored as 54.
                const float* v = values + std::size_t{x} * 3;
                weights[x] =
                    weight_byte(grey ? v[0] : 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2]);
            }
            if (alpha != nullptr) {
                std::uint8_t* bytes_out = transparency->data() + std::size_t{y} * width;
                for (std::uint32_t x = 0; x < width; ++x) bytes_out[x] = weight_byte(alpha[x]);
            }
        });
    if (Status status = source.decode(sink); !status) return std::move(status).error();

    // One pixel below 255 is enough to take the whole mask from the alpha channel. A fully opaque
    // channel says nothing, so brightness is used then. The test sees rounded bytes: an alpha of
    // 0.999 becomes 255 and counts as opaque.
    const bool from_transparency =
        layout.alpha && std::any_of(transparency->begin(), transparency->end(),
                                    [](std::uint8_t a) { return a < 255; });
    const std::vector<std::uint8_t>& weights = from_transparency ? *transparency : *brightness;
    const detail::OrientedSize upright = detail::oriented_size(orientation, width, height);
    // Orienting needs a second buffer, since pixels move to other places. Its size is the same n,
    // because turning a picture only swaps its sides.
    Result<std::vector<std::uint8_t>> result = allocate<std::uint8_t>(n);
    if (!result) return std::move(result).error();
    detail::orient(orientation, weights.data(), width, height, 1, result->data());
    return DecodedMask{upright.width, upright.height, std::move(*result), from_transparency};
}

Result<RgbSamples> read_rgb_samples(std::span<const std::byte> bytes) {
    Result<std::unique_ptr<PictureSource>> opened = open_source(bytes);
    if (!opened) return std::move(opened).error();
    PictureSource& source = **opened;
    const detail::PixelLayout& layout = source.layout();
    // Grey and CMYK pictures are refused, not converted.
    if (layout.width == 0 || layout.height == 0 || layout.model != ColorModel::rgb) {
        return picture_error(ErrorCode::decode_unsupported, "the picture has no RGB pixels");
    }
    const std::size_t n = std::size_t{layout.width} * layout.height;
    RgbSamples samples{layout.width, layout.height, {}};
    Result<std::vector<float>> values = allocate<float>(n * 3);
    if (!values) return std::move(values).error();
    samples.values = std::move(*values);
    // Alpha is left unnamed and dropped. The values are copied as the sink delivers them, with no
    // conversion to the working colour space.
    detail::StoredValueSink sink(layout, [&](std::uint32_t y, const float* rgb, const float*) {
        // Rows are packed at three floats a pixel: at a width of 100, row 2 starts at element 600.
        std::copy(rgb, rgb + std::size_t{layout.width} * 3,
                  samples.values.begin() +
                      static_cast<std::ptrdiff_t>(std::size_t{y} * layout.width * 3));
    });
    if (Status status = source.decode(sink); !status) return std::move(status).error();
    return samples;
}

}  // namespace palomir::io
