/*
 * Smooths single-channel float pictures, stored row by row, with a gaussian blur or a plain window
 * mean. Both filter the rows into an intermediate picture and then filter that one down the
 * columns, which avoids visiting the whole square window for each pixel. They differ at the
 * borders: the blur repeats the edge value outside the picture, while the mean leaves outside
 * positions out and divides by the number that remain. gaussian_blur prepares the taps and buffers
 * and hands them to gaussian_blur_into, which works on buffers its caller supplies.
 */
#include "palomir/merge/filters.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "blur.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {
namespace {

// The vertical passes walk the picture in strips of this many columns, so the
// rows a window reads stay in cache on wide pictures.
constexpr std::size_t kStripColumns = 1024;

}  // namespace

// The taps reach three sigmas to each side and at least one pixel, so their number is odd and the
// middle one sits on the pixel itself: sigma 1.5 gives radius 5 and 11 taps, sigma 0.2 gives
// radius 1 and 3 taps.
std::vector<float> gaussian_taps(double sigma) {
    PALOMIR_CHECK(std::isfinite(sigma) && sigma > 0, "a blur's sigma is finite and above 0");
    const auto radius = static_cast<std::ptrdiff_t>(std::max(std::ceil(3.0 * sigma), 1.0));
    std::vector<double> weights;
    weights.reserve(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (std::ptrdiff_t i = -radius; i <= radius; ++i) {
        const double weight = std::exp(-static_cast<double>(i * i) / (2.0 * sigma * sigma));
        weights.push_back(weight);
        sum += weight;
    }
    std::vector<float> taps(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Dividing by the sum makes the taps add up to 1 apart from rounding, so a flat picture
        // keeps its level although the tails are cut off.
        taps[i] = static_cast<float>(weights[i] / sum);
    }
    return taps;
}

// across and result each need room for w x h floats and must not overlap, since the vertical pass
// reads rows of across around the one it writes. Their earlier contents do not matter, because
// each row is zeroed before it accumulates.
void gaussian_blur_into(const float* values, std::size_t w, std::size_t h,
                        std::span<const float> taps, float* across, float* result) {
    if (w == 0 || h == 0) {
        return;
    }
    const std::size_t count = taps.size();
    const std::size_t radius = count / 2;

    // Horizontal pass through a row padded with its edge values: each output is
    // accumulated tap by tap in tap order, and the inner loop runs over columns.
    std::vector<float> padded(w + 2 * radius);
    for (std::size_t y = 0; y < h; ++y) {
        const float* row = values + y * w;
        // With radius 1 the row a b c d becomes a a b c d d, so the first output weighs a, a and
        // b, and the inner loop needs no border test.
        std::fill_n(padded.begin(), radius, row[0]);
        std::copy_n(row, w, padded.begin() + static_cast<std::ptrdiff_t>(radius));
        std::fill_n(padded.begin() + static_cast<std::ptrdiff_t>(radius + w), radius, row[w - 1]);
        float* out = across + y * w;
        std::fill_n(out, w, 0.0f);
        for (std::size_t t = 0; t < count; ++t) {
            const float tap = taps[t];
            const float* source = padded.data() + t;
            for (std::size_t x = 0; x < w; ++x) {
                out[x] += tap * source[x];
            }
        }
    }

    // Vertical pass, rows clamped to the picture, in strips of columns.
    const auto last_row = static_cast<std::ptrdiff_t>(h) - 1;
    for (std::size_t x0 = 0; x0 < w; x0 += kStripColumns) {
        const std::size_t strip = std::min(kStripColumns, w - x0);
        for (std::size_t y = 0; y < h; ++y) {
            float* out = result + y * w + x0;
            std::fill_n(out, strip, 0.0f);
            for (std::size_t t = 0; t < count; ++t) {
                // The row is worked out signed because a window can start above the picture: y 0,
                // tap 0 and radius 2 give -2, which is clamped to row 0.
                const std::ptrdiff_t source_row = std::clamp(
                    static_cast<std::ptrdiff_t>(y + t) - static_cast<std::ptrdiff_t>(radius),
                    std::ptrdiff_t{0}, last_row);
                const float tap = taps[t];
                const float* source = across + static_cast<std::size_t>(source_row) * w + x0;
                for (std::size_t x = 0; x < strip; ++x) {
                    out[x] += tap * source[x];
                }
            }
        }
    }
}

std::vector<float> gaussian_blur(std::span<const float> values, std::uint32_t width,
                                 std::uint32_t height, double sigma) {
    const std::size_t w = width;
    const std::size_t h = height;
    PALOMIR_CHECK(values.size() == w * h, "a blurred picture holds width x height values");
    const std::vector<float> taps = gaussian_taps(sigma);
    std::vector<float> result(w * h);
    // Left uninitialised, as the horizontal pass writes each value before the vertical pass reads
    // it.
    const std::unique_ptr<float[]> across(new float[w * h]);
    gaussian_blur_into(values.data(), w, h, taps, across.get(), result.data());
    return result;
}

// The number of columns in a window depends on x alone, so averaging the row means down a column
// gives the mean of the whole clipped rectangle, rounding aside. A negative radius counts as 0, a
// window of one pixel.
std::vector<float> box_mean(std::span<const float> values, std::uint32_t width,
                            std::uint32_t height, int radius) {
    const std::size_t w = width;
    const std::size_t h = height;
    PALOMIR_CHECK(values.size() == w * h, "an averaged picture holds width x height values");
    if (w == 0 || h == 0) {
        return {};
    }
    // A window wider than the picture is clipped to it anyway; bounding the
    // radius keeps the index arithmetic far from overflow.
    const auto r = static_cast<std::ptrdiff_t>(
        std::clamp<std::int64_t>(radius, 0, static_cast<std::int64_t>(std::max(w, h))));
    const auto sw = static_cast<std::ptrdiff_t>(w);
    const auto sh = static_cast<std::ptrdiff_t>(h);

    // Horizontal pass: a running sum over the window's columns inside the row.
    std::vector<float> across(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const float* row = values.data() + y * w;
        float* out = across.data() + y * w;
        double sum = 0;
        // Primes the sum for x 0 with columns 0 to r, or with the whole row when it is shorter.
        for (std::ptrdiff_t x = 0; x <= std::min(r, sw - 1); ++x) {
            sum += row[x];
        }
        for (std::ptrdiff_t x = 0; x < sw; ++x) {
            // In a row of 5 with r 1 this is 2 at x 0, 3 at x 1 and 2 again at x 4.
            const std::ptrdiff_t columns =
                std::min(x + r, sw - 1) - std::max(x - r, std::ptrdiff_t{0}) + 1;
            out[x] = static_cast<float>(sum / static_cast<double>(columns));
            // The sum moves on only after it was used: with r 1, x 1 averages columns 0 to 2, then
            // column 3 enters and column 0 leaves, ready for x 2.
            if (x + r + 1 < sw) {
                sum += row[x + r + 1];
            }
            if (x - r >= 0) {
                sum -= row[x - r];
            }
        }
    }

    // Vertical pass: one row of running column sums.
    std::vector<float> result(w * h);
    // Doubles keep rounding errors small while rows are added and subtracted all the way down the
    // picture.
    std::vector<double> sums(w, 0.0);
    for (std::ptrdiff_t y = 0; y <= std::min(r, sh - 1); ++y) {
        const float* row = across.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            sums[x] += row[x];
        }
    }
    for (std::ptrdiff_t y = 0; y < sh; ++y) {
        const auto rows =
            static_cast<double>(std::min(y + r, sh - 1) - std::max(y - r, std::ptrdiff_t{0}) + 1);
        float* out = result.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            out[x] = static_cast<float>(sums[x] / rows);
        }
        if (y + r + 1 < sh) {
            const float* entering = across.data() + static_cast<std::size_t>(y + r + 1) * w;
            for (std::size_t x = 0; x < w; ++x) {
                sums[x] += entering[x];
            }
        }
        if (y - r >= 0) {
            const float* leaving = across.data() + static_cast<std::size_t>(y - r) * w;
            for (std::size_t x = 0; x < w; ++x) {
                sums[x] -= leaving[x];
            }
        }
    }
    return result;
}

}  // namespace palomir::merge::detail
