// The plain average: each frame's gain-scaled light weighted by its coverage
// and, where screening found movement, by its change map.

#include <algorithm>
#include <cmath>
#include <vector>

#include "combination_kinds.hpp"

namespace palomir::merge::detail {
namespace {

// Where a map sample lies for one picture column or row: the two map cells
// and the fraction between them, clamped at the map's edges.
struct MapStep {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    float fraction = 0.0f;
};

// Pixel centres are mapped onto cell centres. For 4 pixels over 2 cells the raw positions are
// -0.25, 0.25, 0.75 and 1.25; the first clamps to 0 and the last to 1, where low and high are the
// same cell. The map must have at least one cell, which begin checks before calling.
std::vector<MapStep> map_steps(std::uint32_t picture, std::uint32_t map) {
    std::vector<MapStep> steps(picture);
    const double last = map - 1.0;
    for (std::uint32_t i = 0; i < picture; ++i) {
        const double position =
            std::clamp((i + 0.5) * static_cast<double>(map) / picture - 0.5, 0.0, last);
        const auto low = static_cast<std::uint32_t>(std::floor(position));
        steps[i] = MapStep{
            .low = low,
            .high = std::min(low + 1, map - 1),
            .fraction = static_cast<float>(position - low),
        };
    }
    return steps;
}

// Keeps one running sum for all frames, so memory doesn't grow with their number: four floats a
// pixel, or 384 MB for 24 megapixels. For each frame, begin comes before its add calls, since add
// uses the gain and map steps stored there. result only reads the sums.
class Mean final : public Combination {
  public:
    Mean(pipeline::ImageSize size, FloatBuffer sums) : Combination(size), sums_(std::move(sums)) {}

    Status begin(const FrameStart& start) override {
        // The copy holds a pointer to the change map, so the map must outlive the frame's last
        // add.
        start_ = start;
        const ChangeMap* map = start.change_map;
        if (map != nullptr && map->width > 0 && map->height > 0) {
            columns_ = map_steps(size.width, map->width);
            rows_ = map_steps(size.height, map->height);
        }
        return {};
    }

    Status add(std::uint32_t first_row, std::uint32_t rows,
               std::span<const float> samples) override {
        check_band(size, first_row, rows, samples.size(), 4);
        const std::size_t width = size.width;
        const auto gain = static_cast<float>(start_.gain);
        const ChangeMap* map = start_.change_map;
        // The same test as in begin. Steps left from an earlier frame's map are therefore not used
        // for a frame without one.
        const bool weighted = map != nullptr && map->width > 0 && map->height > 0;
        std::vector<float> weights(weighted ? width : 0);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t y = first_row + r;
            const float* in = samples.data() + r * width * 4;
            float* sums = sums_.get() + static_cast<std::size_t>(y) * width * 4;
            if (!weighted) {
                for (std::size_t x = 0; x < width; ++x) {
                    // The gain scales the colours but not the weight, or it would cancel out in
                    // the division. Colours aren't multiplied by coverage here, so the mean is
                    // right for samples that already carry theirs. Light of 0.4 at gain 1 and 0.2
                    // at gain 2, both fully covered, sums to 0.8 over weight 2 and gives 0.4.
                    sums[4 * x] += gain * in[4 * x];
                    sums[4 * x + 1] += gain * in[4 * x + 1];
                    sums[4 * x + 2] += gain * in[4 * x + 2];
                    sums[4 * x + 3] += in[4 * x + 3];
                }
                continue;
            }
            const MapStep& v = rows_[y];
            const float* top = map->weights.data() + std::size_t{v.low} * map->width;
            const float* bottom = map->weights.data() + std::size_t{v.high} * map->width;
            for (std::size_t x = 0; x < width; ++x) {
                const MapStep& u = columns_[x];
                // Bilinear: first along the two map rows, then between them, giving one weight for
                // each pixel of this row.
                const float upper = top[u.low] + u.fraction * (top[u.high] - top[u.low]);
                const float lower = bottom[u.low] + u.fraction * (bottom[u.high] - bottom[u.low]);
                weights[x] = upper + v.fraction * (lower - upper);
            }
            for (std::size_t x = 0; x < width; ++x) {
                const float m = weights[x];
                const float scaled = m * gain;
                sums[4 * x] += scaled * in[4 * x];
                sums[4 * x + 1] += scaled * in[4 * x + 1];
                sums[4 * x + 2] += scaled * in[4 * x + 2];
                // The change weight goes into the colours and the weight sum alike, so a pixel
                // held back in one frame is averaged from the others without darkening.
                sums[4 * x + 3] += m * in[4 * x + 3];
            }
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
            // Pixels with almost no weight become black instead of a division by nearly nothing.
            const bool covered = weight > 1e-6f;
            // A safe divisor keeps the loop free of branches.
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
    FrameStart start_;
    std::vector<MapStep> columns_;
    std::vector<MapStep> rows_;
};

}  // namespace

Result<std::unique_ptr<Combination>> make_mean(pipeline::ImageSize size) {
    // The sums are only ever added to and nothing here clears them, so the buffer has to start at
    // zero.
    Result<FloatBuffer> sums = allocate_pixels(size, 4);
    if (!sums.ok()) {
        return std::move(sums).error();
    }
    return std::unique_ptr<Combination>(new Mean(size, std::move(sums).value()));
}

}  // namespace palomir::merge::detail
