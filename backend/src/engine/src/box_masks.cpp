#include "palomir/engine/box_masks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace palomir::engine {
namespace {

// The lightness change below which the fit treats the picture as flat (squared, in [0, 1]):
// that of the selection refinement.
constexpr double k_epsilon = 0.001;

using Colour = std::array<double, 3>;

// The squared distance from `colour` to the nearest of `samples` (1 without samples).
double nearest(const std::vector<Colour>& samples, const Colour& colour) {
    double best = samples.empty() ? 1.0 : 3.0;
    for (const Colour& s : samples) {
        const double d = (s[0] - colour[0]) * (s[0] - colour[0]) +
                         (s[1] - colour[1]) * (s[1] - colour[1]) +
                         (s[2] - colour[2]) * (s[2] - colour[2]);
        best = std::min(best, d);
    }
    return best;
}

// The pixel's place in the ellipse the box holds: 0 at the centre, 1 on the ellipse.
double ellipse(int x, int y, int w, int h) {
    const double dx = (x + 0.5 - w / 2.0) / (w / 2.0);
    const double dy = (y + 0.5 - h / 2.0) / (h / 2.0);
    return dx * dx + dy * dy;
}

// Sums over windows of a w x h plane: integral image with a zero first row and column.
class WindowSums {
  public:
    WindowSums(const std::vector<double>& plane, int w, int h)
        : w_(w), h_(h), sums_(static_cast<std::size_t>(w + 1) * (h + 1), 0.0) {
        for (int y = 0; y < h; ++y) {
            double row = 0;
            for (int x = 0; x < w; ++x) {
                row += plane[static_cast<std::size_t>(y) * w + x];
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }

    // The mean over the window of radius `r` around (x, y), clipped to the plane.
    double mean(int x, int y, int r) const {
        const int x0 = std::max(0, x - r), x1 = std::min(w_, x + r + 1);
        const int y0 = std::max(0, y - r), y1 = std::min(h_, y + r + 1);
        const double sum = get(x1, y1) - get(x0, y1) - get(x1, y0) + get(x0, y0);
        return sum / static_cast<double>((x1 - x0) * (y1 - y0));
    }

  private:
    double& at(int x, int y) { return sums_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }
    double get(int x, int y) const { return sums_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }

    int w_, h_;
    std::vector<double> sums_;
};

std::uint8_t byte_of(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

ai::InstanceMasks box_masks(const ai::Rgba8Image& picture,
                            std::span<const ai::DetectedObject> boxes) {
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    ai::InstanceMasks masks{.width = picture.width, .height = picture.height, .masks = {}};
    for (const ai::DetectedObject& box : boxes) {
        std::vector<std::uint8_t>& mask = masks.masks.emplace_back(
            static_cast<std::size_t>(width) * height, std::uint8_t{0});
        const int x0 = std::clamp(static_cast<int>(std::floor(box.left * width)), 0, width);
        const int x1 = std::clamp(static_cast<int>(std::ceil(box.right * width)), 0, width);
        const int y0 = std::clamp(static_cast<int>(std::floor(box.top * height)), 0, height);
        const int y1 = std::clamp(static_cast<int>(std::ceil(box.bottom * height)), 0, height);
        const int w = x1 - x0;
        const int h = y1 - y0;
        if (w <= 0 || h <= 0) continue;

        // Guide: the lightness of the picture. Prior: how much nearer a pixel's colour is
        // to the colours of the box's middle than to those of its rim (which a detector's box
        // leaves around its object), faded out towards the box's corners.
        const std::size_t n = static_cast<std::size_t>(w) * h;
        std::vector<double> guide(n), prior(n), guide_prior(n), guide_squared(n);
        std::vector<Colour> colours(n);
        std::vector<Colour> rim, middle;
        const int band = std::max(1, std::min(w, h) / 16);
        // A side on the picture's border is no margin: the object goes on beyond it (a
        // figure cut by the frame). A box that fills the picture keeps all four.
        const bool framed = x0 == 0 && y0 == 0 && x1 == width && y1 == height;
        const bool open_left = x0 > 0 || framed;
        const bool open_top = y0 > 0 || framed;
        const bool open_right = x1 < width || framed;
        const bool open_bottom = y1 < height || framed;
        const int step = std::max(1, (w + h) / 48);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p =
                    picture.samples.data() +
                    (static_cast<std::size_t>(y0 + y) * width + (x0 + x)) * 4;
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                colours[i] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
                guide[i] = 0.2126 * colours[i][0] + 0.7152 * colours[i][1] +
                           0.0722 * colours[i][2];
                const bool on_rim = (x < band && open_left) || (y < band && open_top) ||
                                    (x >= w - band && open_right) ||
                                    (y >= h - band && open_bottom);
                if (on_rim && (x + y) % step == 0) rim.push_back(colours[i]);
                if (ellipse(x, y, w, h) < 0.25 && x % step == 0 && y % step == 0) {
                    middle.push_back(colours[i]);
                }
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const double to_rim = nearest(rim, colours[i]);
                const double to_middle = nearest(middle, colours[i]);
                const double likeness = (to_rim + 1e-6) / (to_rim + to_middle + 2e-6);
                const double fade = std::clamp((1.2 - ellipse(x, y, w, h)) / 0.4, 0.0, 1.0);
                prior[i] = likeness * fade;
                guide_prior[i] = guide[i] * prior[i];
                guide_squared[i] = guide[i] * guide[i];
            }
        }
        const int r = std::max(2, std::min(w, h) / 24);
        const WindowSums sum_i(guide, w, h), sum_p(prior, w, h), sum_ip(guide_prior, w, h),
            sum_ii(guide_squared, w, h);
        std::vector<double> a(n), b(n);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double mi = sum_i.mean(x, y, r);
                const double mp = sum_p.mean(x, y, r);
                const double covariance = sum_ip.mean(x, y, r) - mi * mp;
                const double variance = sum_ii.mean(x, y, r) - mi * mi;
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                a[i] = covariance / (variance + k_epsilon);
                b[i] = mp - a[i] * mi;
            }
        }
        const WindowSums sum_a(a, w, h), sum_b(b, w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const double refined = sum_a.mean(x, y, r) * guide[i] + sum_b.mean(x, y, r);
                mask[static_cast<std::size_t>(y0 + y) * width + (x0 + x)] = byte_of(refined);
            }
        }
    }
    return masks;
}

}  // namespace palomir::engine
