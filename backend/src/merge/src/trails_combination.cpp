// Light trails: the brightest sample of a pixel where it stands out of the
// pixel's other samples (a light passed), the mean where it does not (so the
// sensor noise of the rest averages away).

#include <algorithm>
#include <cmath>

#include "combination_kinds.hpp"

namespace palomir::merge::detail {
namespace {

// Keeps running sums and one brightest sample a pixel, so memory does not grow with the number of
// frames. Both buffers have to be zero before the first `add`, because a count of 0 marks a pixel
// without samples.
class Trails final : public Combination {
  public:
    Trails(pipeline::ImageSize size, FloatBuffer statistics, FloatBuffer brightest)
        : Combination(size), statistics_(std::move(statistics)), brightest_(std::move(brightest)) {}

    // Nothing depends on the frame as a whole; `add` works on samples alone.
    Status begin(const FrameStart&) override { return {}; }

    Status add(std::uint32_t first_row, std::uint32_t rows,
               std::span<const float> samples) override {
        check_band(size, first_row, rows, samples.size(), 4);
        const std::size_t count = std::size_t{size.width} * rows;
        const std::size_t first = std::size_t{first_row} * size.width;
        float* statistics = statistics_.get() + first * 5;
        float* brightest = brightest_.get() + first * 4;
        const float* in = samples.data();
        for (std::size_t i = 0; i < count; ++i) {
            // The fourth channel decides whether the sample counts at all, so neighbouring pixels
            // can end up with different counts.
            if (in[4 * i + 3] < 0.5f) {
                continue;
            }
            const float r = in[4 * i];
            const float g = in[4 * i + 1];
            const float b = in[4 * i + 2];
            const float y = luminance_of(r, g, b);
            float* s = statistics + 5 * i;
            float* top = brightest + 4 * i;
            // The first sample is taken whatever its luminance, so a black one is stored too. This
            // has to run before the count goes up below. On a tie the earlier sample stays.
            if (s[3] == 0.0f || y > top[3]) {
                top[0] = r;
                top[1] = g;
                top[2] = b;
                top[3] = y;
            }
            s[0] += r;
            s[1] += g;
            s[2] += b;
            s[3] += 1.0f;
            s[4] += y * y;
        }
        return {};
    }

    Status result(std::uint32_t first_row, std::uint32_t rows, std::span<float> light) override {
        check_band(size, first_row, rows, light.size(), 3);
        const std::size_t count = std::size_t{size.width} * rows;
        const std::size_t first = std::size_t{first_row} * size.width;
        const float* statistics = statistics_.get() + first * 5;
        const float* brightest = brightest_.get() + first * 4;
        float* out = light.data();
        for (std::size_t i = 0; i < count; ++i) {
            const float* s = statistics + 5 * i;
            const float* top = brightest + 4 * i;
            const float n = s[3];
            if (n == 0.0f) {
                out[3 * i] = 0.0f;
                out[3 * i + 1] = 0.0f;
                out[3 * i + 2] = 0.0f;
                continue;
            }
            // With two samples the others are a single value and have no spread to judge by, so
            // the brighter one is used as it is.
            if (n < 3.0f) {
                out[3 * i] = top[0];
                out[3 * i + 1] = top[1];
                out[3 * i + 2] = top[2];
                continue;
            }
            // The others' mean and spread, without the brightest sample.
            const float others = n - 1.0f;
            const float bright = top[3];
            // Stands for the sum of the samples' luminances, which holds as long as `luminance_of`
            // is linear in its three inputs.
            const float sum = luminance_of(s[0], s[1], s[2]);
            const float mean_others = (sum - bright) / others;
            // Mean of the squares less the square of the mean. Rounding can take it slightly below
            // zero when the others are nearly equal, hence the limit before the root.
            const float variance = (s[4] - bright * bright) / others - mean_others * mean_others;
            const float spread = std::sqrt(std::max(variance, 0.0f));
            // The small constant keeps the divisor from being zero when the others are all black,
            // and the hundredth of their mean asks for a larger step in bright pixels.
            const float z = (bright - mean_others) / (spread + 1e-4f + 0.01f * mean_others);
            // Up to 4 spreads the result is the mean, from 8 on the brightest sample, with a
            // smooth passage between: z = 5 gives t = 0.25 and a blend of 0.156, z = 6 gives 0.5
            // for both.
            const float t = std::clamp((z - 4.0f) * 0.25f, 0.0f, 1.0f);
            const float blend = t * t * (3.0f - 2.0f * t);
            for (int k = 0; k < 3; ++k) {
                // This mean includes the brightest sample, unlike the one used for the test.
                const float mean = s[k] / n;
                out[3 * i + k] = mean + blend * (top[k] - mean);
            }
        }
        return {};
    }

  private:
    // Sums of red, green, blue, the sample count and the sum of squared
    // luminances a pixel.
    FloatBuffer statistics_;
    // The brightest sample's red, green, blue and luminance a pixel.
    FloatBuffer brightest_;
};

}  // namespace

// Five floats a pixel for the statistics and four for the brightest sample, matching the strides
// in `add` and `result`. If either allocation fails, its error is returned and no object is made.
Result<std::unique_ptr<Combination>> make_trails(pipeline::ImageSize size) {
    Result<FloatBuffer> statistics = allocate_pixels(size, 5);
    if (!statistics.ok()) {
        return std::move(statistics).error();
    }
    Result<FloatBuffer> brightest = allocate_pixels(size, 4);
    if (!brightest.ok()) {
        return std::move(brightest).error();
    }
    return std::unique_ptr<Combination>(
        new Trails(size, std::move(statistics).value(), std::move(brightest).value()));
}

}  // namespace palomir::merge::detail
