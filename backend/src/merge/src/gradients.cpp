/*
 * Differentiates a picture along its rows into dx, then down its columns into dy. Both passes read
 * the untouched values after they have begun writing, so neither output may overlap the input.
 */
#include "gradients.hpp"

#include <algorithm>

#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {

void central_gradients(std::span<const float> values, std::size_t width, std::size_t height,
                       std::span<float> dx, std::span<float> dy) {
    const std::size_t count = width * height;
    PALOMIR_CHECK(values.size() == count && dx.size() == count && dy.size() == count,
                  "gradients are taken of and into pictures of width x height values");
    // A picture of width 0 may still have rows, and the loop below would write out[0] for them.
    if (count == 0) {
        return;
    }
    for (std::size_t y = 0; y < height; ++y) {
        const float* v = values.data() + y * width;
        float* out = dx.data() + y * width;
        if (width == 1) {
            out[0] = 0.0f;
            continue;
        }
        // The neighbours are one pixel apart here, so the difference is not halved. A row of 1, 3,
        // 7 gives 2, 3, 4.
        out[0] = v[1] - v[0];
        for (std::size_t x = 1; x + 1 < width; ++x) {
            out[x] = (v[x + 1] - v[x - 1]) * 0.5f;
        }
        out[width - 1] = v[width - 1] - v[width - 2];
    }
    if (height == 1) {
        std::fill(dy.begin(), dy.end(), 0.0f);
        return;
    }
    // Whole rows at a time, so the inner loops run along memory.
    const auto row = [&](std::size_t y) { return values.data() + y * width; };
    for (std::size_t y = 0; y < height; ++y) {
        float* out = dy.data() + y * width;
        // The first row pairs rows 1 and 0, the last pairs itself with the one before. With a
        // height of 2 both rows get the same difference.
        if (y == 0 || y + 1 == height) {
            const float* below = row(y == 0 ? 1 : y);
            const float* above = row(y == 0 ? 0 : y - 1);
            for (std::size_t x = 0; x < width; ++x) {
                out[x] = below[x] - above[x];
            }
        } else {
            const float* below = row(y + 1);
            const float* above = row(y - 1);
            for (std::size_t x = 0; x < width; ++x) {
                out[x] = (below[x] - above[x]) * 0.5f;
            }
        }
    }
}

}  // namespace palomir::merge::detail
