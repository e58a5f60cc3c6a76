#include "palomir/merge/change_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {
namespace {

// Enough pixels for eight bands whose medians mean something.
constexpr std::size_t kFewestPixels = 128;
constexpr int kBands = 8;

// The element of rank floor(n / 2), the upper middle for an even count; the
// values are reordered. 0 for no values.
float median_of(std::vector<float>& values) {
    if (values.empty()) {
        return 0.0f;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// 1.4826 turns a median absolute deviation into a standard deviation; 0.943
// undoes the shrinking of a difference from a 3 x 3 mean that includes it.
double robust_spread(std::vector<float>& values) {
    for (float& value : values) {
        value = std::abs(value);
    }
    return static_cast<double>(median_of(values)) * (1.4826 / 0.943);
}

// The first position of band j of n sorted entries.
std::size_t band_start(std::size_t n, int band) {
    return n * static_cast<std::size_t>(band) / kBands;
}

// Orders `items` into eight brightness bands as a full sort by `before` would
// (band j holds positions band_start(n, j) up to band_start(n, j + 1)), with
// a selection at each band boundary instead of the sort: only band membership
// matters, and `before` is a strict total order, so the bands are the same.
template <typename Item, typename Before>
void split_into_bands(std::vector<Item>& items, Before before) {
    const std::size_t n = items.size();
    for (int j = 1; j < kBands; ++j) {
        const auto first = items.begin() + static_cast<std::ptrdiff_t>(band_start(n, j - 1));
        const auto boundary = items.begin() + static_cast<std::ptrdiff_t>(band_start(n, j));
        std::nth_element(first, boundary, items.end(), before);
    }
}

// Bilinear sample at (x, y) with 0 <= x <= width - 1 and 0 <= y <= height - 1.
float bilinear(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height, double x,
               double y) {
    const auto i0 = static_cast<std::size_t>(std::floor(x));
    const auto j0 = static_cast<std::size_t>(std::floor(y));
    const std::size_t i1 = std::min<std::size_t>(i0 + 1, width - 1);
    const std::size_t j1 = std::min<std::size_t>(j0 + 1, height - 1);
    const auto fx = static_cast<float>(x - static_cast<double>(i0));
    const auto fy = static_cast<float>(y - static_cast<double>(j0));
    const std::size_t w = width;
    const float top = plane[j0 * w + i0] + fx * (plane[j0 * w + i1] - plane[j0 * w + i0]);
    const float bottom = plane[j1 * w + i0] + fx * (plane[j1 * w + i1] - plane[j1 * w + i0]);
    return top + fy * (bottom - top);
}

ChangeMap fresh_map(const FrameLuminance& reference) {
    return ChangeMap{
        .width = reference.width,
        .height = reference.height,
        .weights = std::vector<float>(reference.values.size(), 1.0f),
        .changed = 0.0,
    };
}

}  // namespace

std::vector<float> local_mean(std::span<const float> values, std::uint32_t width,
                              std::uint32_t height, int radius) {
    const std::size_t w = width;
    const std::size_t h = height;
    PALOMIR_CHECK(values.size() == w * h, "an averaged picture holds width x height values");
    std::vector<float> result(values.size(), 0.0f);
    if (w == 0 || h == 0) {
        return result;
    }
    // Windows wider than the picture are clipped anyway; the bound keeps the
    // index arithmetic far from overflow.
    const std::size_t r =
        static_cast<std::size_t>(std::clamp<std::int64_t>(radius, 0, std::max(w, h)));
    const std::size_t stride = w + 1;
    std::vector<double> table(stride * (h + 1), 0.0);
    for (std::size_t y = 0; y < h; ++y) {
        double row_sum = 0.0;
        const double* above = table.data() + y * stride;
        double* here = table.data() + (y + 1) * stride;
        for (std::size_t x = 0; x < w; ++x) {
            row_sum += values[y * w + x];
            here[x + 1] = above[x + 1] + row_sum;
        }
    }
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t top = y >= r ? y - r : 0;
        const std::size_t bottom = std::min(y + r, h - 1) + 1;
        const double* upper = table.data() + top * stride;
        const double* lower = table.data() + bottom * stride;
        const auto rows = static_cast<double>(bottom - top);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t left = x >= r ? x - r : 0;
            const std::size_t right = std::min(x + r, w - 1) + 1;
            const double sum = lower[right] - lower[left] - upper[right] + upper[left];
            result[y * w + x] =
                static_cast<float>(sum / (rows * static_cast<double>(right - left)));
        }
    }
    return result;
}

double noise_level(const FrameLuminance& luminance) {
    // Brightness first, then row order for ties, so the bands do not depend
    // on the selection's choices.
    struct Usable {
        float value;
        std::size_t index;
    };
    std::vector<Usable> usable;
    const std::vector<float>& values = luminance.values;
    for (std::size_t i = 0; i < luminance.usable.size(); ++i) {
        if (luminance.usable[i] != 0) {
            usable.push_back(Usable{values[i], i});
        }
    }
    if (usable.size() < kFewestPixels) {
        return 0.0;
    }
    split_into_bands(usable, [](const Usable& a, const Usable& b) {
        return a.value < b.value || (a.value == b.value && a.index < b.index);
    });
    const std::vector<float> mean = local_mean(values, luminance.width, luminance.height, 1);
    double level = 0.0;
    std::vector<float> band;
    for (int j = 0; j < kBands; ++j) {
        band.clear();
        for (std::size_t p = band_start(usable.size(), j); p < band_start(usable.size(), j + 1);
             ++p) {
            band.push_back(usable[p].value - mean[usable[p].index]);
        }
        const double spread = robust_spread(band);
        level = j == 0 ? spread : std::min(level, spread);
    }
    return level;
}

ChangeMap change_map(const FrameLuminance& reference, const FrameLuminance& frame,
                     const Alignment& alignment) {
    ChangeMap map = fresh_map(reference);
    const std::optional<color::Matrix3> inverse = color::inverse(alignment.homography);
    if (!inverse || frame.width == 0 || frame.height == 0) {
        return map;
    }
    const std::uint32_t width = reference.width;
    const std::uint32_t height = reference.height;
    const std::vector<float> reference_mean = local_mean(reference.values, width, height, 1);
    const std::vector<float> frame_mean = local_mean(frame.values, frame.width, frame.height, 1);
    std::vector<float> frame_detail(frame.values.size());
    for (std::size_t i = 0; i < frame_detail.size(); ++i) {
        frame_detail[i] = frame.values[i] - frame_mean[i];
    }

    // The reference pixels the frame covers, and of those the compared ones
    // with their residuals and the frame's detail there.
    std::vector<std::uint8_t> covered(map.weights.size(), 0);
    std::size_t covered_count = 0;
    struct Compared {
        std::size_t index;
        float value;
        float residual;
        float detail;
    };
    std::vector<Compared> compared;
    const auto& h = inverse->elements;
    const double last_x = frame.width - 1.0;
    const double last_y = frame.height - 1.0;
    const auto offset = static_cast<float>(alignment.offset);
    for (std::uint32_t y = 0; y < height; ++y) {
        const double cy = y + 0.5;
        for (std::uint32_t x = 0; x < width; ++x) {
            const double cx = x + 0.5;
            const double w = h[6] * cx + h[7] * cy + h[8];
            if (!(w > 1e-9)) {
                continue;
            }
            const double fx = (h[0] * cx + h[1] * cy + h[2]) / w - 0.5;
            const double fy = (h[3] * cx + h[4] * cy + h[5]) / w - 0.5;
            if (!(fx >= 0.0 && fx <= last_x && fy >= 0.0 && fy <= last_y)) {
                continue;
            }
            const std::size_t index = static_cast<std::size_t>(y) * width + x;
            covered[index] = 1;
            ++covered_count;
            if (reference.usable[index] == 0) {
                continue;
            }
            const float value = bilinear(frame.values, frame.width, frame.height, fx, fy);
            compared.push_back(Compared{
                .index = index,
                .value = reference.values[index],
                .residual = value + offset - reference.values[index],
                .detail = bilinear(frame_detail, frame.width, frame.height, fx, fy),
            });
        }
    }
    if (compared.size() < kFewestPixels) {
        return map;
    }

    const std::vector<float>& values = reference.values;
    split_into_bands(compared, [](const Compared& a, const Compared& b) {
        return a.value < b.value || (a.value == b.value && a.index < b.index);
    });
    std::vector<float> flags(map.weights.size(), 0.0f);
    std::vector<float> scratch;
    for (int j = 0; j < kBands; ++j) {
        const std::size_t first = band_start(compared.size(), j);
        const std::size_t end = band_start(compared.size(), j + 1);
        scratch.clear();
        for (std::size_t p = first; p < end; ++p) {
            scratch.push_back(compared[p].residual);
        }
        const float middle = median_of(scratch);
        scratch.clear();
        for (std::size_t p = first; p < end; ++p) {
            const std::size_t i = compared[p].index;
            scratch.push_back(values[i] - reference_mean[i]);
        }
        const double reference_spread = robust_spread(scratch);
        scratch.clear();
        for (std::size_t p = first; p < end; ++p) {
            scratch.push_back(compared[p].detail);
        }
        const double frame_spread = robust_spread(scratch);
        const double threshold = 3.5 * std::max(std::hypot(reference_spread, frame_spread), 0.02);
        for (std::size_t p = first; p < end; ++p) {
            if (std::abs(compared[p].residual - middle) > threshold) {
                flags[compared[p].index] = 1.0f;
            }
        }
    }

    // Single changed pixels are noise that passed the threshold; clusters are
    // movement, widened and feathered so that its blurred edges go too.
    std::vector<float> marks = local_mean(flags, width, height, 1);
    for (float& mark : marks) {
        mark = mark >= 0.4f ? 1.0f : 0.0f;
    }
    std::vector<float> widened = local_mean(marks, width, height, 2);
    for (float& mark : widened) {
        mark = mark > 0.0f ? 1.0f : 0.0f;
    }
    const std::vector<float> feathered = local_mean(widened, width, height, 2);
    std::size_t changed_count = 0;
    for (std::size_t i = 0; i < map.weights.size(); ++i) {
        if (covered[i] == 0) {
            continue;
        }
        map.weights[i] = 1.0f - feathered[i];
        changed_count += widened[i] > 0.0f ? 1 : 0;
    }
    map.changed = covered_count == 0
                      ? 0.0
                      : static_cast<double>(changed_count) / static_cast<double>(covered_count);
    return map;
}

}  // namespace palomir::merge::detail
