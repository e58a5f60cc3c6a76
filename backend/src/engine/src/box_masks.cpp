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
// The colour model is made on a grid of at most this many cells along the box's long side.
constexpr int k_grid = 192;
constexpr std::size_t k_samples = 300;
constexpr std::size_t k_nearest = 3;

using Colour = std::array<double, 3>;

double distance(const Colour& a, const Colour& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
           (a[2] - b[2]) * (a[2] - b[2]);
}

// The mean squared distance from `colour` to its nearest few `samples` (3 without any: far).
double nearest(const std::vector<Colour>& samples, const Colour& colour) {
    std::array<double, k_nearest> best;
    best.fill(3.0);
    for (const Colour& s : samples) {
        const double d = distance(s, colour);
        if (d < best.back()) {
            best.back() = d;
            std::sort(best.begin(), best.end());
        }
    }
    double sum = 0;
    for (const double d : best) sum += d;
    return sum / static_cast<double>(best.size());
}

// At most `most` of `all`, evenly spread.
std::vector<Colour> spread(const std::vector<Colour>& all, std::size_t most) {
    if (all.size() <= most) return all;
    std::vector<Colour> kept;
    kept.reserve(most);
    for (std::size_t i = 0; i < most; ++i) kept.push_back(all[i * all.size() / most]);
    return kept;
}

Colour colour_at(const ai::Rgba8Image& picture, int x, int y) {
    const std::uint8_t* p =
        picture.samples.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}

double lightness(const Colour& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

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

struct Box {
    int x0, y0, x1, y1;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    // The place of (x, y) in the ellipse the box holds: 0 at its centre, 1 on the ellipse.
    double ellipse(double x, double y) const {
        const double dx = (x - (x0 + x1) / 2.0) / (width() / 2.0);
        const double dy = (y - (y0 + y1) / 2.0) / (height() / 2.0);
        return dx * dx + dy * dy;
    }
};

// How much more each cell of a grid over the box looks like the object than like its
// surroundings, from 0 to 1: the nearest colours of the box's middle against those of a band
// just outside the box (which a detector's box bounds) and of its corners, then once more
// with the cells the first pass found clearly inside or outside.
std::vector<double> likeness(const ai::Rgba8Image& picture, const Box& box, int step, int gw,
                             int gh) {
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    std::vector<Colour> cells(static_cast<std::size_t>(gw) * gh);
    std::vector<double> place(cells.size());
    std::vector<Colour> object, surroundings;
    for (int j = 0; j < gh; ++j) {
        for (int i = 0; i < gw; ++i) {
            const int x = std::min(box.x0 + i * step + step / 2, box.x1 - 1);
            const int y = std::min(box.y0 + j * step + step / 2, box.y1 - 1);
            const std::size_t c = static_cast<std::size_t>(j) * gw + i;
            cells[c] = colour_at(picture, x, y);
            place[c] = box.ellipse(x + 0.5, y + 0.5);
            if (place[c] < 0.7) object.push_back(cells[c]);
            // A corner whose sides lie on the picture's border is no margin: the object
            // may fill it (a figure cut by the frame).
            const bool left = x < (box.x0 + box.x1) / 2;
            const bool top = y < (box.y0 + box.y1) / 2;
            const bool open =
                (left ? box.x0 > 0 : box.x1 < width) && (top ? box.y0 > 0 : box.y1 < height);
            if (place[c] > 1.3 && open) surroundings.push_back(cells[c]);
        }
    }
    // The band outside the box, where the picture has one.
    const int band = std::max(2, std::min(box.width(), box.height()) / 20);
    for (int y = std::max(0, box.y0 - band); y < std::min(height, box.y1 + band); y += step) {
        for (int x = std::max(0, box.x0 - band); x < std::min(width, box.x1 + band); x += step) {
            const bool inside = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
            if (!inside) surroundings.push_back(colour_at(picture, x, y));
        }
    }
    std::vector<double> result(cells.size(), 0.5);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Colour> in = spread(object, k_samples);
        const std::vector<Colour> out = spread(surroundings, k_samples + k_samples / 2);
        if (in.empty() || out.empty()) break;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const double to_out = nearest(out, cells[c]);
            const double to_in = nearest(in, cells[c]);
            result[c] = (to_out + 1e-6) / (to_out + to_in + 2e-6);
        }
        object.clear();
        std::vector<Colour> clearly_out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (result[c] > 0.65 && place[c] < 1.2) object.push_back(cells[c]);
            if (result[c] < 0.35) clearly_out.push_back(cells[c]);
        }
        const std::vector<Colour> added = spread(clearly_out, k_samples / 2);
        surroundings.insert(surroundings.end(), added.begin(), added.end());
    }
    return result;
}

std::uint8_t byte_of(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

ai::InstanceMasks box_masks(const ai::Rgba8Image& picture,
                            std::span<const ai::DetectedObject> boxes) {
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    ai::InstanceMasks masks{.width = picture.width, .height = picture.height, .masks = {}};
    for (const ai::DetectedObject& detected : boxes) {
        std::vector<std::uint8_t>& mask =
            masks.masks.emplace_back(static_cast<std::size_t>(width) * height, std::uint8_t{0});
        const Box box{
            .x0 = std::clamp(static_cast<int>(std::floor(detected.left * width)), 0, width),
            .y0 = std::clamp(static_cast<int>(std::floor(detected.top * height)), 0, height),
            .x1 = std::clamp(static_cast<int>(std::ceil(detected.right * width)), 0, width),
            .y1 = std::clamp(static_cast<int>(std::ceil(detected.bottom * height)), 0, height)};
        const int w = box.width();
        const int h = box.height();
        if (w <= 0 || h <= 0) continue;

        const int step = std::max(1, (std::max(w, h) + k_grid - 1) / k_grid);
        const int gw = (w + step - 1) / step;
        const int gh = (h + step - 1) / step;
        const std::vector<double> grid = likeness(picture, box, step, gw, gh);

        // The prior at every pixel of the box: the grid's likeness, bilinear between cell
        // centres, faded out towards the box's corners. The guide: the picture's lightness.
        const std::size_t n = static_cast<std::size_t>(w) * h;
        std::vector<double> guide(n), prior(n), guide_prior(n), guide_squared(n);
        for (int y = 0; y < h; ++y) {
            const double gy = std::clamp((y + 0.5) / step - 0.5, 0.0, gh - 1.0);
            const int j0 = static_cast<int>(gy);
            const int j1 = std::min(j0 + 1, gh - 1);
            const double fy = gy - j0;
            for (int x = 0; x < w; ++x) {
                const double gx = std::clamp((x + 0.5) / step - 0.5, 0.0, gw - 1.0);
                const int i0 = static_cast<int>(gx);
                const int i1 = std::min(i0 + 1, gw - 1);
                const double fx = gx - i0;
                const auto cell = [&](int i, int j) {
                    return grid[static_cast<std::size_t>(j) * gw + i];
                };
                const double like = (1 - fy) * ((1 - fx) * cell(i0, j0) + fx * cell(i1, j0)) +
                                    fy * ((1 - fx) * cell(i0, j1) + fx * cell(i1, j1));
                const double fade = std::clamp(
                    (1.5 - box.ellipse(box.x0 + x + 0.5, box.y0 + y + 0.5)) / 0.5, 0.0, 1.0);
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                guide[i] = lightness(colour_at(picture, box.x0 + x, box.y0 + y));
                prior[i] = like * fade;
                guide_prior[i] = guide[i] * prior[i];
                guide_squared[i] = guide[i] * guide[i];
            }
        }

        // The guided filter: the prior fitted locally as a linear function of lightness.
        const int r = std::max(2, std::min(w, h) / 48);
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
                // Decided where the fit is clear, soft only in between.
                const double t = std::clamp((refined - 0.3) / 0.4, 0.0, 1.0);
                mask[static_cast<std::size_t>(box.y0 + y) * width + (box.x0 + x)] =
                    byte_of(t * t * (3 - 2 * t));
            }
        }
    }
    return masks;
}

}  // namespace palomir::engine
