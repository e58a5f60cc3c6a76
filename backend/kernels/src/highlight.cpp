#include "palomir/kernels/highlight.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "raw_arguments.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_raw_bindings_1[] = {
    texture_binding(0, BindingAccess::read_only, "raw"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HighlightParameters), "parameters"),
    constant_binding(1, sizeof(std::uint32_t), "site_colors"),
    constant_binding(2, sizeof(shared::GainMapEntry), "gain_entries"),
    constant_binding(3, sizeof(float), "gains"),
};

constexpr BindingDeclaration k_raw_bindings_2[] = {
    texture_binding(0, BindingAccess::read_only, "raw"),
    texture_binding(1, BindingAccess::read_only, "marks"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HighlightParameters), "parameters"),
    constant_binding(1, sizeof(std::uint32_t), "site_colors"),
    constant_binding(2, sizeof(shared::GainMapEntry), "gain_entries"),
    constant_binding(3, sizeof(float), "gains"),
};

constexpr BindingDeclaration k_raw_bindings_3[] = {
    texture_binding(0, BindingAccess::read_only, "raw"),
    texture_binding(1, BindingAccess::read_only, "chrominance"),
    texture_binding(2, BindingAccess::read_only, "local_colour"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HighlightParameters), "parameters"),
    constant_binding(1, sizeof(std::uint32_t), "site_colors"),
    constant_binding(2, sizeof(shared::GainMapEntry), "gain_entries"),
    constant_binding(3, sizeof(float), "gains"),
};

constexpr BindingDeclaration k_data_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HighlightParameters), "parameters"),
};

constexpr BindingDeclaration k_chrominance_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "sums"),
    texture_binding(1, BindingAccess::read_only, "counts"),
    texture_binding(2, BindingAccess::write_only, "output"),
};

// Reads of one input texture at image coordinates; a read outside the texture
// marks the dispatch failed and gives zeros instead of touching memory.
struct Plane {
    const TextureArgument* texture;
    std::int64_t origin_x;
    std::int64_t origin_y;
    bool* failed;

    float value(std::uint32_t x, std::uint32_t y) const { return *pixel(x, y, 1); }
    const float* pixel(std::uint32_t x, std::uint32_t y, std::uint32_t channels) const {
        static constexpr float k_zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const std::int64_t tx = std::int64_t{x} - origin_x;
        const std::int64_t ty = std::int64_t{y} - origin_y;
        if (float_channels(*texture) != channels || !texels_inside(*texture, tx, ty, 1)) {
            *failed = true;
            return k_zeros;
        }
        return float_texel(*texture, tx, ty);
    }
};

struct Setup {
    shared::HighlightParameters p{};
    const std::uint32_t* colors = nullptr;
    GainLookupView gains{};
};

bool read_parameters(const DispatchRecord& dispatch, Setup& setup, bool with_mosaic) {
    if (!read_argument(dispatch, 0, setup.p)) return false;
    if (!with_mosaic) return true;
    const ArraysView<std::uint32_t> colors = array_argument<std::uint32_t>(dispatch, 1);
    const std::uint64_t sites = std::uint64_t{setup.p.cfa_width} * setup.p.cfa_height;
    if (sites == 0 || colors.count < sites) return false;
    setup.colors = colors.data;
    return gain_lookup_argument(dispatch, setup.p.gains, 2, 3, setup.gains);
}

// Runs `pixel(X, Y, out)` for every output pixel at image coordinates, the
// output having `channels` floats per pixel.
template <typename Pixel>
int for_each_output(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                    const shared::TileGeometry& geometry, const TextureArgument& out,
                    std::uint32_t channels, const bool& failed, Pixel&& pixel) {
    if (float_channels(out) != channels) return k_bad_arguments;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, ox, oy);
                          for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                              pixel(geometry.x + static_cast<std::uint32_t>(x0 + k),
                                    geometry.y + static_cast<std::uint32_t>(y),
                                    target + channels * k);
                          }
                          if (failed) status = k_bad_arguments;
                      });
    return status;
}

Plane input_plane(const DispatchRecord& dispatch, const shared::HighlightParameters& p,
                  std::size_t index, bool* failed) {
    return {&dispatch.textures[index], p.origins.x[index], p.origins.y[index], failed};
}

// Whether the rectangle [x0, x1) x [y0, y1) of image coordinates lies inside
// a texture whose texel (0, 0) is image pixel (ox, oy) (an empty one does).
bool rectangle_inside(const TextureArgument& texture, std::int64_t x0, std::int64_t x1,
                      std::int64_t y0, std::int64_t y1, std::int64_t ox, std::int64_t oy) {
    for (std::int64_t y = y0; y < y1 && x1 > x0; ++y) {
        if (!texels_inside(texture, x0 - ox, y - oy, static_cast<std::uint64_t>(x1 - x0))) {
            return false;
        }
    }
    return true;
}

// A plain load of image pixel (x, y) of a texture whose texel (0, 0) is image
// pixel (ox, oy), the pixel having been checked.
const float* texel_at(const TextureArgument& texture, std::uint32_t x, std::uint32_t y,
                      std::int64_t ox, std::int64_t oy) {
    return float_texel(texture, std::int64_t{x} - ox, std::int64_t{y} - oy);
}

// The lowest clip level of the mosaic's photosites, as the steps compute
// each (level of the colour times the photosite's gain), when it is one
// for all of them: without gain maps every photosite has the base gain.
// Values below it are clipped in no colour. Absent with gain maps (and for a
// level that is not positive, which no photo has).
std::optional<float> lowest_clip(const HighlightMosaic& m) {
    if (m.gains.header.map_count != 0) return std::nullopt;
    const float g = m.gains.header.base_gain;
    const float lowest = std::min({m.clip_of(0) * g, m.clip_of(1) * g, m.clip_of(2) * g});
    if (!(lowest > 0.0f)) return std::nullopt;
    return lowest;
}

// Whether each of `count` values is below `limit`; a NaN is not. Counted in
// integers so that the loop runs over vectors of photosites.
bool row_below(const float* values, std::size_t count, float limit) {
    std::uint32_t above = 0;
    for (std::size_t k = 0; k < count; ++k) above |= values[k] < limit ? 0u : 1u;
    return above == 0;
}

// Whether every photosite of [x0, x1) x [y0, y1) (image coordinates, checked)
// is below `limit`.
bool all_below(const TextureArgument& raw, std::int64_t ox, std::int64_t oy, std::uint32_t x0,
               std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, float limit) {
    if (x0 >= x1) return true;
    for (std::uint32_t y = y0; y < y1; ++y) {
        if (!row_below(texel_at(raw, x0, y, ox, oy), x1 - x0, limit)) return false;
    }
    return true;
}

// Runs `row(i0, i1, j, out)` for every output row span of the threadgroups
// [first, last), the pixels [i0, i1) of row j at image coordinates and `out`
// their texels (four floats each), after `reads(i0, i1, j)` has checked every
// texel that those pixels read (false fails the dispatch), so that the pixels
// read them with plain loads instead of checking each read.
template <typename Reads, typename Row>
int for_each_checked_row(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                         const shared::TileGeometry& geometry, const TextureArgument& out,
                         Reads&& reads, Row&& row) {
    if (float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            const std::int64_t i0 = geometry.x + ox;
            const std::int64_t i1 = i0 + static_cast<std::int64_t>(x1 - x0);
            const std::int64_t j = geometry.y + oy;
            if (status != 0 || !texels_inside(out, ox, oy, x1 - x0) || !reads(i0, i1, j)) {
                status = k_bad_arguments;
                return;
            }
            row(i0, i1, j, writable_texel(out, ox, oy));
        });
    return status;
}

// for_each_checked_row with `pixel(i, j, out)` for each pixel of a span.
template <typename Reads, typename Pixel>
int for_each_checked_span(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                          const shared::TileGeometry& geometry, const TextureArgument& out,
                          Reads&& reads, Pixel&& pixel) {
    return for_each_checked_row(
        dispatch, first, last, geometry, out, reads,
        [&](std::int64_t i0, std::int64_t i1, std::int64_t j, float* target) {
            for (std::int64_t i = i0; i < i1; ++i) {
                pixel(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                      target + 4 * (i - i0));
            }
        });
}

int run_cells(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    const TextureArgument& raw = dispatch.textures[0];
    if (float_channels(raw) != 1) return k_bad_arguments;
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const std::int64_t ox = s.p.origins.x[0];
    const std::int64_t oy = s.p.origins.y[0];
    const std::int64_t cell = k_highlight_cell;
    const std::int64_t width = s.p.width;
    const std::int64_t height = s.p.height;
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return *texel_at(raw, x, y, ox, oy);
    };
    // The photosites of the cells.
    const auto reads = [&](std::int64_t i0, std::int64_t i1, std::int64_t j) {
        return rectangle_inside(raw, std::min(cell * i0, width), std::min(cell * i1, width),
                                std::min(cell * j, height), std::min(cell * j + cell, height), ox,
                                oy);
    };
    // A cell is marked only where a photosite reaches its clip level: when
    // none of the span's photosites reaches the lowest, the span is unmarked.
    const std::optional<float> lowest = lowest_clip(m);
    return for_each_checked_row(
        dispatch, first, last, s.p.geometry, dispatch.textures[1], reads,
        [&](std::int64_t i0, std::int64_t i1, std::int64_t j, float* target) {
            const auto sy0 = static_cast<std::uint32_t>(std::min(cell * j, height));
            const auto sy1 = static_cast<std::uint32_t>(std::min(cell * j + cell, height));
            // A few cells at a time, so that one clipped photosite sends only
            // its neighbours through the full test.
            constexpr std::int64_t k_chunk = 8;
            for (std::int64_t c0 = i0; c0 < i1; c0 += k_chunk) {
                const std::int64_t c1 = std::min(c0 + k_chunk, i1);
                const auto sx0 = static_cast<std::uint32_t>(std::min(cell * c0, width));
                const auto sx1 = static_cast<std::uint32_t>(std::min(cell * c1, width));
                float* to = target + 4 * (c0 - i0);
                if (lowest && all_below(raw, ox, oy, sx0, sx1, sy0, sy1, *lowest)) {
                    std::fill(to, to + 4 * (c1 - c0), 0.0f);
                    continue;
                }
                for (std::int64_t i = c0; i < c1; ++i) {
                    highlight_cells(m, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                                    read, to + 4 * (i - c0));
                }
            }
        });
}

int run_spread(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, false)) return k_bad_arguments;
    const TextureArgument& cells = dispatch.textures[0];
    if (float_channels(cells) != 4) return k_bad_arguments;
    const std::int64_t ox = s.p.origins.x[0];
    const std::int64_t oy = s.p.origins.y[0];
    const std::int64_t cols = s.p.width;
    const std::int64_t rows = s.p.height;
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return texel_at(cells, x, y, ox, oy);
    };
    // The cells within the spread's reach, within the grid.
    const auto reads = [&](std::int64_t i0, std::int64_t i1, std::int64_t j) {
        return rectangle_inside(cells, std::max<std::int64_t>(i0 - k_spread_reach, 0),
                                std::min<std::int64_t>(i1 + k_spread_reach, cols),
                                std::max<std::int64_t>(j - k_spread_reach, 0),
                                std::min<std::int64_t>(j + k_spread_reach + 1, rows), ox, oy);
    };
    // A span of cells at once: each cell's comparisons run side by side with
    // its neighbours'.
    return for_each_checked_row(
        dispatch, first, last, s.p.geometry, dispatch.textures[1], reads,
        [&](std::int64_t i0, std::int64_t i1, std::int64_t j, float* target) {
            highlight_spread_row(static_cast<std::uint32_t>(i0), static_cast<std::uint32_t>(i1),
                                 static_cast<std::uint32_t>(j), s.p.width, s.p.height, read,
                                 target);
        });
}

int run_estimates(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    const TextureArgument& raw = dispatch.textures[0];
    const TextureArgument& marks = dispatch.textures[1];
    if (float_channels(raw) != 1 || float_channels(marks) != 4) return k_bad_arguments;
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const std::int64_t raw_x = s.p.origins.x[0];
    const std::int64_t raw_y = s.p.origins.y[0];
    const std::int64_t marks_x = s.p.origins.x[1];
    const std::int64_t marks_y = s.p.origins.y[1];
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return *texel_at(raw, x, y, raw_x, raw_y);
    };
    const auto mark = [&](std::uint32_t x, std::uint32_t y) {
        return texel_at(marks, x, y, marks_x, marks_y);
    };
    const std::int64_t width = s.p.width;
    const std::int64_t height = s.p.height;
    const std::int64_t tile = k_highlight_tile;
    const std::int64_t cell = k_highlight_cell;
    // The photosites of the tiles and one more on every side for their
    // windows, within the mosaic, and the cells under the tiles.
    const auto reads = [&](std::int64_t i0, std::int64_t i1, std::int64_t j) {
        const std::int64_t x1 = std::min(tile * i1, width);
        const std::int64_t y1 = std::min(tile * j + tile, height);
        return rectangle_inside(raw, std::max<std::int64_t>(tile * i0 - 1, 0),
                                std::min(x1 + 1, width), std::max<std::int64_t>(tile * j - 1, 0),
                                std::min(y1 + 1, height), raw_x, raw_y) &&
               rectangle_inside(marks, std::min(tile * i0, width) / cell, (x1 + cell - 1) / cell,
                                std::min(tile * j, height) / cell, (y1 + cell - 1) / cell, marks_x,
                                marks_y);
    };
    // A photosite counts only where its cell is marked in its colour; a tile
    // whose cells carry no mark at all counts nothing, which one look at the
    // marks settles without visiting its photosites.
    const auto unmarked = [&](std::uint32_t i, std::uint32_t j) {
        const std::uint32_t x0 = tile * i;
        const std::uint32_t y0 = tile * j;
        const auto x1 = static_cast<std::uint32_t>(std::min<std::int64_t>(x0 + tile, width));
        const auto y1 = static_cast<std::uint32_t>(std::min<std::int64_t>(y0 + tile, height));
        if (x0 >= x1 || y0 >= y1) return true;
        bool any = false;
        for (std::uint32_t cy = y0 / cell; cy <= (y1 - 1) / cell; ++cy) {
            const float* cells = mark(x0 / cell, cy);
            const std::uint32_t count = (x1 - 1) / cell - x0 / cell + 1;
            for (std::uint32_t k = 0; k < count; ++k) {
                any = any | (cells[4 * k] > 0.0f) | (cells[4 * k + 1] > 0.0f) |
                      (cells[4 * k + 2] > 0.0f);
            }
        }
        return !any;
    };
    return for_each_checked_span(dispatch, first, last, s.p.geometry, dispatch.textures[2], reads,
                                 [&](std::uint32_t i, std::uint32_t j, float* out) {
                                     if (unmarked(i, j)) {
                                         out[0] = out[1] = out[2] = out[3] = 0.0f;
                                         return;
                                     }
                                     highlight_estimates(m, i, j, read, mark, out);
                                 });
}

int run_chrominance(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    const TextureArgument& sums = dispatch.textures[0];
    const TextureArgument& counts = dispatch.textures[1];
    if (float_channels(sums) != 4 || float_channels(counts) != 4 || sums.width != counts.width ||
        sums.height != counts.height) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane a{&sums, 0, 0, &failed};
    const Plane b{&counts, 0, 0, &failed};
    const shared::TileGeometry origin{};
    return for_each_output(
        dispatch, first, last, origin, dispatch.textures[2], 4, failed,
        [&](std::uint32_t, std::uint32_t, float* out) {
            highlight_chrominance(
                static_cast<std::uint32_t>(sums.width), static_cast<std::uint32_t>(sums.height),
                [&](std::uint32_t x, std::uint32_t y) { return a.pixel(x, y, 4); },
                [&](std::uint32_t x, std::uint32_t y) { return b.pixel(x, y, 4); }, out);
        });
}

int run_colour_partials(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    const TextureArgument& raw = dispatch.textures[0];
    if (float_channels(raw) != 1) return k_bad_arguments;
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const std::int64_t ox = s.p.origins.x[0];
    const std::int64_t oy = s.p.origins.y[0];
    const std::int64_t width = s.p.width;
    const std::int64_t height = s.p.height;
    const std::int64_t tile = k_highlight_tile;
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return *texel_at(raw, x, y, ox, oy);
    };
    // The photosites a tile's windows and its brightness test read: the
    // tile and one more on every side, within the mosaic.
    struct Reach {
        std::uint32_t x0, x1, y0, y1;
    };
    const auto reach_of = [&](std::int64_t i0, std::int64_t i1, std::int64_t j) {
        const std::int64_t x0 = tile * i0;
        const std::int64_t y0 = tile * j;
        return Reach{
            static_cast<std::uint32_t>(std::min(std::max<std::int64_t>(x0 - 1, 0), width)),
            static_cast<std::uint32_t>(std::min(std::min(tile * i1, width) + 1, width)),
            static_cast<std::uint32_t>(std::min(std::max<std::int64_t>(y0 - 1, 0), height)),
            static_cast<std::uint32_t>(std::min(std::min(y0 + tile, height) + 1, height))};
    };
    const auto reads = [&](std::int64_t i0, std::int64_t i1, std::int64_t j) {
        const Reach r = reach_of(i0, i1, j);
        return rectangle_inside(raw, r.x0, r.x1, r.y0, r.y1, ox, oy);
    };
    // A tile counts only windows whose brightest photosite is at 0.85 of its
    // clip level or more. Below 0.84 of its clip level a photosite's quotient
    // rounds below 0.85 too, so plain comparisons with those dim levels
    // settle most tiles and most windows; the rest go through the full test.
    // Without gain maps a photosite's level follows from its site alone: per
    // row of the pattern, the levels of enough sites for a tile's reach from
    // any first site.
    constexpr std::uint32_t k_side = k_highlight_tile + 2;
    const std::optional<float> lowest = lowest_clip(m);
    const std::uint32_t pattern_width = s.p.cfa_width;
    const std::uint32_t stride = k_side + pattern_width;
    std::vector<float> dims;
    if (lowest) {
        const float g = s.gains.header.base_gain;
        dims.resize(std::size_t{stride} * s.p.cfa_height);
        for (std::uint32_t r = 0; r < s.p.cfa_height; ++r) {
            for (std::uint32_t n = 0; n < stride; ++n) {
                const std::uint32_t c = s.colors[n % pattern_width + pattern_width * r];
                dims[std::size_t{stride} * r + n] = 0.84f * (m.clip_of(c < 3 ? c : 2) * g);
            }
        }
    }
    const auto dims_from = [&](std::uint32_t x, std::uint32_t y) {
        return dims.data() + std::size_t{stride} * (y % s.p.cfa_height) + x % pattern_width;
    };
    return for_each_checked_span(
        dispatch, first, last, s.p.geometry, dispatch.textures[1], reads,
        [&](std::uint32_t i, std::uint32_t j, float* out) {
            if (!lowest) {
                highlight_colour_partials(m, i, j, read, out);
                return;
            }
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            // Which photosites of the tile and its border are at their dim
            // level or above (a NaN is).
            const Reach r = reach_of(i, i + 1, j);
            const std::uint32_t columns = r.x1 - r.x0;
            std::uint8_t bright[k_side][k_side];
            std::uint32_t any_bright = 0;
            for (std::uint32_t y = r.y0; y < r.y1; ++y) {
                const float* v = texel_at(raw, r.x0, y, ox, oy);
                const float* d = dims_from(r.x0, y);
                std::uint8_t* b = bright[y - r.y0];
                for (std::uint32_t k = 0; k < columns; ++k) {
                    b[k] = v[k] < d[k] ? 0 : 1;
                    any_bright |= b[k];
                }
            }
            if (any_bright == 0) return;
            // Only windows holding such a photosite can count; passing over
            // the others leaves the sums' order of additions as it is.
            const std::uint32_t x0 = tile * i;
            const std::uint32_t y0 = tile * j;
            const auto x1 = static_cast<std::uint32_t>(std::min<std::int64_t>(x0 + tile, width));
            const auto y1 = static_cast<std::uint32_t>(std::min<std::int64_t>(y0 + tile, height));
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint32_t wy0 = (y == 0 ? 0 : y - 1) - r.y0;
                const std::uint32_t wy1 = std::min<std::uint32_t>(y + 2, r.y1) - r.y0;
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const std::uint32_t wx0 = (x == 0 ? 0 : x - 1) - r.x0;
                    const std::uint32_t wx1 = std::min<std::uint32_t>(x + 2, r.x1) - r.x0;
                    std::uint8_t any = 0;
                    for (std::uint32_t wy = wy0; wy < wy1; ++wy) {
                        for (std::uint32_t wx = wx0; wx < wx1; ++wx) any |= bright[wy][wx];
                    }
                    if (any != 0) highlight_colour_partial_window(m, x, y, read, out);
                }
            }
        });
}

int run_colour_sums(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane partials = input_plane(dispatch, s.p, 0, &failed);
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return partials.pixel(x, y, 4); };
    return for_each_output(dispatch, first, last, s.p.geometry, dispatch.textures[1], 4, failed,
                           [&](std::uint32_t i, std::uint32_t j, float* out) {
                               highlight_colour_sums(i, j, read, out);
                           });
}

int run_local_colour(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, false)) return k_bad_arguments;
    if (s.p.width == 0 || s.p.height == 0) return k_bad_arguments;
    bool failed = false;
    const Plane blocks = input_plane(dispatch, s.p, 0, &failed);
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return blocks.pixel(x, y, 4); };
    return for_each_output(dispatch, first, last, s.p.geometry, dispatch.textures[1], 4, failed,
                           [&](std::uint32_t i, std::uint32_t j, float* out) {
                               highlight_local_colour(i, j, s.p.width, s.p.height, read, out);
                           });
}

int run_reconstruction(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    if (s.p.width == 0 || s.p.height == 0) return k_bad_arguments;
    bool failed = false;
    const Plane chroma = input_plane(dispatch, s.p, 1, &failed);
    const Plane blocks = input_plane(dispatch, s.p, 2, &failed);
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const auto block = [&](std::uint32_t x, std::uint32_t y) { return blocks.pixel(x, y, 4); };
    const float* k = chroma.pixel(0, 0, 4);
    // The block grid of the local colour.
    const std::uint32_t cols = (s.p.width + k_highlight_block - 1) / k_highlight_block;
    const std::uint32_t rows = (s.p.height + k_highlight_block - 1) / k_highlight_block;
    const TextureArgument& mosaic = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[3];
    if (float_channels(mosaic) != 1 || float_channels(out) != 1) return k_bad_arguments;
    const std::int64_t ox = s.p.origins.x[0];
    const std::int64_t oy = s.p.origins.y[0];
    const auto plain = [&](std::uint32_t x, std::uint32_t y) {
        return *texel_at(mosaic, x, y, ox, oy);
    };
    // Only photosites at their clip level change; below the lowest one a
    // photosite keeps its value, so a row span without any is a copy.
    const std::optional<float> lowest = lowest_clip(m);
    const std::int64_t width = s.p.width;
    const std::int64_t height = s.p.height;
    int status = failed ? k_bad_arguments : 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const auto px = static_cast<std::int64_t>(x0);
            const auto py = static_cast<std::int64_t>(y);
            const std::int64_t X0 = s.p.geometry.x + px;
            const std::int64_t X1 = X0 + static_cast<std::int64_t>(x1 - x0);
            const std::int64_t Y = s.p.geometry.y + py;
            // The span's photosites and their windows, within the mosaic.
            if (status != 0 || !texels_inside(out, px, py, x1 - x0) || X1 > width || Y >= height ||
                !rectangle_inside(mosaic, std::max<std::int64_t>(X0 - 1, 0),
                                  std::min<std::int64_t>(X1 + 1, width),
                                  std::max<std::int64_t>(Y - 1, 0),
                                  std::min<std::int64_t>(Y + 2, height), ox, oy)) {
                status = k_bad_arguments;
                return;
            }
            float* target = writable_texel(out, px, py);
            const auto sx0 = static_cast<std::uint32_t>(X0);
            const auto sx1 = static_cast<std::uint32_t>(X1);
            const auto sy = static_cast<std::uint32_t>(Y);
            const float* values = texel_at(mosaic, sx0, sy, ox, oy);
            // A few dozen photosites at a time, so that one clipped photosite
            // sends only its neighbours through the full test.
            constexpr std::uint32_t k_chunk = 32;
            for (std::uint32_t c0 = sx0; c0 < sx1; c0 += k_chunk) {
                const std::uint32_t c1 = std::min(c0 + k_chunk, sx1);
                const float* from = values + (c0 - sx0);
                float* to = target + (c0 - sx0);
                if (lowest && row_below(from, c1 - c0, *lowest)) {
                    std::copy(from, from + (c1 - c0), to);
                    continue;
                }
                for (std::uint32_t x = c0; x < c1; ++x) {
                    const float v = from[x - c0];
                    to[x - c0] = lowest && v < *lowest
                                     ? v
                                     : highlight_reconstruct(m, x, sy, plain, k, cols, rows, block);
                }
            }
            if (failed) status = k_bad_arguments;
        });
    return status;
}

}  // namespace

const KernelDescription k_highlight_cells =
    plain_kernel("highlight_cells", k_raw_bindings_1, run_cells);
const KernelDescription k_highlight_spread =
    plain_kernel("highlight_spread", k_data_bindings, run_spread);
const KernelDescription k_highlight_estimates =
    plain_kernel("highlight_estimates", k_raw_bindings_2, run_estimates);
const KernelDescription k_highlight_chrominance =
    plain_kernel("highlight_chrominance", k_chrominance_bindings, run_chrominance);
const KernelDescription k_highlight_colour_partials =
    plain_kernel("highlight_colour_partials", k_raw_bindings_1, run_colour_partials);
const KernelDescription k_highlight_colour_sums =
    plain_kernel("highlight_colour_sums", k_data_bindings, run_colour_sums);
const KernelDescription k_highlight_local_colour =
    plain_kernel("highlight_local_colour", k_data_bindings, run_local_colour);
const KernelDescription k_highlight_reconstruction =
    plain_kernel("highlight_reconstruction", k_raw_bindings_3, run_reconstruction);

}  // namespace palomir::kernels
