/*
 * Decodes the built-in mark once and derives what the band needs from it: an 8-bit coverage map,
 * the first painted column and the brightest column near the top. Both columns are stored as
 * fractions of the width, so they hold at whatever size the mark is drawn.
 */
#include "frame/frame_mark.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/io/picture_decoder.hpp"

namespace palomir::io::detail {

namespace {

double srgb_encode(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

FrameMark build_mark() {
    Result<Image> image = decode_with_image_io(frame_mark_png(), SampleType::float32);
    PALOMIR_CHECK(image.ok() && image->properties.width > 0 && image->properties.height > 0,
                  "the mark compiled in is a picture");
    FrameMark mark;
    mark.width = image->properties.width;
    mark.height = image->properties.height;
    const std::span<const float> samples = image->float_samples();
    mark.rgba.assign(samples.begin(), samples.end());
    const std::size_t pixels = std::size_t{mark.width} * mark.height;
    mark.paint.resize(pixels);
    std::uint32_t first_lit = mark.width;
    for (std::size_t i = 0; i < pixels; ++i) {
        const double alpha =
            std::round(std::clamp(mark.rgba[4 * i + 3], 0.0f, 1.0f) * 255.0) / 255.0;
        // Alpha up to 0.1 becomes unpainted and the rest is stretched to the full range: 0.55
        // gives 127.
        const double value = std::round(255.0 * std::clamp((alpha - 0.1) / 0.9, 0.0, 1.0));
        mark.paint[i] = static_cast<std::uint8_t>(value);
        if (mark.paint[i] != 0)
            first_lit = std::min(first_lit, static_cast<std::uint32_t>(i % mark.width));
    }
    // `first_lit` still equal to the width means no painted pixel was found.
    mark.left = first_lit == mark.width ? 0.0 : static_cast<double>(first_lit) / mark.width;
    // The picture squeezed to r rows, of which the first third is summed:
    // the rows of the picture's top that those rows cover.
    const std::uint32_t quarter = mark.height / 4;
    const std::uint32_t r = quarter > 10 ? quarter : 10;
    // A height of 400 gives r = 100 and 33 * 400 / 100 = 132 rows. Heights below 4 give none, and
    // `light` then keeps its initial value.
    const auto top_rows = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(mark.height, std::uint64_t{r / 3} * mark.height / r));
    std::vector<double> sums(mark.width, 0.0);
    for (std::uint32_t y = 0; y < top_rows; ++y) {
        for (std::uint32_t x = 0; x < mark.width; ++x) {
            const float* p = &mark.rgba[4 * (std::size_t{y} * mark.width + x)];
            // Rec. 2020 luminance over black, as a grey picture holds it.
            const double luminance = 0.2627 * p[0] + 0.6780 * p[1] + 0.0593 * p[2];
            sums[x] += srgb_encode(std::clamp(luminance, 0.0, 1.0));
        }
    }
    if (top_rows > 0) {
        const auto brightest = std::max_element(sums.begin(), sums.end());
        // The half points at the column's centre; among equal sums the leftmost column wins.
        mark.light = (static_cast<double>(brightest - sums.begin()) + 0.5) / mark.width;
    }
    return mark;
}

}  // namespace

const FrameMark& mark() {
    // Built on the first call, which the language guards against concurrent callers; the reference
    // stays valid afterwards.
    static const FrameMark built = build_mark();
    return built;
}

}  // namespace palomir::io::detail
