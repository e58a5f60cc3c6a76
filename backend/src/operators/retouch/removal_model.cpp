/*
 * Converts between the analysis image and the planes the removal model works on, in plain arrays
 * on the CPU. removal_encoding derives the value encoding, removal_model_input writes the encoded
 * colours and the mask, and removal_fill turns the model's paintings back into colours for the
 * samples around the spot. The last two must be given the same encoding, since the fill undoes
 * what the input applied. Both build their planes with model_planes, so at equal sides they agree
 * on which cells the spot covers.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {

namespace {

// The 13 taps of a Gaussian of standard deviation 2, offsets -6 to 6.
constexpr std::array<float, 13> k_gauss = {
    0.002218196f, 0.008773135f, 0.027023157f, 0.064825185f, 0.12110939f,  0.17621312f, 0.19967563f,
    0.17621312f,  0.12110939f,  0.064825185f, 0.027023157f, 0.008773135f, 0.002218196f};

std::size_t square(std::uint32_t side) { return std::size_t{side} * side; }

// One plane of side `from` resized bilinearly to side `to`, across then down;
// sample positions clamped to the plane.
std::vector<float> resized(std::span<const float> plane, std::uint32_t from, std::uint32_t to) {
    struct Tap {
        std::uint32_t low;
        std::uint32_t high;
        float fraction;
    };
    // One set of taps serves both directions, because the plane is square before and after.
    std::vector<Tap> taps(to);
    const float ratio = static_cast<float>(from) / static_cast<float>(to);
    const float last = static_cast<float>(from - 1);
    for (std::uint32_t i = 0; i < to; ++i) {
        // Sample centres are matched, not corners. From side 4 to side 8 the ratio is 0.5: i = 1
        // falls at 0.25, between samples 0 and 1, and i = 7 falls at 3.25, held to 3, where low
        // and high are both 3. The side `from` must be at least one.
        const float p = std::clamp(ratio * (static_cast<float>(i) + 0.5f) - 0.5f, 0.0f, last);
        const auto low = static_cast<std::uint32_t>(p);
        taps[i] = {low, std::min(low + 1, from - 1), p - static_cast<float>(low)};
    }
    std::vector<float> across(std::size_t{from} * to);
    for (std::uint32_t y = 0; y < from; ++y) {
        const float* row = plane.data() + std::size_t{y} * from;
        for (std::uint32_t x = 0; x < to; ++x) {
            const Tap& t = taps[x];
            across[std::size_t{y} * to + x] = row[t.low] + (row[t.high] - row[t.low]) * t.fraction;
        }
    }
    std::vector<float> out(square(to));
    for (std::uint32_t y = 0; y < to; ++y) {
        const Tap& t = taps[y];
        const float* a = across.data() + std::size_t{t.low} * to;
        const float* b = across.data() + std::size_t{t.high} * to;
        for (std::uint32_t x = 0; x < to; ++x) {
            out[std::size_t{y} * to + x] = a[x] + (b[x] - a[x]) * t.fraction;
        }
    }
    return out;
}

// The separable Gaussian of a side x side plane, across then down, indices
// clamped to the plane.
std::vector<float> blurred(std::span<const float> plane, std::uint32_t side) {
    const auto at = [side](std::int64_t i) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, std::int64_t{side} - 1));
    };
    std::vector<float> across(square(side));
    for (std::uint32_t y = 0; y < side; ++y) {
        const float* row = plane.data() + std::size_t{y} * side;
        for (std::uint32_t x = 0; x < side; ++x) {
            float sum = 0.0f;
            // The taps add up to one within rounding, so a flat area keeps its value. At x = 0 the
            // first six taps would read indices -6 to -1 and take sample 0 instead.
            for (int k = 0; k < 13; ++k) sum += k_gauss[k] * row[at(std::int64_t{x} + k - 6)];
            across[std::size_t{y} * side + x] = sum;
        }
    }
    std::vector<float> out(square(side));
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < 13; ++k)
                sum += k_gauss[k] * across[at(std::int64_t{y} + k - 6) * side + x];
            out[std::size_t{y} * side + x] = sum;
        }
    }
    return out;
}

// The analysis (side a, RGBA) as the model sees it at side n: three planes
// of encoded colours, then the mask (1 where the spot covers the cell).
std::vector<float> model_planes(std::span<const float> analysis, std::uint32_t a,
                                const ModelEncoding& encoding, std::uint32_t n) {
    const std::size_t plane = square(n);
    std::vector<float> out(4 * plane);
    const auto encode = [&](float v) {
        return encode_model_value(v, encoding.scale, encoding.white);
    };
    // With at least as many analysis pixels as cells, every cell has a block to average. A smaller
    // analysis would leave some blocks empty and `count` at zero, so it is enlarged further down
    // instead.
    if (a >= n) {
        // The first analysis pixel whose centre is at or past the cell's edge, in integers. For a
        // = 5 and n = 2 the starts are 0, 2 and 5, so the blocks hold 2 and 3 pixels; start(n) is
        // a, and no pixel is lost or used twice.
        const auto start = [a, n](std::uint64_t r) {
            return static_cast<std::uint32_t>((2 * std::uint64_t{a} * r + n - 1) /
                                              (2 * std::uint64_t{n}));
        };
        for (std::uint32_t r = 0; r < n; ++r) {
            for (std::uint32_t c = 0; c < n; ++c) {
                double sum[3] = {0.0, 0.0, 0.0};
                float most = 0.0f;
                std::size_t count = 0;
                for (std::uint32_t y = start(r); y < start(r + 1); ++y) {
                    for (std::uint32_t x = start(c); x < start(c + 1); ++x) {
                        const float* p = analysis.data() + (std::size_t{y} * a + x) * 4;
                        for (int k = 0; k < 3; ++k) sum[k] += p[k];
                        most = std::max(most, p[3]);
                        ++count;
                    }
                }
                const std::size_t index = std::size_t{r} * n + c;
                // Colours are averaged first and encoded afterwards. The enlarging path below
                // works the other way round, encoding first and interpolating the encoded values.
                for (int k = 0; k < 3; ++k) {
                    out[k * plane + index] =
                        encode(static_cast<float>(sum[k] / static_cast<double>(count)));
                }
                // One pixel with any weight marks the whole cell, so a thin edge of the spot is
                // not averaged away.
                out[3 * plane + index] = most > 0.0f ? 1.0f : 0.0f;
            }
        }
        return out;
    }
    const std::size_t pixels = square(a);
    std::vector<float> encoded(pixels);
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < pixels; ++i) encoded[i] = encode(analysis[i * 4 + k]);
        const std::vector<float> up = resized(encoded, a, n);
        std::copy(up.begin(), up.end(), out.begin() + static_cast<std::ptrdiff_t>(k * plane));
    }
    const float ratio = static_cast<float>(a) / static_cast<float>(n);
    // The mask takes the nearest pixel because interpolation would give values between 0 and 1.
    // For a = 700 and n = 1024, cell 1023 falls at 699.66 and reads pixel 699; the limit guards
    // against rounding up to a.
    const auto nearest = [&](std::uint32_t i) {
        return std::min(static_cast<std::uint32_t>(ratio * (static_cast<float>(i) + 0.5f)), a - 1);
    };
    for (std::uint32_t r = 0; r < n; ++r) {
        for (std::uint32_t c = 0; c < n; ++c) {
            const float coverage = analysis[(std::size_t{nearest(r)} * a + nearest(c)) * 4 + 3];
            out[3 * plane + std::size_t{r} * n + c] = coverage > 0.0f ? 1.0f : 0.0f;
        }
    }
    return out;
}

}  // namespace

ModelEncoding removal_encoding(std::span<const float> analysis, const RemovalWindow& window) {
    const std::size_t pixels = square(window.analysis);
    PALOMIR_CHECK(pixels > 0 && analysis.size() >= 4 * pixels,
                  "the analysis image holds every pixel");
    // The count passed on is in pixels, while the span holds four floats for each.
    return model_encoding(analysis, pixels, true);
}

// The side is the caller's choice and may differ from window.model. A longer `input` is accepted,
// and whatever lies past 4 * side * side values is left untouched.
void removal_model_input(std::span<const float> analysis, const RemovalWindow& window,
                         const ModelEncoding& encoding, std::uint32_t side,
                         std::span<float> input) {
    PALOMIR_CHECK(window.analysis > 0 && side > 0 &&
                      analysis.size() >= 4 * square(window.analysis) &&
                      input.size() >= 4 * square(side),
                  "the analysis image and the model's input hold every pixel");
    const std::vector<float> planes = model_planes(analysis, window.analysis, encoding, side);
    std::copy(planes.begin(), planes.end(), input.begin());
}

void removal_fill(std::span<const float> analysis, const RemovalWindow& window,
                  const ModelEncoding& encoding, std::span<const float> forms,
                  std::span<const float> details, std::span<std::uint16_t> fill) {
    const std::uint32_t n = window.model;
    const std::size_t form_plane = square(k_removal_form_size);
    const std::size_t plane = square(n);
    const std::size_t cells =
        std::size_t{window.right - window.left} * (window.bottom - window.top);
    // `details` may be empty when the model side equals the form side, because it is not read
    // then.
    PALOMIR_CHECK(
        analysis.size() >= 4 * square(window.analysis) && forms.size() >= 3 * form_plane &&
            (n == k_removal_form_size || details.size() >= 3 * plane) && fill.size() >= 3 * cells,
        "the paintings and the fill hold their values");
    std::vector<float> painting(3 * plane);
    if (n == k_removal_form_size) {
        std::copy(forms.begin(), forms.begin() + static_cast<std::ptrdiff_t>(3 * plane),
                  painting.begin());
    } else {
        // Joins the broad shapes of the enlarged form with the fine texture of the detail, whose
        // own broad part is subtracted: coarse 0.40, detail 0.55 and smooth 0.50 give 0.45. Both
        // go through the same blur, so the part removed from one matches the part kept from the
        // other.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::vector<float> coarse = blurred(
                resized(forms.subspan(k * form_plane, form_plane), k_removal_form_size, n), n);
            const std::span<const float> detail = details.subspan(k * plane, plane);
            const std::vector<float> smooth = blurred(detail, n);
            for (std::size_t i = 0; i < plane; ++i) {
                painting[k * plane + i] = coarse[i] + (detail[i] - smooth[i]);
            }
        }
    }
    // Built at the model's side so that its cells and its mask line up with the painting, index
    // for index.
    const std::vector<float> own = model_planes(analysis, window.analysis, encoding, n);
    const std::size_t width = window.right - window.left;
    for (std::uint32_t r = window.top; r < window.bottom; ++r) {
        for (std::uint32_t c = window.left; c < window.right; ++c) {
            const std::size_t at = std::size_t{r} * n + c;
            // Cells the spot does not cover keep the picture's own colour, so the margin around
            // the spot carries no painted values into the later resampling.
            const bool painted = own[3 * plane + at] > 0.0f;
            color::Vector3 colour;
            for (std::size_t k = 0; k < 3; ++k) {
                const float code = painted ? painting[k * plane + at] : own[k * plane + at];
                colour[k] = decode_model_value(code, encoding.scale, encoding.white);
            }
            // Counts from the corner of the sample range, not of the window: with left 50, top 434
            // and width 515, cell (53, 436) goes to 2 * 515 + 3 = 1033.
            const std::size_t index = std::size_t{r - window.top} * width + (c - window.left);
            detail::store_rec2020_half(fill, cells, index, colour);
        }
    }
}

}  // namespace palomir::operators
