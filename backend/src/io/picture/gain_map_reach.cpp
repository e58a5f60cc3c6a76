#include "picture/gain_map_reach.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "palomir/foundation/check.hpp"
#include "picture/picture_source.hpp"

namespace palomir::io::detail {
namespace {

Error unreadable() {
    return Error(ErrorCode::decode_failed, "a picture of the file cannot be read back");
}

// Each decoded row's pixels turned into one byte each: the grey value, or
// the brightest of red, green and blue.
class OneByteRows final : public RowSink {
  public:
    OneByteRows(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t channels)
        : out_(out), width_(width), channels_(channels) {}
    Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                std::size_t stride) override {
        const auto* samples = reinterpret_cast<const std::uint8_t*>(data);
        for (std::uint32_t row = 0; row < count; ++row) {
            const std::uint8_t* pixel = samples + row * stride;
            std::uint8_t* target = out_.data() + std::size_t{first + row} * width_;
            for (std::uint32_t x = 0; x < width_; ++x, pixel += channels_) {
                target[x] = channels_ == 1 ? pixel[0] : largest_code(pixel);
            }
        }
        return {};
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t width_;
    std::uint32_t channels_;
};

Result<std::vector<std::uint8_t>> one_byte_a_pixel(std::span<const std::uint8_t> jpeg,
                                                   std::uint32_t width, std::uint32_t height,
                                                   ColorModel model) {
    std::unique_ptr<PictureSource> source = open_jpeg_source(std::as_bytes(jpeg));
    if (source == nullptr) return unreadable();
    const PixelLayout& layout = source->layout();
    if (layout.model != model || layout.alpha || layout.kind != SampleKind::u8 ||
        layout.width != width || layout.height != height) {
        return unreadable();
    }
    const std::size_t pixels = std::size_t{width} * height;
    std::vector<std::uint8_t> out;
    try {
        out.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, "the gain map does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(pixels));
    }
    OneByteRows rows(out, width, model == ColorModel::grey ? 1 : 3);
    if (!source->decode(rows)) return unreadable();
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> brightest_codes_of_jpeg(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t width,
                                                          std::uint32_t height) {
    return one_byte_a_pixel(jpeg, width, height, ColorModel::rgb);
}

Result<std::vector<std::uint8_t>> grey_of_jpeg(std::span<const std::uint8_t> jpeg,
                                               std::uint32_t width, std::uint32_t height) {
    return one_byte_a_pixel(jpeg, width, height, ColorModel::grey);
}

void hold_at_decoded_picture(GainMap& map, std::span<const std::uint8_t> codes) {
    PALOMIR_CHECK(codes.size() == map.bytes.size(), "one decoded code a pixel of the map");
    const double spread = map.largest - map.smallest;
    if (!(spread > 0.0)) return;
    const double scale = 255.0 / spread;
    const std::array<double, 256> ceilings =
        gain_ceilings(gain_weights(map.color, {}), map.headroom);
    // The largest byte whose gain stays within each code's ceiling.
    std::array<std::uint8_t, 256> most{};
    for (std::size_t code = 0; code < most.size(); ++code) {
        const double position =
            std::clamp(std::floor((ceilings[code] - map.smallest) * scale), 0.0, 255.0);
        auto byte = static_cast<std::uint8_t>(position);
        if (byte > 0 && map.smallest + byte / scale > ceilings[code]) --byte;
        most[code] = byte;
    }
    std::uint8_t* bytes = map.bytes.data();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        bytes[i] = std::min(bytes[i], most[codes[i]]);
    }
}

double stated_headroom(const GainMap& map, std::span<const std::uint8_t> codes,
                       std::span<const std::uint8_t> map_bytes) {
    PALOMIR_CHECK(codes.size() == map_bytes.size(), "one decoded code and byte a pixel");
    const std::array<double, 256>& light = gain_weights(map.color, {}).decoded;
    std::array<double, 256> factor{};
    for (std::size_t code = 0; code < factor.size(); ++code) {
        factor[code] = std::exp2(map.smallest +
                                 static_cast<double>(code) / 255.0 * (map.largest - map.smallest));
    }
    double brightest = 0.0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        brightest =
            std::max(brightest, (light[codes[i]] + k_gain_map_offset) * factor[map_bytes[i]] -
                                    k_gain_map_offset);
    }
    if (!(brightest > 0.0)) return map.headroom;
    const double reached = std::log2(brightest);
    return reached > map.headroom ? std::ceil(reached * 1e6) / 1e6 : map.headroom;
}

}  // namespace palomir::io::detail
