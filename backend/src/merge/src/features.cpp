/*
 * Finds corners in a luminance picture and describes each by 64 normalised samples that can be
 * compared by squared distance. The picture is taken to logarithms, a corner strength is computed
 * for each pixel, and its local maxima are sorted, capped and thinned so that the kept ones spread
 * over the picture. Each survivor then gets a position finer than a pixel, an angle, and a
 * descriptor sampled on a grid turned by that angle. The stages share a few scratch pictures that
 * are overwritten along the way, so their order matters.
 */
#include "palomir/merge/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "blur.hpp"
#include "gradients.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {
namespace {

// Corners closer than this to an edge are not taken: the descriptor's grid
// reaches 17.5 pixels from the point and its blur a further 8.
constexpr std::size_t kBorder = 26;
// Candidates kept for the spreading step, per feature wanted.
constexpr std::size_t kCandidatesPerFeature = 10;
// A candidate is suppressed only by clearly stronger ones.
constexpr double kSuppression = 0.9;
// Pixels between neighbouring descriptor samples; eight samples a side lie at -17.5, -12.5 and so
// on up to 17.5.
constexpr double kGridStep = 5.0;
// Smallest standard deviation of the samples, in log2 units, that is still divided by.
constexpr double kFlatSpread = 1e-6;

// Column and row are pixel indices, not centres; the half pixel is added when the feature is made.
struct Candidate {
    std::int32_t column = 0;
    std::int32_t row = 0;
    float strength = 0;
};

// A view that owns nothing: the buffer behind `values` must outlive it, and writing to that buffer
// changes what it shows. `at` does not check its range.
struct Plane {
    const float* values;
    std::size_t width;
    std::size_t height;

    float at(std::size_t x, std::size_t y) const { return values[y * width + x]; }

    // Bilinear sample at continuous coordinates (pixel centres at +0.5), the
    // position clamped into the picture.
    double sample(double px, double py) const {
        // The upper clamp keeps x0 on the last column: with width 100, px = 100 gives 99.5,
        // clamped to 99, and x1 is then 99 as well. The width must be at least 1, or width - 1
        // wraps.
        const double fx = std::clamp(px - 0.5, 0.0, static_cast<double>(width - 1));
        const double fy = std::clamp(py - 0.5, 0.0, static_cast<double>(height - 1));
        const auto x0 = static_cast<std::size_t>(fx);
        const auto y0 = static_cast<std::size_t>(fy);
        const std::size_t x1 = std::min(x0 + 1, width - 1);
        const std::size_t y1 = std::min(y0 + 1, height - 1);
        const double tx = fx - static_cast<double>(x0);
        const double ty = fy - static_cast<double>(y0);
        const double top = at(x0, y0) + tx * (at(x1, y0) - at(x0, y0));
        const double bottom = at(x0, y1) + tx * (at(x1, y1) - at(x0, y1));
        return top + ty * (bottom - top);
    }
};

// Uninitialised pictures of the detector, each written before it is read.
class Buffers {
  public:
    explicit Buffers(std::size_t count) : count_(count) {}

    // The pointer stays valid until the Buffers object goes, even after further calls: a growing
    // vector moves the owners, not the arrays.
    float* take() {
        owned_.emplace_back(new float[count_]);
        return owned_.back().get();
    }

  private:
    std::size_t count_;
    std::vector<std::unique_ptr<float[]>> owned_;
};

// Harris-like corner strength det / trace of the smoothed structure tensor of
// the blurred log luminance, written to `strengths`; `b`, `c`, `d`, `e` and
// `across` are scratch pictures.
void corner_strengths(const float* log_luminance, std::size_t width, std::size_t height,
                      float* strengths, float* b, float* c, float* d, float* e, float* across) {
    const std::size_t count = width * height;
    gaussian_blur_into(log_luminance, width, height, gaussian_taps(1.0), across, b);
    central_gradients({b, count}, width, height, {c, count}, {d, count});
    // c, d: the gradients; their products into b, e and strengths.
    for (std::size_t i = 0; i < count; ++i) {
        b[i] = c[i] * c[i];
        e[i] = d[i] * d[i];
        strengths[i] = c[i] * d[i];
    }
    const std::vector<float> taps = gaussian_taps(1.5);
    // The products are already formed, so the gradients in c and d can be overwritten. The blur of
    // b into c must run before the last one, which writes its result over b.
    float* const xx = c;
    float* const yy = d;
    float* const xy = b;
    gaussian_blur_into(b, width, height, taps, across, xx);
    gaussian_blur_into(e, width, height, taps, across, yy);
    gaussian_blur_into(strengths, width, height, taps, across, xy);
    for (std::size_t i = 0; i < count; ++i) {
        const float trace = xx[i] + yy[i];
        const float det = xx[i] * yy[i] - xy[i] * xy[i];
        // A corner with xx = yy = 4 and xy = 0 scores 16 / 8 = 2, while an edge with xx = 8 and yy
        // = xy = 0 scores 0. A flat area has no trace and must not divide by it.
        strengths[i] = trace > 0.0f ? det / trace : 0.0f;
    }
}

// Strict local maxima above 0, at least kBorder pixels from every edge, in row
// order.
std::vector<Candidate> local_maxima(const float* strengths, std::size_t width, std::size_t height) {
    std::vector<Candidate> candidates;
    // Adding the border on the left avoids subtracting it from an unsigned height, which could
    // wrap. A height of 53 leaves row 26 alone. The border also keeps the eight neighbours in
    // range.
    for (std::size_t y = kBorder; y + kBorder < height; ++y) {
        const float* above = strengths + (y - 1) * width;
        const float* row = strengths + y * width;
        const float* below = strengths + (y + 1) * width;
        for (std::size_t x = kBorder; x + kBorder < width; ++x) {
            const float s = row[x];
            // Equal neighbours disqualify each other, so a plateau yields no candidate.
            if (s > 0.0f && s > row[x - 1] && s > row[x + 1] && s > above[x - 1] && s > above[x] &&
                s > above[x + 1] && s > below[x - 1] && s > below[x] && s > below[x + 1]) {
                candidates.push_back(
                    {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), s});
            }
        }
    }
    return candidates;
}

// Orders `candidates` (strongest first) by how far each lies from a clearly
// stronger one, farthest first, and keeps `wanted` of them.
void spread(std::vector<Candidate>& candidates, std::size_t wanted) {
    const std::size_t n = candidates.size();
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = candidates[i].column;
        ys[i] = candidates[i].row;
    }
    // The candidates stronger than 0.9 times the strength of candidate j form a
    // prefix of the list, which only grows as the strengths fall.
    std::vector<double> radii(n);
    std::size_t stronger = 0;
    // The list must arrive sorted by falling strength, or `stronger` would not mark a prefix. The
    // distances take time quadratic in the list's length, which the caller bounds.
    for (std::size_t j = 0; j < n; ++j) {
        const double own = candidates[j].strength;
        // With strengths 10, 9.5 and 8, the second has none clearly stronger, since 0.9 * 10 = 9
        // is below 9.5; for the third, 9 and 8.55 both exceed 8, so both count.
        while (stronger < j && kSuppression * candidates[stronger].strength > own) {
            ++stronger;
        }
        // Stays infinite when nothing is clearly stronger, which puts such candidates, the
        // strongest among them, at the front.
        double nearest = std::numeric_limits<double>::infinity();
        const double x = xs[j];
        const double y = ys[j];
        for (std::size_t i = 0; i < stronger; ++i) {
            const double ddx = xs[i] - x;
            const double ddy = ys[i] - y;
            const double d = ddx * ddx + ddy * ddy;
            nearest = d < nearest ? d : nearest;
        }
        radii[j] = nearest;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    // Stability keeps equal radii, including the infinite ones, in order of strength.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return radii[a] > radii[b]; });
    order.resize(std::min(wanted, n));
    std::vector<Candidate> kept;
    kept.reserve(order.size());
    for (const std::size_t i : order) {
        kept.push_back(candidates[i]);
    }
    candidates = std::move(kept);
}

// Offset of a parabola's peak through three strengths, within half a pixel.
double peak_offset(double before, double centre, double after) {
    // Strengths 1, 3 and 2 give a curvature of -3 and an offset of 1/6 towards the larger
    // neighbour. Without a downward curve there is no peak to move to, and the division by zero is
    // avoided.
    const double curvature = before - 2.0 * centre + after;
    if (!(curvature < 0.0)) {
        return 0.0;
    }
    return std::clamp((before - after) / (2.0 * curvature), -0.5, 0.5);
}

}  // namespace

// May return fewer than `wanted` features: there may be too few maxima, and flat descriptors are
// dropped without a replacement.
std::vector<Feature> find_features(const Luminance& luminance, std::size_t wanted) {
    const std::size_t width = luminance.width;
    const std::size_t height = luminance.height;
    PALOMIR_CHECK(luminance.values.size() == width * height,
                  "a luminance picture holds width x height values");
    // At least 53 pixels each way are needed for one pixel to clear the border on both sides.
    if (wanted == 0 || width < 2 * kBorder + 1 || height < 2 * kBorder + 1) {
        return {};
    }
    const std::size_t count = width * height;
    Buffers buffers(count);
    float* const log_luminance = buffers.take();
    for (std::size_t i = 0; i < count; ++i) {
        // In logarithms a change of exposure becomes nearly a constant offset, which gradients and
        // the descriptor's mean remove. The added 2^-10 keeps black finite, at -10.
        log_luminance[i] = std::log2(std::max(luminance.values[i], 0.0f) + 0x1p-10f);
    }
    float* const strength_values = buffers.take();
    float* const scratch_b = buffers.take();
    float* const scratch_c = buffers.take();
    float* const scratch_d = buffers.take();
    float* const scratch_e = buffers.take();
    float* const across = buffers.take();
    corner_strengths(log_luminance, width, height, strength_values, scratch_b, scratch_c, scratch_d,
                     scratch_e, across);
    std::vector<Candidate> candidates = local_maxima(strength_values, width, height);
    if (candidates.empty()) {
        return {};
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
    // The product is capped instead of wrapping, as a wrapped one could discard nearly all
    // candidates.
    const std::size_t cap = wanted > std::numeric_limits<std::size_t>::max() / kCandidatesPerFeature
                                ? std::numeric_limits<std::size_t>::max()
                                : wanted * kCandidatesPerFeature;
    if (candidates.size() > cap) {
        candidates.resize(cap);
    }
    spread(candidates, wanted);

    // The strengths are finished, so b and c are free again; `strength_values` must stay intact
    // for the peak offsets below.
    gaussian_blur_into(log_luminance, width, height, gaussian_taps(4.5), across, scratch_b);
    gaussian_blur_into(log_luminance, width, height, gaussian_taps(2.5), across, scratch_c);
    const Plane orientation{scratch_b, width, height};
    const Plane descriptor{scratch_c, width, height};
    const Plane strength{strength_values, width, height};

    std::vector<Feature> features;
    features.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        const auto i = static_cast<std::size_t>(candidate.column);
        const auto j = static_cast<std::size_t>(candidate.row);
        Feature feature;
        feature.x = static_cast<double>(i) + 0.5 +
                    peak_offset(strength.at(i - 1, j), strength.at(i, j), strength.at(i + 1, j));
        feature.y = static_cast<double>(j) + 0.5 +
                    peak_offset(strength.at(i, j - 1), strength.at(i, j), strength.at(i, j + 1));
        // The direction in which the heavily blurred picture brightens, from differences across
        // two pixels. A turned picture turns this angle with it, so the grid follows.
        feature.angle = std::atan2(orientation.sample(feature.x, feature.y + 1.0) -
                                       orientation.sample(feature.x, feature.y - 1.0),
                                   orientation.sample(feature.x + 1.0, feature.y) -
                                       orientation.sample(feature.x - 1.0, feature.y));
        const double cosine = std::cos(feature.angle);
        const double sine = std::sin(feature.angle);
        std::array<double, 64> samples{};
        double sum = 0;
        for (std::size_t a = 0; a < 8; ++a) {
            for (std::size_t b = 0; b < 8; ++b) {
                const double u = (static_cast<double>(b) - 3.5) * kGridStep;
                const double w = (static_cast<double>(a) - 3.5) * kGridStep;
                // Turns the grid offset (u, w) by the feature's angle. Its corners lie 17.5 *
                // sqrt(2), about 24.7 pixels, from the point, so at any angle they stay inside the
                // border of 26.
                const double value = descriptor.sample(feature.x + u * cosine - w * sine,
                                                       feature.y + u * sine + w * cosine);
                samples[a * 8 + b] = value;
                sum += value;
            }
        }
        const double mean = sum / 64.0;
        double squares = 0;
        for (const double value : samples) {
            squares += (value - mean) * (value - mean);
        }
        const double deviation = std::sqrt(squares / 64.0);
        // Written as a negation so that a deviation that is not a number is dropped too.
        if (!(deviation > kFlatSpread)) {
            continue;
        }
        for (std::size_t k = 0; k < 64; ++k) {
            // Removing the mean and the spread cancels brightness and contrast. The 64 values then
            // have squares summing to about 64, so squared distances are comparable between
            // features.
            feature.descriptor[k] = static_cast<float>((samples[k] - mean) / deviation);
        }
        features.push_back(feature);
    }
    return features;
}

}  // namespace palomir::merge::detail
