/*
 * Converts four-float pixels into log2 luminance and a usable flag for each pixel. The flags are
 * taken from linear light, so the first loop fills both arrays and the second then takes the
 * logarithms in place.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/alignment.hpp"

namespace palomir::merge::detail {

FrameLuminance frame_luminance(std::span<const float> samples, std::uint32_t width,
                               std::uint32_t height, float floor, float clip) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    PALOMIR_CHECK(samples.size() == 4 * count,
                  "a rendition holds four floats for each of its width x height pixels");
    FrameLuminance result;
    result.width = width;
    result.height = height;
    result.values.resize(count);
    result.usable.resize(count);
    // Two stops under floor. With a positive floor this keeps the logarithm finite for black or
    // negative samples: floor 0.01 stores nothing below log2(0.0025), about -8.64.
    const float darkest = floor * 0.25f;
    // Split in two loops: the flags vectorise, the logarithms do not.
    for (std::size_t i = 0; i < count; ++i) {
        const float red = samples[4 * i];
        const float green = samples[4 * i + 1];
        const float blue = samples[4 * i + 2];
        const float coverage = samples[4 * i + 3];
        const float luminance = 0.2627f * red + 0.678f * green + 0.0593f * blue;
        const float brightest = std::max(std::max(red, green), blue);
        result.values[i] = std::max(luminance, darkest);
        // The brightest channel is tested, not the luminance: with clip 0.95, a pixel of 0.1, 0.1,
        // 1.0 has luminance 0.15 but is rejected.
        result.usable[i] =
            static_cast<std::uint8_t>(coverage > 0.999f && luminance >= floor && brightest < clip);
    }
    for (float& value : result.values) {
        value = std::log2(value);
    }
    return result;
}

}  // namespace palomir::merge::detail
