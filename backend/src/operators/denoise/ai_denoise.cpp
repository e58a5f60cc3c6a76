/*
 * Prepares a linear picture for a denoising model and turns the model's output into a change per
 * pixel. A gain is chosen from the median luminance, the picture is multiplied by it and encoded
 * as sRGB codes, and the model's codes are later decoded and divided by it again. Encoding and
 * change must therefore be given the same gain. The linear input holds four interleaved floats per
 * pixel, while the codes and the model's output hold one plane per colour.
 */
#include "palomir/operators/ai_denoise.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/model_colors.hpp"

namespace palomir::operators {

namespace {

// From 2^21 pixels on, the median is taken over every step-th pixel only.
constexpr std::size_t k_sampled_from = 2097152;

// Reaches three pixels to every side: a 7 x 7 window.
constexpr std::size_t k_reach = 3;
constexpr std::size_t k_window = 2 * k_reach + 1;

// Orders NaN before every number, so the selection stays well defined.
bool number_less(float a, float b) { return (std::isnan(a) && !std::isnan(b)) || a < b; }

// 0 below 0, 1 above 1 and for NaN.
float clip(float v) { return v < 0.0f ? 0.0f : (v < 1.0f ? v : 1.0f); }

// Clips before decoding, so the result stays in 0 to 1 and a NaN decodes to 1.
float srgb_decode(float v) {
    const float d = clip(v);
    return d <= 0.04045f ? d / 12.92f : std::pow((d + 0.055f) / 1.055f, 2.4f);
}

// The largest of 0 and the values within k_reach columns of each column.
void horizontal_maximum(const float* row, std::size_t width, float* out) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from = x >= k_reach ? x - k_reach : 0;
        const std::size_t to = std::min(width - 1, x + k_reach);
        float m = 0.0f;
        for (std::size_t i = from; i <= to; ++i) m = row[i] > m ? row[i] : m;
        out[x] = m;
    }
}

}  // namespace

float ai_denoise_gain(std::span<const float> linear, std::size_t pixels) {
    PALOMIR_CHECK(pixels > 0 && linear.size() >= pixels * 4,
                  "the image has pixels and holds every one");
    // Keeps the sample count between 2^20 and 1.5 times that once sampling starts: 24,000,000
    // pixels give a step of 22 and about 1.09 million luminances.
    const std::size_t step = pixels >= k_sampled_from ? pixels >> 20 : 1;
    std::vector<float> luminances;
    luminances.reserve(pixels / step + 1);
    for (std::size_t i = 0; i < pixels; i += step) {
        const float* p = linear.data() + 4 * i;
        luminances.push_back((0.2126f * p[0] + 0.7152f * p[1]) + 0.0722f * p[2]);
    }
    const auto middle = luminances.begin() + static_cast<std::ptrdiff_t>(luminances.size() / 2);
    std::nth_element(luminances.begin(), middle, luminances.end(), number_less);
    const float median = *middle;
    // Written as a negation so that a NaN median takes this way out along with zero and negative
    // ones, before the division. Otherwise a median of 0.09 gives a gain of 2, and the result
    // stays within 1 to 16.
    if (!(median > 0.0f)) return 16.0f;
    const float gain = 0.18f / median;
    if (gain > 16.0f) return 16.0f;
    if (gain < 1.0f) return 1.0f;
    return gain;
}

void ai_denoise_codes(std::span<const float> linear, std::size_t pixels, float gain,
                      std::span<float> codes) {
    PALOMIR_CHECK(linear.size() >= pixels * 4 && codes.size() >= pixels * 3,
                  "the image and the codes hold every pixel");
    for (std::size_t c = 0; c < 3; ++c) {
        float* plane = codes.data() + c * pixels;
        for (std::size_t i = 0; i < pixels; ++i) {
            // Everything from 1 / gain upwards becomes code 1: at a gain of 4, linear 0.25 and 3.0
            // look the same to the model. ai_denoise_change adds the lost part back.
            const float v = clip(gain * linear[4 * i + c]);
            plane[i] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
        }
    }
}

void ai_denoise_change(std::span<const float> linear, std::span<const float> denoised,
                       pipeline::ImageSize size, float gain, std::span<std::uint16_t> change) {
    const std::size_t width = size.width;
    const std::size_t height = size.height;
    const std::size_t pixels = width * height;
    PALOMIR_CHECK(pixels > 0 && linear.size() >= pixels * 4 && denoised.size() >= pixels * 3 &&
                      change.size() >= pixels * 3,
                  "the model's input, output, and the change hold every pixel");
    // Per plane, the horizontal maxima of the last seven rows, by row modulo 7.
    std::vector<float> maxima(3 * k_window * width);
    std::vector<float> dilated(3 * width);
    std::size_t ready = 0;  // rows whose horizontal maxima are held
    const float inverse_gain = 1.0f / gain;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t last = std::min(height - 1, y + k_reach);
        // The first output row loads rows 0 to 3, later ones at most one more. Row r shares its
        // slot with r + 7, which is loaded only for output row r + 4, whose window starts at r +
        // 1, so no row still needed is overwritten.
        for (; ready <= last; ++ready) {
            for (std::size_t c = 0; c < 3; ++c) {
                horizontal_maximum(denoised.data() + c * pixels + ready * width, width,
                                   maxima.data() + (c * k_window + ready % k_window) * width);
            }
        }
        const std::size_t top = y >= k_reach ? y - k_reach : 0;
        for (std::size_t c = 0; c < 3; ++c) {
            float* out = dilated.data() + c * width;
            std::fill(out, out + width, 0.0f);
            for (std::size_t r = top; r <= last; ++r) {
                const float* row = maxima.data() + (c * k_window + r % k_window) * width;
                for (std::size_t x = 0; x < width; ++x) out[x] = row[x] > out[x] ? row[x] : out[x];
            }
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            color::Vector3 d;
            for (std::size_t c = 0; c < 3; ++c) {
                const float m = linear[4 * i + c];
                const float t = srgb_decode(denoised[c * pixels + i]);
                const float u = srgb_decode(dilated[c * width + x]);
                // A smooth step on the brightest decoded value nearby: 0 up to 0.5, 1 at 1, and
                // for u = 0.75 both w and s are 0.5.
                const float w = std::clamp((u - 0.5f) * 2.0f, 0.0f, 1.0f);
                const float s = w * w * (3.0f - 2.0f * w);
                // The part of the input that the encoding cut off. With gain 4 and m = 1, restored
                // is 0.75; if t and s are 1, the change is 0.25 + 0.75 - 1 = 0, so a clipped
                // highlight keeps its value.
                const float restored = m - inverse_gain > 0.0f ? m - inverse_gain : 0.0f;
                d[c] = static_cast<double>(t / gain + s * restored - m);
            }
            detail::store_rec2020_half(change, pixels, i, d);
        }
    }
}

}  // namespace palomir::operators
