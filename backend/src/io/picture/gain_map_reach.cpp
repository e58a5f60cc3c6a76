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

std::unique_ptr<PictureSource> opened(std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                      std::uint32_t height, ColorModel model) {
    std::unique_ptr<PictureSource> source = open_jpeg_source(std::as_bytes(jpeg));
    if (source == nullptr) return nullptr;
    const PixelLayout& layout = source->layout();
    if (layout.model != model || layout.alpha || layout.kind != SampleKind::u8 ||
        layout.width != width || layout.height != height) {
        return nullptr;
    }
    return source;
}

// The light of each code of the map's colour and the factor of each byte.
struct Reach {
    std::array<double, 256> light{};
    std::array<double, 256> factor{};

    explicit Reach(const GainMap& map) : light(gain_weights(map.color, {}).decoded) {
        for (std::size_t code = 0; code < factor.size(); ++code) {
            factor[code] = std::exp2(map.smallest + static_cast<double>(code) / 255.0 *
                                                        (map.largest - map.smallest));
        }
    }
    // The brightest value of `count` pixels with the map applied.
    double brightest(const std::uint8_t* codes, const std::uint8_t* bytes,
                     std::size_t count) const {
        double most = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            most = std::max(
                most, (light[codes[i]] + k_gain_map_offset) * factor[bytes[i]] - k_gain_map_offset);
        }
        return most;
    }
};

double stated_of(const GainMap& map, double brightest) {
    if (!(brightest > 0.0)) return map.headroom;
    const double reached = std::log2(brightest);
    return reached > map.headroom ? std::ceil(reached * 1e6) / 1e6 : map.headroom;
}

// The map's rows as they come, applied to the picture's codes of those rows.
class ReachRows final : public RowSink {
  public:
    ReachRows(const Reach& reach, std::span<const std::uint8_t> codes, std::uint32_t width)
        : reach_(reach), codes_(codes), width_(width) {}
    Status rows(std::uint32_t first, std::uint32_t count, const std::byte* data,
                std::size_t stride) override {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        for (std::uint32_t row = 0; row < count; ++row) {
            brightest = std::max(brightest,
                                 reach_.brightest(codes_.data() + std::size_t{first + row} * width_,
                                                  bytes + row * stride, width_));
        }
        return {};
    }
    double brightest = 0.0;

  private:
    const Reach& reach_;
    std::span<const std::uint8_t> codes_;
    std::uint32_t width_;
};

}  // namespace

Result<std::vector<std::uint8_t>> brightest_codes_of_jpeg(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t width,
                                                          std::uint32_t height) {
    std::unique_ptr<PictureSource> source = opened(jpeg, width, height, ColorModel::rgb);
    if (source == nullptr) return unreadable();
    const std::size_t pixels = std::size_t{width} * height;
    std::vector<std::uint8_t> codes;
    try {
        codes.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, "the gain map does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(pixels));
    }
    OneByteRows rows(codes, width, 3);
    if (!source->decode(rows)) return unreadable();
    return codes;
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
    return stated_of(map, Reach(map).brightest(codes.data(), map_bytes.data(), codes.size()));
}

Result<double> stated_headroom_of_jpeg(const GainMap& map, std::span<const std::uint8_t> codes,
                                       std::span<const std::uint8_t> map_jpeg) {
    PALOMIR_CHECK(codes.size() == std::size_t{map.width} * map.height,
                  "one decoded code a pixel of the map");
    std::unique_ptr<PictureSource> source =
        opened(map_jpeg, map.width, map.height, ColorModel::grey);
    if (source == nullptr) return unreadable();
    const Reach reach(map);
    ReachRows rows(reach, codes, map.width);
    if (!source->decode(rows)) return unreadable();
    return stated_of(map, rows.brightest);
}

}  // namespace palomir::io::detail
