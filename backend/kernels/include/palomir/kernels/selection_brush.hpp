#pragma once

// Brush selections: the strokes' parameter records, the colours under the
// brush's points that the automatic mask compares with, and the weight of a
// block of pixels. Shared by the kernels and by the nodes' CPU twins, so both
// compute the same bits.
//
// A stroke of many points is costly only where it paints: before a block of
// pixels is weighed, the segments whose footprint cannot reach the block's
// source points are dropped (first whole runs of segments by their boxes,
// then single segments), so a block meets only the segments that may cover
// it. A dropped segment's footprint is 0 at every pixel of the block, so the
// weight is the same as with every segment visited.
//
// BrushRenderer holds scratch space: one per thread. The functions are pure.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "palomir/kernels/selection.hpp"

namespace palomir::kernels {

namespace shared {

// "selection_brush" and "selection_brush_auto", 204 bytes. The points follow
// at buffer 2 (three floats each: x, y in long-side units and the radius),
// the strokes at buffer 3.
struct BrushSelectionParameters {
    SelectionHeader header;
    std::uint32_t stroke_count;
    float to_xyz[9];
    std::uint32_t color_width;  // of the brush colours image
    std::uint32_t image_width;  // of input 0
    std::uint32_t image_height;
};
static_assert(sizeof(BrushSelectionParameters) == 204);

struct BrushStrokeRecord {
    std::uint32_t first;  // of the stroke's points in the point buffer
    std::uint32_t count;
    std::uint32_t erase;
    std::uint32_t automatic;
    float flow;
    float hardness;    // 1 - feather
    float minimum[2];  // of the bounding box, long-side units
    float maximum[2];
};
static_assert(sizeof(BrushStrokeRecord) == 40);

// "selection_brush_colors", 76 bytes; the positions follow at buffer 1 as
// float pairs, (-1, -1) for an absent one.
struct BrushColorsParameters {
    TileGeometry geometry;
    float to_xyz[9];
    std::uint32_t width;        // of the colours image: 256
    std::uint32_t count;        // of positions
    std::uint32_t image_width;  // of input 0
    std::uint32_t image_height;
};
static_assert(sizeof(BrushColorsParameters) == 76);

}  // namespace shared

namespace selection {

inline constexpr std::uint32_t k_brush_color_width = 256;
inline constexpr std::size_t k_brush_point_floats = 3;

// Blocks of pixels weighed together.
inline constexpr std::uint32_t k_brush_block_width = 64;
inline constexpr std::uint32_t k_brush_block_height = 16;
// Consecutive segments whose common box is tested first.
inline constexpr std::uint32_t k_brush_run = 32;

// What the automatic mask compares: stops of luminance, chromaticity and
// whether the colour is known (1) or not (0).
struct BrushColor {
    float stops;
    float u;
    float v;
    float validity;
};

// The mean of channels 0 to 2 over the 3 x 3 window around (x, y) clipped to
// a width x height image, as a brush colour. pixel(i, j) is the image's
// pixel at (i, j).
template <typename Pixel>
BrushColor window_color(const float* to_xyz, std::int64_t x, std::int64_t y, std::int64_t width,
                        std::int64_t height, Pixel&& pixel) {
    const std::int64_t x0 = std::max<std::int64_t>(x - 1, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + 1, width - 1);
    const std::int64_t y0 = std::max<std::int64_t>(y - 1, 0);
    const std::int64_t y1 = std::min<std::int64_t>(y + 1, height - 1);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (std::int64_t j = y0; j <= y1; ++j) {
        for (std::int64_t i = x0; i <= x1; ++i) {
            const float* c = pixel(i, j);
            for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
    }
    const auto count = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
    const float r = sum[0] / count;
    const float g = sum[1] / count;
    const float b = sum[2] / count;
    const Chromaticity c = chromaticity(to_xyz, r, g, b);
    return {std::log2(std::max(luminance(to_xyz, r, g, b), 0x1p-14f)), c.u, c.v, 1.0f};
}

inline float color_similarity(const BrushColor& pixel, const BrushColor& reference) {
    if (reference.validity < 0.5f) return 0.0f;
    const float dl = (pixel.stops - reference.stops) / 1.5f;
    const float du = pixel.u - reference.u;
    const float dv = pixel.v - reference.v;
    const float dc = std::sqrt(du * du + dv * dv) / 0.12f;
    const float e = std::sqrt(dl * dl + dc * dc) - 0.5f;
    return 1.0f - smooth_step(2.0f * e);
}

inline BrushColor mix_colors(const BrushColor& a, const BrushColor& b, float t) {
    return {a.stops + t * (b.stops - a.stops), a.u + t * (b.u - a.u), a.v + t * (b.v - a.v),
            std::min(a.validity, b.validity)};
}

// Point k's colour from the brush colours image: pixel (k mod 256, k div 256).
inline BrushColor color_at(const float* texel) { return {texel[0], texel[1], texel[2], texel[3]}; }

// The colours image's pixel for position k: texel(column, row) of a
// 256-wide image; the positions are (x, y) float pairs, negative x absent.
template <typename Pixel>
void brush_colors_pixel(const shared::BrushColorsParameters& p, const float* positions,
                        std::uint64_t k, float* out, Pixel&& pixel) {
    const float x = k < p.count ? positions[2 * k] : -1.0f;
    const float y = k < p.count ? positions[2 * k + 1] : -1.0f;
    if (k >= p.count || !(x >= 0.0f)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const auto px = static_cast<std::int64_t>(
        std::floor(std::min(std::max(x, 0.0f), static_cast<float>(p.image_width - 1))));
    const auto py = static_cast<std::int64_t>(
        std::floor(std::min(std::max(y, 0.0f), static_cast<float>(p.image_height - 1))));
    const BrushColor c = window_color(p.to_xyz, px, py, p.image_width, p.image_height, pixel);
    out[0] = c.stops;
    out[1] = c.u;
    out[2] = c.v;
    out[3] = c.validity;
}

// Weighs blocks of pixels of one brush selection.
class BrushRenderer {
  public:
    // `points` holds k_brush_point_floats floats per point of every stroke.
    // The records must have been checked against the buffers (brush_records_fit).
    BrushRenderer(const shared::BrushSelectionParameters& p, const float* lens_tables,
                  const float* points, const shared::BrushStrokeRecord* strokes)
        : p_(p), lens_tables_(lens_tables), points_(points), strokes_(strokes) {
        run_offsets_.reserve(p.stroke_count + 1);
        for (std::uint32_t s = 0; s < p.stroke_count; ++s) {
            run_offsets_.push_back(static_cast<std::uint32_t>(runs_.size()));
            const shared::BrushStrokeRecord& stroke = strokes[s];
            // Run r covers the points [r * k_brush_run, (r + 1) * k_brush_run]:
            // its segments and, for run 0, the first point's disc.
            for (std::uint32_t start = 0; start < stroke.count; start += k_brush_run) {
                const std::uint32_t end = std::min(start + k_brush_run, stroke.count - 1);
                Box box = point_box(stroke.first + start);
                for (std::uint32_t i = start + 1; i <= end; ++i)
                    box.include(point_box(stroke.first + i));
                runs_.push_back(box);
                if (end == stroke.count - 1) break;
            }
        }
        run_offsets_.push_back(static_cast<std::uint32_t>(runs_.size()));
    }

    // Writes the weights of pixels [x0, x0 + width) x [y0, y0 + height) of the
    // image; out(i, j) is where pixel (x0 + i, y0 + j)'s weight goes. For a
    // selection with automatic-mask strokes, color(k) is point k's colour and
    // pixel(x, y) input 0's pixel at (x, y) (image coordinates).
    template <typename Out, typename Color, typename Pixel>
    void block(std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height,
               Out&& out, Color&& color, Pixel&& pixel) {
        // Small pieces meet few segments each: a pixel is weighed only with
        // the segments that may reach its piece.
        for (std::uint32_t j = 0; j < height; j += k_piece_height) {
            for (std::uint32_t i = 0; i < width; i += k_piece_width) {
                piece(x0, y0, i, j, std::min(k_piece_width, width - i),
                      std::min(k_piece_height, height - j), out, color, pixel);
            }
        }
    }

  private:
    static constexpr std::uint32_t k_piece_width = 16;
    static constexpr std::uint32_t k_piece_height = 8;

    template <typename Out, typename Color, typename Pixel>
    void piece(std::uint32_t x0, std::uint32_t y0, std::uint32_t i0, std::uint32_t j0,
               std::uint32_t width, std::uint32_t height, Out& out, Color& color, Pixel& pixel) {
        SourcePoint sources[k_piece_width * k_piece_height];
        Box bounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (std::uint32_t j = 0; j < height; ++j) {
            for (std::uint32_t i = 0; i < width; ++i) {
                const SourcePoint s =
                    source_point(p_.header, lens_tables_, x0 + i0 + i, y0 + j0 + j);
                sources[j * width + i] = s;
                if (s.visible) bounds.include_point(s.x, s.y);
            }
        }
        gather(bounds);
        for (std::uint32_t j = 0; j < height; ++j) {
            for (std::uint32_t i = 0; i < width; ++i) {
                const SourcePoint s = sources[j * width + i];
                const float w = s.visible && !candidates_.empty()
                                    ? weight(s, x0 + i0 + i, y0 + j0 + j, color, pixel)
                                    : 0.0f;
                out(i0 + i, j0 + j) = finish(w, p_.header.invert, p_.header.amount);
            }
        }
    }

    struct Box {
        float min_x;
        float min_y;
        float max_x;
        float max_y;

        void include(const Box& other) {
            min_x = std::min(min_x, other.min_x);
            min_y = std::min(min_y, other.min_y);
            max_x = std::max(max_x, other.max_x);
            max_y = std::max(max_y, other.max_y);
        }
        void include_point(float x, float y) { include({x, y, x, y}); }
        bool meets(const Box& other) const {
            return min_x <= other.max_x && other.min_x <= max_x && min_y <= other.max_y &&
                   other.min_y <= max_y;
        }
    };

    // A stroke that may reach the block and its segments that may: segment m
    // runs from point m to m + 1. A stroke none of whose discs and segments
    // reaches the block adds nothing there (c = 0) and is left out.
    struct Candidate {
        std::uint32_t stroke;
        std::uint32_t begin;  // into segments_
        std::uint32_t end;
        bool first;  // whether the first point's disc may reach the block
    };

    const float* point(std::uint32_t index) const { return points_ + k_brush_point_floats * index; }

    // The disc of a point, a little larger, so a point outside it is surely
    // beyond the radius whatever the rounding of the distance.
    Box point_box(std::uint32_t index) const {
        const float* q = point(index);
        const float r = std::max(q[2], 0.0f) * 1.001f + 1e-7f;
        return {q[0] - r, q[1] - r, q[0] + r, q[1] + r};
    }

    void gather(const Box& bounds) {
        candidates_.clear();
        segments_.clear();
        if (!(bounds.min_x <= bounds.max_x)) return;  // nothing visible
        for (std::uint32_t s = 0; s < p_.stroke_count; ++s) {
            const shared::BrushStrokeRecord& stroke = strokes_[s];
            const Box stroke_box{stroke.minimum[0], stroke.minimum[1], stroke.maximum[0],
                                 stroke.maximum[1]};
            if (!stroke_box.meets(bounds)) continue;
            const auto begin = static_cast<std::uint32_t>(segments_.size());
            for (std::uint32_t r = run_offsets_[s]; r < run_offsets_[s + 1]; ++r) {
                if (!runs_[r].meets(bounds)) continue;
                const std::uint32_t start = (r - run_offsets_[s]) * k_brush_run;
                const std::uint32_t end = std::min(start + k_brush_run, stroke.count - 1);
                for (std::uint32_t m = start; m < end; ++m) {
                    Box box = point_box(stroke.first + m);
                    box.include(point_box(stroke.first + m + 1));
                    if (box.meets(bounds)) segments_.push_back(m);
                }
            }
            const auto end = static_cast<std::uint32_t>(segments_.size());
            const bool first = point_box(stroke.first).meets(bounds);
            if (begin != end || first) candidates_.push_back({s, begin, end, first});
        }
    }

    template <typename Color, typename Pixel>
    float weight(const SourcePoint& x, std::uint32_t px, std::uint32_t py, Color&& color,
                 Pixel&& pixel) {
        float b = 0.0f;
        bool have_pixel_color = false;
        BrushColor own{};
        for (const Candidate& candidate : candidates_) {
            const shared::BrushStrokeRecord& stroke = strokes_[candidate.stroke];
            if (x.x < stroke.minimum[0] || x.y < stroke.minimum[1] || x.x > stroke.maximum[0] ||
                x.y > stroke.maximum[1]) {
                continue;  // c = 0 leaves b as it is
            }
            float f;
            if (stroke.automatic != 0) {
                if (!have_pixel_color) {
                    own = window_color(p_.to_xyz, px, py, p_.image_width, p_.image_height, pixel);
                    have_pixel_color = true;
                }
                f = automatic_footprint(stroke, candidate, x, own, color);
            } else {
                f = plain_footprint(stroke, candidate, x);
            }
            const float c = stroke.flow * f;
            b = stroke.erase != 0 ? b * (1.0f - c) : b + c - b * c;
        }
        return b;
    }

    // The distance ratio to the first point: infinite when its radius is not
    // above 0 (the footprint is 0 then).
    float first_ratio(const shared::BrushStrokeRecord& stroke, const SourcePoint& x) const {
        const float* q = point(stroke.first);
        if (!(q[2] > 0.0f)) return INFINITY;
        const float dx = x.x - q[0];
        const float dy = x.y - q[1];
        return std::sqrt(dx * dx + dy * dy) / q[2];
    }

    struct SegmentPoint {
        float squared_ratio;  // infinite when the radius there is not above 0
        float t;
    };

    // The squared distance ratio to the nearest point of segment m, and
    // where along it that point lies.
    SegmentPoint segment_ratio(const shared::BrushStrokeRecord& stroke, std::uint32_t m,
                               const SourcePoint& x) const {
        const float* a = point(stroke.first + m);
        const float* e = point(stroke.first + m + 1);
        const float sx = e[0] - a[0];
        const float sy = e[1] - a[1];
        const float length = sx * sx + sy * sy;
        float t = 0.0f;
        if (length > 0.0f) {
            t = ((x.x - a[0]) * sx + (x.y - a[1]) * sy) / length;
            t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
        }
        const float r = a[2] + t * (e[2] - a[2]);
        if (!(r > 0.0f)) return {INFINITY, t};
        const float dx = x.x - (a[0] + t * sx);
        const float dy = x.y - (a[1] + t * sy);
        return {(dx * dx + dy * dy) / (r * r), t};
    }

    // The footprint falls with the distance ratio, so the largest footprint
    // is the one of the smallest ratio.
    float plain_footprint(const shared::BrushStrokeRecord& stroke, const Candidate& candidate,
                          const SourcePoint& x) const {
        const float first = candidate.first ? first_ratio(stroke, x) : INFINITY;
        float squared = INFINITY;
        for (std::uint32_t k = candidate.begin; k < candidate.end; ++k) {
            squared = std::min(squared, segment_ratio(stroke, segments_[k], x).squared_ratio);
        }
        return soft_edge(std::min(first, std::sqrt(squared)), stroke.hardness);
    }

    template <typename Color>
    float automatic_footprint(const shared::BrushStrokeRecord& stroke, const Candidate& candidate,
                              const SourcePoint& x, const BrushColor& own, Color&& color) const {
        float f = 0.0f;
        const float first =
            candidate.first ? soft_edge(first_ratio(stroke, x), stroke.hardness) : 0.0f;
        if (first > 0.0f) f = first * color_similarity(own, color(stroke.first));
        for (std::uint32_t k = candidate.begin; k < candidate.end; ++k) {
            const std::uint32_t m = segments_[k];
            const SegmentPoint s = segment_ratio(stroke, m, x);
            if (!(s.squared_ratio < 1.0f)) continue;  // beyond the footprint
            const float g = soft_edge(std::sqrt(s.squared_ratio), stroke.hardness);
            if (!(g > f)) continue;  // the similarity is at most 1
            const BrushColor reference =
                mix_colors(color(stroke.first + m), color(stroke.first + m + 1), s.t);
            f = std::max(f, g * color_similarity(own, reference));
        }
        return f;
    }

    const shared::BrushSelectionParameters& p_;
    const float* lens_tables_;
    const float* points_;
    const shared::BrushStrokeRecord* strokes_;
    std::vector<Box> runs_;
    std::vector<std::uint32_t> run_offsets_;
    std::vector<Candidate> candidates_;
    std::vector<std::uint32_t> segments_;
};

// Whether the stroke records fit `point_count` points and their counts are
// not 0.
inline bool brush_records_fit(const shared::BrushStrokeRecord* strokes, std::uint32_t stroke_count,
                              std::uint64_t point_count) {
    for (std::uint32_t s = 0; s < stroke_count; ++s) {
        if (strokes[s].count == 0 ||
            std::uint64_t{strokes[s].first} + strokes[s].count > point_count) {
            return false;
        }
    }
    return true;
}

}  // namespace selection

}  // namespace palomir::kernels
