/*
 * Blends rendered panorama frames into one canvas in two frequency bands. A RegionBuffer collects
 * one frame's rows from the engine, then CanvasPlanes::blend splits them into a smooth low band,
 * averaged across frames by weight at quarter resolution, and a full-size remainder for which one
 * frame wins each pixel. CanvasPlanes::bands adds the two together for writing, so it gives the
 * finished picture only after the last blend call. The shared coverage plane keeps the winning
 * feather per pixel: it decides later contests, marks pixels that hold light and feeds the search
 * for the largest filled rectangle.
 */
#include "palomir/merge/panorama_blending.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/filters.hpp"
#include "palomir/merge/half_bits.hpp"

namespace palomir::merge::detail {
namespace {

// Least fourth-channel value at which blend uses a sample, set a little under 1 to allow for
// rounding.
constexpr float kBlendingFullCoverage = 0.999f;
// Blend weight of pixels closer to the frame's edge than the margin, as a
// share of their feather weight.
constexpr double kEdgeWeight = 0.001;

// Multiplies the factors with overflow checks, so an oversized request ends as an out_of_memory
// error instead of a wrapped, too small allocation. The blending code relies on the memory
// starting at zero.
template <typename T>
Result<ZeroedBuffer<T>> zeroed(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t count = 1;
    bool overflows = false;
    for (std::uint64_t factor : factors) {
        overflows = overflows || __builtin_mul_overflow(count, factor, &count);
    }
    std::uint64_t bytes = 0;
    overflows = overflows || __builtin_mul_overflow(count, std::uint64_t{sizeof(T)}, &bytes);
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    T* memory = nullptr;
    // calloc may return null for zero elements, so an empty buffer still asks for one; a null
    // pointer below then means failure alone.
    if (!overflows && bytes <= kLargest && bytes <= std::numeric_limits<std::size_t>::max()) {
        memory = static_cast<T*>(
            std::calloc(std::max<std::size_t>(static_cast<std::size_t>(count), 1), sizeof(T)));
    }
    if (memory == nullptr) {
        // The detail is a signed 64-bit number, hence the clamp. After an overflow the byte count
        // is meaningless and the limit is reported in its place.
        const std::uint64_t requested = overflows ? kLargest : std::min(bytes, kLargest);
        return Error(ErrorCode::out_of_memory, "the merge does not fit in memory")
            .with_detail("requested_bytes", static_cast<std::int64_t>(requested));
    }
    ZeroedBuffer<T> buffer;
    buffer.data.reset(memory);
    buffer.count = static_cast<std::size_t>(count);
    return buffer;
}

// Rounds up so that a partial cell at the border gets a place: 8 gives 2, 9 gives 3. Adding 3
// before dividing could wrap for sides near the 32-bit limit.
std::uint32_t quarter(std::uint32_t side) { return side / 4 + (side % 4 != 0 ? 1 : 0); }

// The C++ remainder takes the sign of the dividend: column -3 on width 100 leaves -3, and adding
// the width gives 97. The width must not be zero.
std::int64_t wrapped(std::int64_t column, std::int64_t width) {
    const std::int64_t rest = column % width;
    return rest < 0 ? rest + width : rest;
}

// Bilinear position on a grid of `count` cells: the lower cell, the upper one
// clamped to the last, and the fraction.
struct Tap {
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    float fraction = 0.0f;
};

// Needs count of at least 1, or the clamp range is inverted. Beyond the grid the border cell's
// value holds: with 10 cells, position 9.4 gives cell 9 twice and fraction 0.
Tap clamped_tap(double position, std::uint32_t count) {
    const double last = static_cast<double>(count) - 1.0;
    const double p = std::clamp(position, 0.0, last);
    const auto lower = static_cast<std::uint32_t>(std::floor(p));
    return Tap{lower, std::min(lower + 1, count - 1), static_cast<float>(p - lower)};
}

// Here the grid closes on itself: with 100 cells, position -0.375 floors to -1 and gives lower 99,
// upper 0 and fraction 0.625.
Tap wrapped_tap(double position, std::uint32_t count) {
    const double floor = std::floor(position);
    const auto lower = static_cast<std::int64_t>(floor);
    return Tap{static_cast<std::uint32_t>(wrapped(lower, count)),
               static_cast<std::uint32_t>(wrapped(lower + 1, count)),
               static_cast<float>(position - floor)};
}

}  // namespace

// Takes p in full-size frame pixels. The feather is a product of two tents, 1 at the frame's
// centre and 0 from the border outwards, so it ranks how central a pixel is.
FrameWeights frame_weights(operators::ImagePoint p, double w, double h, double margin) {
    const auto feather = static_cast<float>(std::max(1.0 - std::abs(2.0 * p.x / w - 1.0), 0.0) *
                                            std::max(1.0 - std::abs(2.0 * p.y / h - 1.0), 0.0));
    const double edge = std::min({p.x, w - p.x, p.y, h - p.y});
    // The share stays at kEdgeWeight within one margin of the border and climbs linearly to 1 at
    // two margins. With margin 120, a pixel 60 from the edge gets 0.001, one at 180 has t = 0.5
    // and gets 0.5005, one at 240 gets 1. The small share keeps some weight where only a frame's
    // rim covers the canvas.
    const double t = (edge - margin) / margin;
    const double share =
        t < 0.0 ? kEdgeWeight : std::min(t, 1.0) * (1.0 - kEdgeWeight) + kEdgeWeight;
    return FrameWeights{feather, static_cast<float>(feather * share)};
}

Result<ZeroedBuffer<float>> zeroed_floats(std::initializer_list<std::uint64_t> factors) {
    return zeroed<float>(factors);
}

Result<ZeroedBuffer<std::uint16_t>> zeroed_halves(std::initializer_list<std::uint64_t> factors) {
    return zeroed<std::uint16_t>(factors);
}

// Three box means in a row come close to a Gaussian and spread a cell's influence by up to three
// radii. The margin in CanvasPlanes::blend counts on that factor, so the two have to change
// together.
std::vector<float> smooth_grid(std::span<const float> plane, std::uint32_t width,
                               std::uint32_t height, int radius) {
    std::vector<float> result = box_mean(plane, width, height, radius);
    result = box_mean(result, width, height, radius);
    return box_mean(result, width, height, radius);
}

// Treats each row as the base of a histogram whose bars are the runs of covered pixels ending
// there, and finds the largest rectangle under it with a stack of columns. Of equal areas the
// first found stays. With no covered pixel the result is a default CanvasRectangle.
CanvasRectangle largest_covered_rectangle(std::span<const float> coverage, std::uint32_t width,
                                          std::uint32_t height) {
    const std::size_t w = width;
    PALOMIR_CHECK(coverage.size() == w * height, "the coverage holds width x height values");
    std::vector<std::uint32_t> heights(w + 1, 0);
    std::vector<std::uint32_t> stack;
    stack.reserve(w + 1);
    CanvasRectangle best;
    std::uint64_t best_area = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        const float* line = coverage.data() + std::size_t{row} * w;
        for (std::size_t column = 0; column < w; ++column) {
            heights[column] = line[column] > 0.0f ? heights[column] + 1 : 0;
        }
        stack.clear();
        for (std::uint32_t column = 0; column <= width; ++column) {
            // The extra column past the end has height 0, which empties the stack and closes
            // rectangles that touch the right border.
            const std::uint32_t current = column < width ? heights[column] : 0;
            // The stack holds columns of rising height; a popped bar reaches left to just after
            // the bar below it on the stack. An equal bar is popped too early, but its successor
            // covers it: heights 2, 2, 1 give area 2 at column 1, then 2 x 2 = 4 at column 2,
            // which beats the 3 found last.
            while (!stack.empty() && heights[stack.back()] >= current) {
                const std::uint32_t e = heights[stack.back()];
                stack.pop_back();
                const std::uint32_t left = stack.empty() ? 0 : stack.back() + 1;
                const std::uint64_t area = std::uint64_t{e} * (column - left);
                if (area > best_area) {
                    best_area = area;
                    best = CanvasRectangle{left, row - e + 1, column - left, e};
                }
            }
            if (column < width) {
                stack.push_back(column);
            }
        }
    }
    return best;
}

// The samples start at zero, so a pixel that no band delivers has a zero fourth channel and is
// skipped by blend.
Result<RegionBuffer> RegionBuffer::make(const CanvasRegion& region) {
    Result<ZeroedBuffer<float>> samples = zeroed_floats({region.size.width, region.size.height, 4});
    if (!samples.ok()) {
        return std::move(samples).error();
    }
    RegionBuffer buffer;
    buffer.region_ = region;
    buffer.samples_ = std::move(samples).value();
    return buffer;
}

Status RegionBuffer::take(pipeline::ImageSize size, std::uint32_t first_row, std::uint32_t rows,
                          std::span<const float> band) {
    const pipeline::ImageSize scaled = region_.size;
    PALOMIR_CHECK(size == scaled, "the engine reads onto the scaled canvas");
    const std::size_t row_floats = std::size_t{scaled.width} * 4;
    // Widening first_row to 64 bits keeps the sum from wrapping past the check that guards the
    // copy below.
    PALOMIR_CHECK(
        std::uint64_t{first_row} + rows <= scaled.height && band.size() == row_floats * rows,
        "a band lies within the region and holds its rows whole");
    std::memcpy(samples_.data.get() + std::size_t{first_row} * row_floats, band.data(),
                band.size() * sizeof(float));
    return {};
}

// A 4000 x 1000 canvas takes 16 MB of coverage, 24 MB of detail and 4 MB of low band. The object
// is built after all three allocations succeed, so a failure returns the error alone.
Result<CanvasPlanes> CanvasPlanes::make(const PanoramaCanvas& canvas) {
    const std::uint32_t w = canvas.size.width;
    const std::uint32_t h = canvas.size.height;
    Result<ZeroedBuffer<float>> coverage = zeroed_floats({w, h});
    if (!coverage.ok()) {
        return std::move(coverage).error();
    }
    Result<ZeroedBuffer<std::uint16_t>> detail = zeroed_halves({w, h, 3});
    if (!detail.ok()) {
        return std::move(detail).error();
    }
    Result<ZeroedBuffer<float>> low = zeroed_floats({quarter(w), quarter(h), 4});
    if (!low.ok()) {
        return std::move(low).error();
    }
    CanvasPlanes planes;
    planes.canvas_ = canvas;
    planes.quarter_width_ = quarter(w);
    planes.quarter_height_ = quarter(h);
    planes.coverage_ = std::move(coverage).value();
    planes.detail_ = std::move(detail).value();
    planes.low_ = std::move(low).value();
    return planes;
}

// Scales the buffer's colours in place, so a filled buffer can be blended once only. The region
// must start on multiples of 4 in both directions, because its quarter cells are added one to one
// to the canvas's cells. The work planes are allocated before the canvas is touched.
Status CanvasPlanes::blend(const PanoramaFrame& frame, double focal, double scale,
                           RegionBuffer& buffer) {
    PALOMIR_CHECK(frame.rotation.has_value(), "a blended frame is placed");
    const CanvasRegion& region = buffer.region();
    const std::uint32_t rw = region.size.width;
    const std::uint32_t rh = region.size.height;
    const std::uint32_t qw = quarter(rw);
    const std::uint32_t qh = quarter(rh);
    const std::size_t pixels = std::size_t{rw} * rh;
    const std::size_t cells = std::size_t{qw} * qh;
    const double fw = frame.description.full_size.width;
    const double fh = frame.description.full_size.height;
    // One percent of the region's width, in quarter cells: 10 for a width of 4000. The margin is
    // the reach of three smoothing passes, times 4 pixels a cell, over scale to get full-size
    // frame pixels: 120 at scale 1, 240 at 0.5.
    const int radius = std::max(static_cast<int>(std::round(rw * 0.01 * 0.25)), 1);
    const double margin = radius * 3.0 * 4.0 / scale;

    Result<ZeroedBuffer<float>> weights = zeroed_floats({rw, rh, 2});
    if (!weights.ok()) {
        return std::move(weights).error();
    }
    Result<ZeroedBuffer<float>> quarters = zeroed_floats({qw, qh, 5});
    if (!quarters.ok()) {
        return std::move(quarters).error();
    }
    float* feather = weights->data.get();
    float* blend_weight = feather + pixels;
    float* red = quarters->data.get();
    float* green = red + cells;
    float* blue = green + cells;
    float* filled = blue + cells;
    float* weight = filled + cells;
    float* samples = buffer.samples().data();

    // Feather and blend weights, colours scaled by gain and vignetting.
    for (std::uint32_t j = 0; j < rh; ++j) {
        for (std::uint32_t i = 0; i < rw; ++i) {
            float* pixel = samples + (std::size_t{j} * rw + i) * 4;
            // The negated test also skips NaN. A skipped pixel keeps zero weights, which leaves it
            // out of both bands.
            if (!(pixel[3] >= kBlendingFullCoverage)) {
                continue;
            }
            const PlanePoint plane = canvas_plane_point(
                canvas_, static_cast<double>(region.left + i) + 0.5, double(region.top) + j + 0.5);
            const std::optional<operators::ImagePoint> p =
                frame_pixel(frame, focal, unprojected(canvas_.projection, plane));
            if (!p) {
                continue;
            }
            const FrameWeights weights_here = frame_weights(*p, fw, fh, margin);
            const std::size_t at = std::size_t{j} * rw + i;
            feather[at] = weights_here.feather;
            blend_weight[at] = weights_here.blend;
            const auto factor = static_cast<float>(frame.gain * vignetting_factor(frame, *p));
            pixel[0] *= factor;
            pixel[1] *= factor;
            pixel[2] *= factor;
        }
    }

    // Quarter planes of the region.
    for (std::uint32_t j = 0; j < rh; ++j) {
        for (std::uint32_t i = 0; i < rw; ++i) {
            const std::size_t at = std::size_t{j} * rw + i;
            // Each pixel adds a sixteenth even where the cell is partly filled; dividing by the
            // filled share makes up for it. Before smoothing, 8 pixels of value 2 give red 1 and
            // filled 0.5, hence 2 again.
            const std::size_t k = std::size_t{j / 4} * qw + i / 4;
            if (feather[at] > 0.0f) {
                const float* pixel = samples + at * 4;
                red[k] += pixel[0] / 16.0f;
                green[k] += pixel[1] / 16.0f;
                blue[k] += pixel[2] / 16.0f;
                filled[k] += 1.0f / 16.0f;
            }
            weight[k] += blend_weight[at] / 16.0f;
        }
    }
    // The filled share is smoothed like the colours and divides them below, so empty cells do not
    // darken the frame's border.
    const std::vector<float> smooth_filled =
        smooth_grid(std::span<const float>(filled, cells), qw, qh, radius);
    for (float* plane : {red, green, blue}) {
        const std::vector<float> smooth =
            smooth_grid(std::span<const float>(plane, cells), qw, qh, radius);
        for (std::size_t k = 0; k < cells; ++k) {
            plane[k] = smooth_filled[k] > 1e-6f ? smooth[k] / smooth_filled[k] : 0.0f;
        }
    }

    const std::uint32_t w = canvas_.size.width;
    const std::uint32_t h = canvas_.size.height;
    const auto width = static_cast<std::int64_t>(w);

    // Low band into the canvas, cell by cell.
    const std::uint32_t columns = std::min(quarter_width_, qw);
    for (std::uint32_t a = 0; a < qh; ++a) {
        const std::uint64_t row = std::uint64_t{region.top / 4} + a;
        if (row >= quarter_height_) {
            break;
        }
        for (std::uint32_t b = 0; b < columns; ++b) {
            std::int64_t x = region.left + 4 * std::int64_t{b};
            if (canvas_.wraps) {
                x = wrapped(x, width);
            } else if (x >= width) {
                break;
            }
            const std::size_t k = std::size_t{a} * qw + b;
            if (!(weight[k] > 0.0f)) {
                continue;
            }
            float* cell =
                low_.data.get() + (row * quarter_width_ + static_cast<std::uint64_t>(x / 4)) * 4;
            // Colour is stored times weight, with the weight sum beside it, so frames can be added
            // one after another; bands does the division.
            cell[0] += weight[k] * red[k];
            cell[1] += weight[k] * green[k];
            cell[2] += weight[k] * blue[k];
            cell[3] += weight[k];
        }
    }

    // High band: the frame takes the pixels it sees nearer its centre.
    for (std::uint32_t j = 0; j < rh && std::uint64_t{region.top} + j < h; ++j) {
        const std::uint64_t y = std::uint64_t{region.top} + j;
        // Maps a pixel centre to a position between cell centres: row 5 gives 5.5 / 4 - 0.5 =
        // 0.875, so cells 0 and 1 with fraction 0.875. bands uses the same mapping; otherwise
        // detail would be added to a shifted base.
        const Tap row_tap = clamped_tap((j + 0.5) / 4.0 - 0.5, qh);
        for (std::uint32_t i = 0; i < rw; ++i) {
            std::int64_t x = region.left + std::int64_t{i};
            if (canvas_.wraps) {
                x = wrapped(x, width);
            } else if (x >= width) {
                break;
            }
            const std::size_t at = std::size_t{j} * rw + i;
            const std::size_t canvas_at = y * w + static_cast<std::uint64_t>(x);
            // The strict comparison leaves a tie with the frame blended earlier.
            if (!(feather[at] > coverage_.data[canvas_at])) {
                continue;
            }
            coverage_.data[canvas_at] = feather[at];
            const Tap column_tap = clamped_tap((i + 0.5) / 4.0 - 0.5, qw);
            const float* pixel = samples + at * 4;
            std::uint16_t* detail = detail_.data.get() + canvas_at * 3;
            const float* planes[] = {red, green, blue};
            for (std::size_t c = 0; c < 3; ++c) {
                const float* plane = planes[c];
                const auto value = [&](std::uint32_t r, std::uint32_t q) {
                    return plane[std::size_t{r} * qw + q];
                };
                const float top = value(row_tap.lower, column_tap.lower) +
                                  column_tap.fraction * (value(row_tap.lower, column_tap.upper) -
                                                         value(row_tap.lower, column_tap.lower));
                const float bottom = value(row_tap.upper, column_tap.lower) +
                                     column_tap.fraction * (value(row_tap.upper, column_tap.upper) -
                                                            value(row_tap.upper, column_tap.lower));
                const float low = top + row_tap.fraction * (bottom - top);
                // The detail is measured against the frame's own smooth colour, not the canvas
                // average, so it stays valid when later frames change that average. It replaces
                // the detail of an earlier winner.
                detail[c] = half_bits(pixel[c] - low);
            }
        }
    }
    return {};
}

// Counts first_row from the top of the crop, which must lie on the canvas because its offsets
// index the planes directly.
Status CanvasPlanes::bands(const CanvasRectangle& crop, std::uint32_t first_row, std::uint32_t rows,
                           std::span<float> light) const {
    PALOMIR_CHECK(std::uint64_t{first_row} + rows <= crop.height &&
                      light.size() == std::size_t{crop.width} * rows * 3,
                  "a band lies within the written rectangle and holds its rows whole");
    const std::uint32_t w = canvas_.size.width;
    const std::size_t qw = quarter_width_;
    const float* low = low_.data.get();
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t y = std::uint64_t{crop.top} + first_row + row;
        const Tap row_tap =
            clamped_tap((static_cast<double>(y) + 0.5) / 4.0 - 0.5, quarter_height_);
        for (std::uint32_t column = 0; column < crop.width; ++column) {
            const std::uint64_t x = std::uint64_t{crop.left} + column;
            const std::size_t at = y * w + x;
            float* out = light.data() + (std::size_t{row} * crop.width + column) * 3;
            // An uncovered pixel is left as the caller passed it, without writing a zero.
            if (!(coverage_.data[at] > 0.0f)) {
                continue;
            }
            const double position = (static_cast<double>(x) + 0.5) / 4.0 - 0.5;
            // On a wrapping canvas the first and last cells are neighbours, so the low band runs
            // on across the seam.
            const Tap column_tap = canvas_.wraps ? wrapped_tap(position, quarter_width_)
                                                 : clamped_tap(position, quarter_width_);
            const float* c00 = low + (row_tap.lower * qw + column_tap.lower) * 4;
            const float* c01 = low + (row_tap.lower * qw + column_tap.upper) * 4;
            const float* c10 = low + (row_tap.upper * qw + column_tap.lower) * 4;
            const float* c11 = low + (row_tap.upper * qw + column_tap.upper) * 4;
            const auto interpolate = [&](std::size_t channel) {
                const float top =
                    c00[channel] + column_tap.fraction * (c01[channel] - c00[channel]);
                const float bottom =
                    c10[channel] + column_tap.fraction * (c11[channel] - c10[channel]);
                return top + row_tap.fraction * (bottom - top);
            };
            const float sum = interpolate(3);
            const std::uint16_t* detail = detail_.data.get() + at * 3;
            for (std::size_t c = 0; c < 3; ++c) {
                // Weighted colours and weights are interpolated apart and divided last, so empty
                // cells have no say: colour 2 with weight 1 beside an empty cell, at fraction
                // 0.25, gives 1.5 / 0.75 = 2.
                const float base = sum > 1e-9f ? interpolate(c) / sum : 0.0f;
                out[c] = half_value(detail[c]) + base;
            }
        }
    }
    return {};
}

}  // namespace palomir::merge::detail
