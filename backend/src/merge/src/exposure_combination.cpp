// The exposure blend: every frame brought to the reference's brightness by
// its gain, each sample weighted down as it nears clipping, and samples that
// disagree with a well-exposed reference (something moved) left out.

#include <algorithm>
#include <cmath>

#include "combination_kinds.hpp"

namespace palomir::merge::detail {
namespace {

class Exposure final : public Combination {
  public:
    Exposure(pipeline::ImageSize size, FloatBuffer sums, FloatBuffer reference)
        : Combination(size), sums_(std::move(sums)), reference_(std::move(reference)) {}

    Status begin(const FrameStart& start) override {
        start_ = start;
        return {};
    }

    Status add(std::uint32_t first_row, std::uint32_t rows,
               std::span<const float> samples) override {
        check_band(size, first_row, rows, samples.size(), 4);
        const std::size_t count = std::size_t{size.width} * rows;
        const std::size_t offset = std::size_t{first_row} * size.width * 4;
        float* sums = sums_.get() + offset;
        float* reference = reference_.get() + offset;
        const auto gain = static_cast<float>(start_.gain);
        // Noise of a darker frame, lifted by its gain, widens the tolerance.
        const float slack = 0.004f * std::max(1.0f, gain);
        const bool is_reference = start_.reference;
        const float* in = samples.data();
        for (std::size_t i = 0; i < count; ++i) {
            const float r = in[4 * i];
            const float g = in[4 * i + 1];
            const float b = in[4 * i + 2];
            const float c = in[4 * i + 3];
            const float m = std::max(std::max(r, g), b);
            float* ref = reference + 4 * i;
            if (is_reference) {
                ref[0] = r;
                ref[1] = g;
                ref[2] = b;
                ref[3] = c > 0.5f && m < 0.9f && luminance_of(r, g, b) > 0.002f ? 1.0f : 0.0f;
            }
            if (c <= 0.0f) {
                continue;
            }
            float w = 0.0f;
            if (m <= 0.5f) {
                w = 1.0f;
            } else if (m < 0.92f) {
                const float falling = (0.92f - m) / 0.42f;
                w = falling * falling;
            }
            // Clipped everywhere still beats black: a floor keeps every
            // frame's say, the smaller one where the sensor saturated.
            w = std::max(w, m < 0.995f ? 1e-4f : 1e-9f);
            if (!is_reference && ref[3] > 0.0f && m < 0.92f) {
                const float seen = luminance_of(gain * r, gain * g, gain * b);
                const float expected = luminance_of(ref[0], ref[1], ref[2]);
                if (std::abs(seen - expected) > 0.2f * expected + slack) {
                    continue;
                }
            }
            const float weight = c * w;
            sums[4 * i] += weight * r;
            sums[4 * i + 1] += weight * g;
            sums[4 * i + 2] += weight * b;
            sums[4 * i + 3] += weight / gain;
        }
        return {};
    }

    Status result(std::uint32_t first_row, std::uint32_t rows, std::span<float> light) override {
        check_band(size, first_row, rows, light.size(), 3);
        const std::size_t count = std::size_t{size.width} * rows;
        const float* sums = sums_.get() + std::size_t{first_row} * size.width * 4;
        float* out = light.data();
        for (std::size_t i = 0; i < count; ++i) {
            const float weight = sums[4 * i + 3];
            const bool covered = weight > 0.0f;
            const float divisor = covered ? weight : 1.0f;
            out[3 * i] = covered ? sums[4 * i] / divisor : 0.0f;
            out[3 * i + 1] = covered ? sums[4 * i + 1] / divisor : 0.0f;
            out[3 * i + 2] = covered ? sums[4 * i + 2] / divisor : 0.0f;
        }
        return {};
    }

  private:
    // Weighted red, green, blue and the weight sum a pixel.
    FloatBuffer sums_;
    // The reference frame's red, green, blue and validity (0 or 1) a pixel.
    FloatBuffer reference_;
    FrameStart start_;
};

}  // namespace

Result<std::unique_ptr<Combination>> make_exposure(pipeline::ImageSize size) {
    Result<FloatBuffer> sums = allocate_pixels(size, 4);
    if (!sums.ok()) {
        return std::move(sums).error();
    }
    Result<FloatBuffer> reference = allocate_pixels(size, 4);
    if (!reference.ok()) {
        return std::move(reference).error();
    }
    return std::unique_ptr<Combination>(
        new Exposure(size, std::move(sums).value(), std::move(reference).value()));
}

}  // namespace palomir::merge::detail
