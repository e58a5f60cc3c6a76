/*
 * Gathers and checks what the denoise nodes need before a graph is built. The settings, the camera
 * matrix and the camera gains are tested one after another, and the first unusable one is returned
 * as an error; otherwise they are bundled with the inverse matrix. The gains come as a grid of
 * three per point, which can be built here by averaging the gains of single sensor sites by
 * colour.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/orientation.hpp"

namespace palomir::operators {

namespace {

constexpr std::uint32_t k_gain_grid = 64;

bool fraction(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

// The product is taken in 64 bits because two 32-bit sides can exceed 32. An empty grid is
// refused, and a NaN gain fails `g > 0`.
bool gains_usable(const CameraGains& gains) {
    const std::uint64_t points = std::uint64_t{gains.width} * gains.height;
    if (points == 0 || gains.gains.size() != 3 * points) return false;
    return std::ranges::all_of(gains.gains, [](float g) { return g > 0.0f && std::isfinite(g); });
}

// The first coordinate of the pattern period that holds fraction `f` of a
// sensor side of `extent` photosites, `period` photosites per period.
std::uint32_t period_start(double f, std::uint32_t extent, std::uint32_t period) {
    // Rounds down to a whole period: f = 0.5 of 4000 with period 6 gives 2000, then 1998. The
    // final min keeps the whole period inside the sensor and needs extent >= period, or the
    // unsigned subtraction wraps.
    const double at = std::clamp(f * extent, 0.0, static_cast<double>(extent - 1));
    const auto x = static_cast<std::uint32_t>(at) / period * period;
    return std::min(x, extent - period);
}

}  // namespace

// Only the two strengths count; the detail settings alone do not make denoise change the picture.
bool is_identity(const DenoiseSettings& settings) {
    return settings.luminance == 0.0 && settings.color == 0.0;
}

Result<DenoiseData> denoise_data(const DenoiseSettings& settings,
                                 const color::Matrix3& camera_to_working,
                                 CameraGains camera_gains) {
    const std::pair<const char*, double> fractions[] = {
        {"luminance", settings.luminance},
        {"luminance_detail", settings.luminance_detail},
        {"color", settings.color},
        {"color_detail", settings.color_detail},
    };
    for (const auto& [name, value] : fractions) {
        if (!fraction(value)) {
            return invalid_argument(
                name, "not in [0, 1]",
                std::string("the denoise setting ") + name + " is not usable: not in [0, 1]");
        }
    }
    std::optional<color::Matrix3> inverse;
    // Inverts only a finite matrix. The inverse is tested as well, since a nearly singular matrix
    // can overflow, and both cases share one error.
    if (detail::all_finite(camera_to_working)) inverse = color::inverse(camera_to_working);
    if (!inverse || !detail::all_finite(*inverse)) {
        return invalid_argument("camera_to_working",
                                "an element is not finite, or the matrix is not invertible",
                                "the denoise matrix is not usable");
    }
    if (!gains_usable(camera_gains)) {
        return invalid_argument("camera_gains",
                                "not three positive, finite gains per point of the grid",
                                "the denoise camera gains are not usable");
    }
    return DenoiseData{settings, camera_to_working, *inverse, std::move(camera_gains)};
}

CameraGains camera_gains_of(const SiteGains& gains, const io::CfaPattern& cfa,
                            io::Orientation orientation, pipeline::ImageSize sensor_size) {
    PALOMIR_CHECK(site_gains_valid(gains), "the site gains are as site_gains_of returns them");
    const std::vector<std::uint32_t> colors = site_colors(cfa);
    PALOMIR_CHECK(!colors.empty(), "the pattern's sites are red, green, and blue");
    PALOMIR_CHECK(sensor_size.width >= cfa.width() && sensor_size.height >= cfa.height(),
                  "the sensor holds the pattern's period");
    CameraGains result;
    // Without maps one gain holds everywhere, so a single point is enough and the orientation is
    // not used.
    if (gains.maps.empty()) {
        result.gains = {gains.base_gain, gains.base_gain, gains.base_gain};
        return result;
    }
    const GainLookup lookup = gain_lookup(gains, sensor_size);
    result.width = k_gain_grid;
    result.height = k_gain_grid;
    result.gains.assign(std::size_t{3} * k_gain_grid * k_gain_grid, 0.0f);
    const std::uint32_t wp = cfa.width();
    const std::uint32_t hp = cfa.height();
    for (std::uint32_t m = 0; m < k_gain_grid; ++m) {
        for (std::uint32_t i = 0; i < k_gain_grid; ++i) {
            // Grid points lie at cell centres, i = 0 at 0.5 / 64, as fractions of the oriented
            // picture. They are turned back to sensor fractions because the gains are looked up by
            // sensor site.
            const FractionPoint sensor =
                unoriented_point(orientation, {(i + 0.5) / k_gain_grid, (m + 0.5) / k_gain_grid});
            const std::uint32_t x0 = period_start(sensor.x, sensor_size.width, wp);
            const std::uint32_t y0 = period_start(sensor.y, sensor_size.height, hp);
            double sums[3] = {0.0, 0.0, 0.0};
            double counts[3] = {0.0, 0.0, 0.0};
            for (std::uint32_t j = 0; j < hp; ++j) {
                for (std::uint32_t k = 0; k < wp; ++k) {
                    const std::uint32_t c = colors[k + wp * j];
                    // Averages over one whole period, so each colour is weighted by its own site
                    // count: in a 2 x 2 Bayer pattern green divides by 2, red and blue by 1.
                    sums[c] += gain_at(lookup, x0 + k, y0 + j);
                    counts[c] += 1.0;
                }
            }
            float* point = result.gains.data() + (std::size_t{m} * k_gain_grid + i) * 3;
            for (std::size_t c = 0; c < 3; ++c) point[c] = static_cast<float>(sums[c] / counts[c]);
        }
    }
    return result;
}

}  // namespace palomir::operators
