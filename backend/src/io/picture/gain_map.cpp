#include "picture/gain_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"

namespace palomir::io::detail {
namespace {

struct Range {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
};

}  // namespace

GainWeights gain_weights(PictureColor color, const std::array<double, 3>& luminance) {
    GainWeights weights;
    for (int code = 0; code < 256; ++code) {
        const double x = code / 255.0;
        if (color == PictureColor::adobe_rgb) {
            weights.decoded[code] = std::pow(x, 2.19921875);
        } else {
            weights.decoded[code] = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        }
    }
    weights.luminance = luminance;
    return weights;
}

Result<GainMap> gain_map_of(const OutputPicture& picture, PictureColor color) {
    PALOMIR_CHECK(picture.hdr.has_value() && picture.bits == 8,
                  "a gain map is made of an 8-bit picture with its rendition");
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    GainMap map;
    map.width = picture.width;
    map.height = picture.height;
    map.headroom = picture.hdr->headroom;
    map.color = color;
    try {
        map.bytes.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, "the gain map does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(pixels));
    }
    const GainWeights weights = gain_weights(color, picture.hdr->luminance);
    const std::array<double, 256> ceilings = gain_ceilings(weights, map.headroom);
    const std::uint8_t* samples = picture.samples.data();
    const float* values = picture.hdr->values.data();
    const std::uint32_t height = picture.height;
    const std::size_t width = picture.width;
    const std::uint32_t parts = parts_for(height, std::max<std::uint64_t>(1, (1u << 16) / width));
    const auto rows_of = [&](std::uint32_t part) {
        return std::pair<std::uint32_t, std::uint32_t>(
            static_cast<std::uint32_t>(std::uint64_t{height} * part / parts),
            static_cast<std::uint32_t>(std::uint64_t{height} * (part + 1) / parts));
    };

    // Two passes that compute every gain alike, the first for the range and
    // the second for the bytes, rather than one array of a double a pixel: a
    // 24-megapixel map would hold 192 MB beside the rendition for it.
    std::vector<Range> ranges(parts);
    run_in_parts(parts, [&](std::uint32_t part) {
        const auto [first, end] = rows_of(part);
        Range range;
        for (std::size_t at = first * width; at < end * width; ++at) {
            const std::uint8_t* pixel = samples + 3 * at;
            const double gain = std::min(pixel_gain(weights, pixel, values + 3 * at),
                                         ceilings[largest_code(pixel)]);
            range.smallest = std::min(range.smallest, gain);
            range.largest = std::max(range.largest, gain);
        }
        ranges[part] = range;
    });
    Range range;
    for (const Range& part : ranges) {
        range.smallest = std::min(range.smallest, part.smallest);
        range.largest = std::max(range.largest, part.largest);
    }
    map.smallest = range.smallest;
    map.largest = range.largest;
    const double spread = range.largest - range.smallest;
    if (!(spread > 0.0)) {
        std::fill(map.bytes.begin(), map.bytes.end(), std::uint8_t{0});
        return map;
    }
    const double scale = 255.0 / spread;
    std::uint8_t* bytes = map.bytes.data();
    run_in_parts(parts, [&](std::uint32_t part) {
        const auto [first, end] = rows_of(part);
        for (std::size_t at = first * width; at < end * width; ++at) {
            const std::uint8_t* pixel = samples + 3 * at;
            bytes[at] = gain_code_within(pixel_gain(weights, pixel, values + 3 * at),
                                         ceilings[largest_code(pixel)], range.smallest, scale);
        }
    });
    return map;
}

}  // namespace palomir::io::detail
