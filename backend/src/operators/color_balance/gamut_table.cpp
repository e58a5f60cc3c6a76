#include <algorithm>
#include <mutex>
#include <numbers>
#include <vector>

#include "palomir/kernels/perceptual.hpp"
#include "palomir/operators/color_balance.hpp"

namespace palomir::operators::detail {

namespace {

constexpr std::size_t k_edge_samples = 2048;

struct Sample {
    float hue;
    float colorfulness_sq;
};

struct Point {
    double x;
    double y;
};

// The chromaticity of primary `column`: its column of the matrix.
Point primary(const color::Matrix3& rgb_to_xyz, std::size_t column) {
    const double x = rgb_to_xyz.at(0, column);
    const double y = rgb_to_xyz.at(1, column);
    const double z = rgb_to_xyz.at(2, column);
    const double sum = x + y + z;
    return {x / sum, y / sum};
}

}  // namespace

GamutTable gamut_table(const color::Matrix3& rgb_to_xyz) {
    const Point corners[] = {primary(rgb_to_xyz, 0), primary(rgb_to_xyz, 1),
                             primary(rgb_to_xyz, 2)};
    // The triangle's edges from primary 0 to 1, 1 to 2 and 2 to 0, each edge's
    // end point being the next edge's start.
    std::vector<Sample> samples;
    samples.reserve(3 * k_edge_samples);
    for (std::size_t edge = 0; edge < 3; ++edge) {
        const Point from = corners[edge];
        const Point to = corners[(edge + 1) % 3];
        for (std::size_t j = 0; j < k_edge_samples; ++j) {
            const double t = static_cast<double>(j) / static_cast<double>(k_edge_samples);
            const auto x = static_cast<float>(from.x + (to.x - from.x) * t);
            const auto y = static_cast<float>(from.y + (to.y - from.y) * t);
            const kernels::perceptual::HueColorfulness hm =
                kernels::perceptual::hue_colorfulness(x, y);
            samples.push_back({hm.hue, hm.colorfulness_sq});
        }
    }
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.hue < b.hue; });

    constexpr double k_turn = 2.0 * std::numbers::pi;
    GamutTable table{};
    for (std::size_t j = 0; j < table.size(); ++j) {
        const double angle =
            static_cast<double>(j) * k_turn / static_cast<double>(table.size()) - std::numbers::pi;
        // The first sample whose hue is not below the angle.
        auto upper = std::partition_point(
            samples.begin(), samples.end(),
            [&](const Sample& sample) { return static_cast<double>(sample.hue) < angle; });
        if (upper == samples.end()) upper = samples.begin();
        const Sample& high = *upper;
        const Sample& low = upper == samples.begin() ? samples.back() : *(upper - 1);
        double spread = static_cast<double>(high.hue) - low.hue;
        if (spread < 0.0) spread += k_turn;
        double offset = angle - low.hue;
        if (offset < 0.0) offset += k_turn;
        const double low_m = low.colorfulness_sq;
        table[j] =
            spread > 0.0
                ? static_cast<float>(low_m + (high.colorfulness_sq - low_m) * (offset / spread))
                : static_cast<float>(low_m);
    }
    return table;
}

std::shared_ptr<const GamutTable> cached_gamut_table(const color::Matrix3& rgb_to_xyz) {
    struct Cache {
        std::mutex mutex;
        std::optional<color::Matrix3> matrix;
        std::shared_ptr<const GamutTable> table;
    };
    // The one entry of the last working space asked for; tables handed out
    // live on in their nodes after the entry moves on to another space.
    static Cache cache;
    const std::lock_guard lock(cache.mutex);
    if (cache.matrix && cache.matrix->elements == rgb_to_xyz.elements) return cache.table;
    cache.table = std::make_shared<const GamutTable>(gamut_table(rgb_to_xyz));
    cache.matrix = rgb_to_xyz;
    return cache.table;
}

}  // namespace palomir::operators::detail
