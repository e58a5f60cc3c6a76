#include "palomir/kernels/denoise.hpp"

#include <memory>
#include <vector>

#include "kernels.hpp"
#include "palomir/kernels/denoise_flat_bands.hpp"
#include "palomir/kernels/denoise_lanes.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"
#include "raw_arguments.hpp"

namespace palomir::kernels {

namespace {

using shared::DenoiseParameters;

constexpr BindingDeclaration k_gains_1[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
    constant_binding(1, sizeof(float), "camera_gains"),
};

constexpr BindingDeclaration k_plain_1[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
};

constexpr BindingDeclaration k_plain_2[] = {
    texture_binding(0, BindingAccess::read_only, "first"),
    texture_binding(1, BindingAccess::read_only, "second"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
};

constexpr BindingDeclaration k_stabilized[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "camera_noise"),
    texture_binding(2, BindingAccess::read_only, "levels"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
    constant_binding(1, sizeof(float), "camera_gains"),
};

constexpr BindingDeclaration k_band_statistics_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "stabilized"),
    texture_binding(1, BindingAccess::read_only, "level_1"),
    texture_binding(2, BindingAccess::read_only, "level_2"),
    texture_binding(3, BindingAccess::read_only, "level_3"),
    texture_binding(4, BindingAccess::read_only, "flat_blocks"),
    texture_binding(5, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
};

constexpr BindingDeclaration k_flat_band_statistics_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "stabilized"),
    texture_binding(1, BindingAccess::read_only, "flat_blocks"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
};

constexpr BindingDeclaration k_picture_band_statistics_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "camera_noise"),
    texture_binding(2, BindingAccess::read_only, "levels"),
    texture_binding(3, BindingAccess::read_only, "flat_blocks"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
    constant_binding(1, sizeof(float), "camera_gains"),
};

constexpr BindingDeclaration k_shrunk[] = {
    texture_binding(0, BindingAccess::read_only, "stabilized"),
    texture_binding(1, BindingAccess::read_only, "level_1"),
    texture_binding(2, BindingAccess::read_only, "level_2"),
    texture_binding(3, BindingAccess::read_only, "level_3"),
    texture_binding(4, BindingAccess::read_only, "level_4"),
    texture_binding(5, BindingAccess::read_only, "level_5"),
    texture_binding(6, BindingAccess::read_only, "band_noise"),
    texture_binding(7, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
};

constexpr BindingDeclaration k_apply[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "stabilized"),
    texture_binding(2, BindingAccess::read_only, "shrunk"),
    texture_binding(3, BindingAccess::read_only, "camera_noise"),
    texture_binding(4, BindingAccess::read_only, "levels"),
    texture_binding(5, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DenoiseParameters), "parameters"),
    constant_binding(1, sizeof(float), "camera_gains"),
};

// Reads of one four-channel input texture at image coordinates; a read
// outside the texture marks the dispatch failed and gives zeros instead of
// touching memory.
struct Plane {
    const TextureArgument* texture;
    std::int64_t origin_x;
    std::int64_t origin_y;
    bool* failed;

    const float* pixel(std::uint32_t x, std::uint32_t y) const { return span(x, y, 1); }

    // Pixels [x, x + count) of row y, or zeros (of at most the level texels
    // of a chunk, more than a block row) after marking the dispatch failed.
    const float* span(std::uint32_t x, std::uint32_t y, std::uint64_t count) const {
        return or_failed(optional_span(x, y, count, false));
    }

    // The same for a packed level (three floats a pixel from the start of
    // each row, packed_wavelet_row): pixels [x, x + count) of row y lie
    // inside the row's texels.
    const float* packed_span(std::uint32_t x, std::uint32_t y, std::uint64_t count) const {
        return or_failed(optional_span(x, y, count, true));
    }

    // Where span (or packed_span, with `packed`) finds pixels [x, x + count)
    // of row y, or nullptr when they lie outside the texture; the dispatch is
    // not marked failed, for reads that may be left out.
    const float* optional_span(std::uint32_t x, std::int64_t y, std::uint64_t count,
                               bool packed) const {
        const std::int64_t tx = std::int64_t{x} - origin_x;
        const std::int64_t ty = y - origin_y;
        if (float_channels(*texture) != 4 || !texels_inside(*texture, tx, ty, count)) {
            return nullptr;
        }
        return packed ? float_texel(*texture, 0, ty) + 3 * tx : float_texel(*texture, tx, ty);
    }

  private:
    const float* or_failed(const float* found) const {
        static constexpr float k_zeros[4 * (k_denoise_chunk + 1)] = {};
        if (found != nullptr) return found;
        *failed = true;
        return k_zeros;
    }
};

struct Setup {
    DenoiseParameters p{};
    DenoiseGains gains{};
};

bool read_setup(const DispatchRecord& dispatch, Setup& setup, bool with_gains) {
    if (!read_argument(dispatch, 0, setup.p)) return false;
    if (!with_gains) return true;
    const ArraysView<float> values = array_argument<float>(dispatch, 1);
    const std::uint64_t points = std::uint64_t{setup.p.gains_width} * setup.p.gains_height;
    if (points == 0 || values.data == nullptr || values.count < 3 * points) return false;
    setup.gains = {values.data, setup.p.gains_width, setup.p.gains_height};
    return true;
}

Plane plane(const DispatchRecord& dispatch, const DenoiseParameters& p, std::size_t index,
            bool* failed) {
    return {&dispatch.textures[index], p.origins.x[index], p.origins.y[index], failed};
}

const TextureArgument& output_of(const DispatchRecord& dispatch, std::size_t inputs) {
    return dispatch.textures[inputs];
}

// Runs `pixel(X, Y, out)` for every output pixel of the threads [first,
// last), at image coordinates.
template <typename Pixel>
int for_each_pixel(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   const DenoiseParameters& p, const TextureArgument& out, const bool& failed,
                   Pixel&& pixel) {
    if (float_channels(out) != 4) return k_bad_arguments;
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
                              pixel(p.geometry.x + static_cast<std::uint32_t>(x0 + k),
                                    p.geometry.y + static_cast<std::uint32_t>(y), target + 4 * k);
                          }
                          if (failed) status = k_bad_arguments;
                      });
    return status;
}

// Runs `span(x0, x1, y, target)` for every row span of output pixels [x0, x1)
// at image coordinates.
template <typename Span>
int for_each_span(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                  const DenoiseParameters& p, const TextureArgument& out, const bool& failed,
                  Span&& span) {
    if (float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          span(p.geometry.x + static_cast<std::uint32_t>(x0),
                               p.geometry.x + static_cast<std::uint32_t>(x1),
                               p.geometry.y + static_cast<std::uint32_t>(y),
                               writable_texel(out, ox, oy));
                          if (failed) status = k_bad_arguments;
                      });
    return status;
}

// Writes `values` (four floats per pixel, `count` pixels from image column x
// of row y) where they fall inside the output region.
void write_clipped(const DenoiseParameters& p, const TextureArgument& out, std::uint32_t x,
                   std::uint32_t y, const float* values, std::uint32_t count) {
    const shared::TileGeometry& g = p.geometry;
    if (y < g.y || y >= g.y + g.height) return;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t X = x + k;
        if (X < g.x || X >= g.x + g.width) continue;
        float* target = writable_texel(out, X - g.x, y - g.y);
        for (int c = 0; c < 4; ++c) target[c] = values[4 * k + c];
    }
}

// Whether the output is a four-channel float texture the tile fits in.
bool holds_tile(const TextureArgument& out, const DenoiseParameters& p) {
    return float_channels(out) == 4 && out.width >= p.geometry.width &&
           out.height >= p.geometry.height;
}

// Every threadgroup of [first, last) as its (gx, gy).
template <typename Group>
int for_each_group(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   const TextureArgument& out, const DenoiseParameters& p, Group&& group) {
    if (!holds_tile(out, p)) return k_bad_arguments;
    const std::uint64_t columns = dispatch.groups.width;
    if (columns == 0) return 0;
    for (std::uint64_t g = first; g < last; ++g) {
        group(static_cast<std::uint32_t>(g % columns), static_cast<std::uint32_t>(g / columns));
    }
    return 0;
}

// Pixels [X0, X0 + n) of row Y of the camera levels from the picture, whose
// rows the caller has checked.
void camera_levels_span(const Setup& s, const Plane& picture, std::uint32_t X0, std::uint32_t n,
                        std::uint32_t Y, float* out) {
    const std::uint32_t x0 = X0 * s.p.scale;
    const std::uint32_t x1 = std::min((X0 + n) * s.p.scale, s.p.width);
    camera_levels_row(
        s.p, s.gains, X0, n, Y, [&](std::uint32_t y) { return picture.span(x0, y, x1 - x0); }, out);
}

// The same for AVX and AVX-512, everything it calls inlined into it (same
// arithmetic, same bits).
__attribute__((target("avx"), flatten)) void camera_levels_span_avx(const Setup& s,
                                                                    const Plane& picture,
                                                                    std::uint32_t X0,
                                                                    std::uint32_t n,
                                                                    std::uint32_t Y, float* out) {
    camera_levels_span(s, picture, X0, n, Y, out);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void
camera_levels_span_avx512(const Setup& s, const Plane& picture, std::uint32_t X0, std::uint32_t n,
                          std::uint32_t Y, float* out) {
    camera_levels_span(s, picture, X0, n, Y, out);
}

int run_camera_levels(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, true) || s.p.scale == 0 || s.p.scale > k_camera_levels_run) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane picture = plane(dispatch, s.p, 0, &failed);
    const auto span = has_avx512() ? &camera_levels_span_avx512
                      : has_avx()  ? &camera_levels_span_avx
                                   : &camera_levels_span;
    return for_each_span(dispatch, first, last, s.p, output_of(dispatch, 1), failed,
                         [&](std::uint32_t X0, std::uint32_t X1, std::uint32_t Y, float* out) {
                             // Every row the blocks read must be bound before any is read.
                             const std::uint32_t x0 = X0 * s.p.scale;
                             const std::uint32_t x1 = std::min(X1 * s.p.scale, s.p.width);
                             const std::uint32_t y1 = std::min((Y + 1) * s.p.scale, s.p.height);
                             for (std::uint32_t y = Y * s.p.scale; y < y1; ++y)
                                 picture.span(x0, y, x1 - x0);
                             if (failed) return;
                             span(s, picture, X0, X1 - X0, Y, out);
                         });
}

// Blocks of one row of blocks at most this many at a time.
constexpr std::uint32_t k_block_run = 8;

// Runs `run(bx, count, by, values)` for the blocks of the threadgroups [first,
// last), one threadgroup per block, a run of at most k_block_run neighbouring
// blocks of one row of blocks at a time, and writes their pixels (8 values per
// block in `values`).
template <typename Run>
int for_each_block_run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                       const TextureArgument& out, const DenoiseParameters& p, Run&& run) {
    if (!holds_tile(out, p)) return k_bad_arguments;
    const std::uint64_t columns = dispatch.groups.width;
    if (columns == 0) return 0;
    for (std::uint64_t g = first; g < last;) {
        const auto gx = static_cast<std::uint32_t>(g % columns);
        const auto gy = static_cast<std::uint32_t>(g / columns);
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({k_block_run, columns - gx, last - g}));
        const std::uint32_t bx = p.geometry.x / 2 + gx;
        const std::uint32_t by = p.geometry.y + gy;
        float values[8 * k_block_run];
        run(bx, count, by, values);
        for (std::uint32_t i = 0; i < count; ++i)
            write_clipped(p, out, 2 * (bx + i), by, values + 8 * i, 2);
        g += count;
    }
    return 0;
}

// The two pixels of each of the blocks [bx0, bx0 + count) of block row by
// (values[8 i ...] for block bx0 + i) of the camera statistics. The blocks
// take their pixels row by row across the run, so the picture is read in long
// runs of a row instead of 16 short pieces of rows per block, which the
// hardware prefetcher follows. Folded as camera_block_finish takes it,
// FixedRuns as camera_block_row.
template <bool Folded = false, bool FixedRuns = false>
void camera_run(const Setup& s, const Plane& picture, std::uint32_t bx0, std::uint32_t count,
                std::uint32_t by, CameraBlockValues* blocks, float* values) {
    for (std::uint32_t i = 0; i < count; ++i) camera_block_start(s.p, bx0 + i, by, blocks[i]);
    const std::uint32_t y0 = k_denoise_block * by;
    const std::uint32_t y1 = std::min(y0 + k_denoise_block, s.p.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t x0 = k_denoise_block * (bx0 + i);
            const std::uint32_t w = std::min(x0 + k_denoise_block, s.p.width) - x0;
            camera_block_row<FixedRuns>(s.p, s.gains, bx0 + i, by, y, picture.span(x0, y, w),
                                        blocks[i]);
        }
    }
    for (std::uint32_t i = 0; i < count; ++i)
        camera_block_finish<Folded>(s.p, bx0 + i, by, blocks[i], values + 8 * i);
}

// The same for AVX and AVX-512, everything it calls inlined into it, the
// terms' first step folded and whole blocks' rows in runs of fixed length
// (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void camera_run_avx(const Setup& s, const Plane& picture,
                                                            std::uint32_t bx0, std::uint32_t count,
                                                            std::uint32_t by,
                                                            CameraBlockValues* blocks,
                                                            float* values) {
    camera_run<true, true>(s, picture, bx0, count, by, blocks, values);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void camera_run_avx512(
    const Setup& s, const Plane& picture, std::uint32_t bx0, std::uint32_t count, std::uint32_t by,
    CameraBlockValues* blocks, float* values) {
    camera_run<true, true>(s, picture, bx0, count, by, blocks, values);
}

int run_camera_statistics(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, true)) return k_bad_arguments;
    bool failed = false;
    const Plane picture = plane(dispatch, s.p, 0, &failed);
    const auto run = has_avx512() ? &camera_run_avx512
                     : has_avx()  ? &camera_run_avx
                                  : &camera_run<>;
    std::vector<CameraBlockValues> blocks(k_block_run);
    const int status = for_each_block_run(
        dispatch, first, last, output_of(dispatch, 1), s.p,
        [&](std::uint32_t bx, std::uint32_t count, std::uint32_t by, float* values) {
            run(s, picture, bx, count, by, blocks.data(), values);
        });
    return failed ? k_bad_arguments : status;
}

// The histogram and parts kernels: one threadgroup per area.
template <typename Area>
int run_areas(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
              const DenoiseParameters& p, std::uint32_t rows, const TextureArgument& out,
              Area&& area_of) {
    std::vector<float> area(area_value_count(rows));
    return for_each_group(dispatch, first, last, out, p, [&](std::uint32_t gx, std::uint32_t gy) {
        const std::uint32_t cell = p.geometry.x / k_area_columns + gx;
        const std::uint32_t row = p.geometry.y / rows + gy;
        area_of(cell, row, area.data());
        for (std::uint32_t r = 0; r < rows; ++r) {
            write_clipped(p, out, k_area_columns * cell, rows * row + r,
                          area.data() + 4 * k_area_columns * r, k_area_columns);
        }
    });
}

int run_camera_areas(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                     bool parts) {
    Setup s;
    if (!read_setup(dispatch, s, false) || s.p.super_columns == 0) return k_bad_arguments;
    bool failed = false;
    const Plane stats = plane(dispatch, s.p, 0, &failed);
    const Plane buckets = plane(dispatch, s.p, 1, &failed);
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return stats.pixel(x, y); };
    const std::uint32_t rows = parts ? k_camera_parts_rows : k_camera_histogram_rows;
    const std::uint32_t columns = denoise_blocks(s.p.width);
    const std::uint32_t block_rows = denoise_blocks(s.p.height);
    const int status = run_areas(
        dispatch, first, last, s.p, rows, output_of(dispatch, parts ? 2 : 1),
        [&](std::uint32_t cell, std::uint32_t sy, float* area) {
            const std::uint32_t c = cell / s.p.super_columns;
            const std::uint32_t sx = cell % s.p.super_columns;
            float bins[k_level_buckets];
            if (parts) {
                for (std::uint32_t b = 0; b < k_level_buckets; ++b)
                    bins[b] = buckets.pixel(b, c)[0];
            }
            camera_area(columns, block_rows, sx, sy, c, read, parts ? bins : nullptr, area, rows);
        });
    return failed ? k_bad_arguments : status;
}

int run_camera_histograms(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_camera_areas(dispatch, first, last, false);
}

int run_camera_parts(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_camera_areas(dispatch, first, last, true);
}

int run_camera_buckets(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane hist = plane(dispatch, s.p, 0, &failed);
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return hist.pixel(x, y); };
    return for_each_pixel(dispatch, first, last, s.p, output_of(dispatch, 1), failed,
                          [&](std::uint32_t b, std::uint32_t c, float* out) {
                              camera_bucket_pixel(b, c, read, out);
                          });
}

int run_camera_noise(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane buckets = plane(dispatch, s.p, 0, &failed);
    const Plane parts = plane(dispatch, s.p, 1, &failed);
    return for_each_pixel(
        dispatch, first, last, s.p, output_of(dispatch, 2), failed,
        [&](std::uint32_t c, std::uint32_t, float* out) {
            camera_noise_pixel(
                c, [&](std::uint32_t b, std::uint32_t k) { return buckets.pixel(b, k); },
                [&](std::uint32_t x, std::uint32_t y) { return parts.pixel(x, y); }, out);
        });
}

ChannelNoise noise_of(const Plane& noise) {
    return channel_noise([&](std::uint32_t c) { return noise.pixel(c, 0); });
}

int run_flat_partials(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false) || s.p.cells == 0) return k_bad_arguments;
    bool failed = false;
    const Plane stats = plane(dispatch, s.p, 0, &failed);
    const ChannelNoise noise = noise_of(plane(dispatch, s.p, 1, &failed));
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return stats.pixel(x, y); };
    return for_each_pixel(dispatch, first, last, s.p, output_of(dispatch, 2), failed,
                          [&](std::uint32_t X, std::uint32_t Y, float* out) {
                              flat_partial_pixel(s.p, noise, X, Y, read, out);
                          });
}

int run_flat_blocks(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false) || s.p.cells == 0) return k_bad_arguments;
    bool failed = false;
    const Plane partials = plane(dispatch, s.p, 0, &failed);
    const std::uint32_t width = denoise_blocks(s.p.width) * s.p.cells;
    const std::uint32_t height = denoise_blocks(s.p.height) * s.p.cells;
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return partials.pixel(x, y); };
    return for_each_pixel(dispatch, first, last, s.p, output_of(dispatch, 1), failed,
                          [&](std::uint32_t X, std::uint32_t Y, float* out) {
                              flat_block_pixel(s.p.cells, width, height, X, Y, read, out);
                          });
}

// Pixels [x0, x0 + n) of row y of the stabilised picture from the picture's
// pixels `r`; WholePixels as stabilized_row takes it (the same bits).
template <bool WholePixels = false>
void stabilized_span(const Setup& s, const ChannelNoise& noise, const Plane& levels,
                     std::uint32_t x0, std::uint32_t n, std::uint32_t y, const float* r,
                     float* out) {
    stabilized_row<WholePixels>(
        s.p, s.gains, noise, x0, n, y, r,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

// The same for AVX, everything it calls inlined into it: the chunks' square
// roots and divisions run eight at a time, and pixels are taken apart and
// put together with vector shuffles (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void stabilized_span_avx(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, float* out) {
    stabilized_span<true>(s, noise, levels, x0, n, y, r, out);
}

// The same for AVX2, eight pixels at a time with every quantity in registers
// (stabilized_lanes, the same bits).
__attribute__((target("avx2"), flatten)) void stabilized_span_avx2(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, float* out) {
    stabilized_lanes(
        s.p, s.gains, noise, x0, n, y, r,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

// The same for AVX-512, sixteen pixels at a time.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void stabilized_span_avx512(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, float* out) {
    stabilized_lanes<WideDenoiseLanes>(
        s.p, s.gains, noise, x0, n, y, r,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

int run_stabilized(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, true) || s.p.scale == 0 || s.p.levels_width == 0 ||
        s.p.levels_height == 0) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane picture = plane(dispatch, s.p, 0, &failed);
    const ChannelNoise noise = noise_of(plane(dispatch, s.p, 1, &failed));
    const Plane levels = plane(dispatch, s.p, 2, &failed);
    const auto span = has_avx512() ? &stabilized_span_avx512
                      : has_avx2() ? &stabilized_span_avx2
                      : has_avx()  ? &stabilized_span_avx
                                   : &stabilized_span<>;
    return for_each_span(dispatch, first, last, s.p, output_of(dispatch, 3), failed,
                         [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y, float* out) {
                             const float* r = picture.span(x0, y, x1 - x0);
                             if (failed) return;
                             span(s, noise, levels, x0, x1 - x0, y, r, out);
                         });
}

// Output columns per strip of for_each_strip_span.
constexpr std::uint64_t k_strip_columns = 512;

// Runs `span(x0, x1, y, target)` like for_each_span, but over the range's rows
// one strip of k_strip_columns output columns at a time. A wavelet level reads
// five rows up to 32 rows apart for every output row: strip by strip, the
// input rows a strip reads stay in the core's own cache for the next rows.
// `target` points at the span's first pixel of a packed level (three floats a
// pixel from the start of the row).
template <typename Span>
int for_each_strip_span(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                        const DenoiseParameters& p, const TextureArgument& out, const bool& failed,
                        Span&& span) {
    if (float_channels(out) != 4) return k_bad_arguments;
    struct RowSpan {
        std::uint64_t x0;
        std::uint64_t x1;
        std::uint64_t y;
    };
    std::vector<RowSpan> spans;
    std::uint64_t left = ~std::uint64_t{0};
    std::uint64_t right = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          spans.push_back({x0, x1, y});
                          left = std::min(left, x0);
                          right = std::max(right, x1);
                      });
    for (std::uint64_t strip = left; strip < right; strip += k_strip_columns) {
        for (const RowSpan& row : spans) {
            const std::uint64_t x0 = std::max(row.x0, strip);
            const std::uint64_t x1 = std::min(row.x1, strip + k_strip_columns);
            if (x0 >= x1) continue;
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(row.y);
            if (!texels_inside(out, ox, oy, x1 - x0)) return k_bad_arguments;
            span(p.geometry.x + static_cast<std::uint32_t>(x0),
                 p.geometry.x + static_cast<std::uint32_t>(x1),
                 p.geometry.y + static_cast<std::uint32_t>(row.y),
                 writable_texel(out, 0, oy) + 3 * ox);
            if (failed) return k_bad_arguments;
        }
    }
    return 0;
}

// The previous level's columns [begin, end) of `row`: the stabilised
// picture's four floats a pixel for level 1, a packed level's three after.
const float* previous_row(const DenoiseParameters& p, const Plane& previous, std::uint32_t begin,
                          std::uint32_t end, std::uint32_t row) {
    return p.level == 1 ? previous.span(begin, row, end - begin)
                        : previous.packed_span(begin, row, end - begin);
}

// How many rows below the one being computed a wavelet level fetches its
// taps' lowest row into the cache. Of the five rows a level row reads, the
// rows above it have read the upper four: only the lowest is new, and it
// comes from memory (levels 1 to 3 are written past the caches, and a whole
// level outgrows a core's own). Read a strip's short piece at a time, it is
// mostly waited for; fetched two rows ahead, it is there when it is read. On
// a full-size export the four dispatched levels take about a fifth less time.
constexpr std::int64_t k_prefetched_rows = 2;

// Fetches the cache line of `q` into every level of the cache. GCC counts
// __builtin_prefetch as no effect at all: a function that does nothing else
// is found to have none, and its calls are dropped with the prefetches. An
// instruction written out is kept.
inline void prefetch_line(const float* q) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(q)));
#else
    __builtin_prefetch(q, 0, 3);
#endif
}

// Fetches the previous level's columns [begin, end) of `row` into the cache,
// as previous_row would read them, where they lie inside its texture.
void prefetch_previous_row(const DenoiseParameters& p, const Plane& previous, std::uint32_t begin,
                           std::uint32_t end, std::int64_t row) {
    if (row >= std::int64_t{p.height} || end <= begin) return;
    const float* q = previous.optional_span(begin, row, end - begin, p.level != 1);
    if (q == nullptr) return;
    // One prefetch a cache line, the last float's line included.
    constexpr std::uint64_t k_line_floats = 64 / sizeof(float);
    const std::uint64_t floats = (p.level == 1 ? 4 : 3) * std::uint64_t{end - begin};
    for (std::uint64_t k = 0; k < floats; k += k_line_floats) prefetch_line(q + k);
    prefetch_line(q + floats - 1);
}

// Pixels [x0, x1) of row y of a wavelet level from `previous`, whose columns
// [begin, end) the caller has checked on every row the taps read, written
// packed; `stream` as in wavelet::store_register.
template <typename Lanes = DenoiseLanes, bool stream = wavelet::k_streams_by_default<Lanes>>
void wavelet_span(const DenoiseParameters& p, const Plane& previous, std::uint32_t x0,
                  std::uint32_t x1, std::uint32_t y, std::uint32_t begin, std::uint32_t end,
                  float* out) {
    packed_wavelet_level_row<Lanes, stream>(
        p, x0, x1, y, begin,
        [&](std::uint32_t row) { return previous_row(p, previous, begin, end, row); }, out);
}

// The same for AVX and AVX-512, everything it calls inlined into it: eight
// or sixteen floats of the packed pixels fill each 256-bit or 512-bit
// register (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void wavelet_span_avx(const DenoiseParameters& p,
                                                              const Plane& previous,
                                                              std::uint32_t x0, std::uint32_t x1,
                                                              std::uint32_t y, std::uint32_t begin,
                                                              std::uint32_t end, float* out) {
    wavelet_span<DenoiseLanes>(p, previous, x0, x1, y, begin, end, out);
}

// The AVX rows of a call that writes far more than the caches keep: written
// past them (the caller fences the call's stores).
__attribute__((target("avx"), flatten)) void wavelet_span_avx_streamed(
    const DenoiseParameters& p, const Plane& previous, std::uint32_t x0, std::uint32_t x1,
    std::uint32_t y, std::uint32_t begin, std::uint32_t end, float* out) {
    wavelet_span<DenoiseLanes, true>(p, previous, x0, x1, y, begin, end, out);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void wavelet_span_avx512(
    const DenoiseParameters& p, const Plane& previous, std::uint32_t x0, std::uint32_t x1,
    std::uint32_t y, std::uint32_t begin, std::uint32_t end, float* out) {
    wavelet_span<WideDenoiseLanes>(p, previous, x0, x1, y, begin, end, out);
    streamed::fence();
}

// Output bytes from which one call of a wavelet level writes its rows past
// the caches: a whole level's share, not the few rows of a band that the
// steps after it read back at once.
constexpr std::uint64_t k_streamed_call_bytes = 1024 * 1024;

// The last level whose rows are written past the caches. The next level
// reads each row of a level once from memory, strip by strip, and the
// shrinkage reads it long after the caches have let it go; but the fourth is
// read by the fifth, which runs in the shrinkage's bands and reads each of
// its rows five times over: those reads find it in the shared cache when it
// was written through it.
constexpr std::uint32_t k_last_streamed_level = 3;

int run_wavelet_level(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false) || s.p.level < 1 || s.p.level > 5 || s.p.width == 0 ||
        s.p.height == 0) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane previous = plane(dispatch, s.p, 0, &failed);
    const std::uint32_t reach = 2u << (s.p.level - 1);
    std::uint64_t call_bytes = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t, std::uint64_t) {
                          call_bytes += 3 * sizeof(float) * (x1 - x0);
                      });
    const bool streamed = s.p.level <= k_last_streamed_level && call_bytes >= k_streamed_call_bytes;
    const auto span = has_avx512()            ? &wavelet_span_avx512
                      : has_avx() && streamed ? &wavelet_span_avx_streamed
                      : has_avx()             ? &wavelet_span_avx
                                              : &wavelet_span<>;
    const int status = for_each_strip_span(
        dispatch, first, last, s.p, output_of(dispatch, 1), failed,
        [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y, float* out) {
            const std::uint32_t begin = x0 > reach ? x0 - reach : 0;
            const std::uint32_t end = std::min(x1 + reach, s.p.width);
            // Every row the taps read must be bound before
            // any is read.
            for (std::int64_t a = -2; a <= 2; ++a) {
                const std::int64_t row = std::clamp<std::int64_t>(std::int64_t{y} + a * (reach / 2),
                                                                  0, std::int64_t{s.p.height} - 1);
                previous_row(s.p, previous, begin, end, static_cast<std::uint32_t>(row));
            }
            if (failed) return;
            prefetch_previous_row(s.p, previous, begin, end,
                                  std::int64_t{y} + reach + k_prefetched_rows);
            span(s.p, previous, x0, x1, y, begin, end, out);
        });
    if (streamed) kernels::streamed::fence();
    return status;
}

// The two pixels of each of the blocks [bx0, bx0 + count) of block row by
// (values[8 i ...] for block bx0 + i) from the stabilised picture and levels 1
// to 3 (`bands`) and the flat blocks. The blocks take their pixels row by row
// across the run, so each image is read in long runs of a row instead of 16
// short pieces of rows per block, which the hardware prefetcher follows.
template <typename Group = DenoiseLanes>
void band_run(const DenoiseParameters& p, const Plane* bands, const Plane& flat, std::uint32_t bx0,
              std::uint32_t count, std::uint32_t by, BandBlockTerms* terms, float* values) {
    for (std::uint32_t i = 0; i < count; ++i) band_block_start(p, bx0 + i, by, terms[i]);
    const BlockBounds first = block_bounds(p, bx0, by);
    for (std::uint32_t y = first.y0; y < first.y1; ++y) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const BlockBounds b = block_bounds(p, bx0 + i, by);
            // Levels 1 to 3 are packed; the block rows take whole pixels.
            float whole[3][4 * k_denoise_block];
            const float* rows[4] = {bands[0].span(b.x0, y, b.x1 - b.x0), whole[0], whole[1],
                                    whole[2]};
            for (int k = 1; k < 4; ++k) {
                unpacked_level_pixels(bands[k].packed_span(b.x0, y, b.x1 - b.x0), b.x1 - b.x0,
                                      whole[k - 1]);
            }
            band_block_row<Group>(b, y, rows, terms[i]);
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        band_block_finish(
            p, bx0 + i, by, terms[i],
            [&](std::uint32_t x, std::uint32_t y) { return flat.pixel(x, y); }, values + 8 * i);
    }
}

// The same for AVX and AVX-512 (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void band_run_avx(const DenoiseParameters& p,
                                                          const Plane* bands, const Plane& flat,
                                                          std::uint32_t bx0, std::uint32_t count,
                                                          std::uint32_t by, BandBlockTerms* terms,
                                                          float* values) {
    band_run(p, bands, flat, bx0, count, by, terms, values);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void band_run_avx512(
    const DenoiseParameters& p, const Plane* bands, const Plane& flat, std::uint32_t bx0,
    std::uint32_t count, std::uint32_t by, BandBlockTerms* terms, float* values) {
    band_run<WideDenoiseLanes>(p, bands, flat, bx0, count, by, terms, values);
}

int run_band_statistics(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane bands[4] = {plane(dispatch, s.p, 0, &failed), plane(dispatch, s.p, 1, &failed),
                            plane(dispatch, s.p, 2, &failed), plane(dispatch, s.p, 3, &failed)};
    const Plane flat = plane(dispatch, s.p, 4, &failed);
    const auto run = has_avx512() ? &band_run_avx512 : has_avx() ? &band_run_avx : &band_run<>;
    // The sums in progress (12 KiB a block) stay in the core's cache.
    std::vector<BandBlockTerms> terms(k_block_run);
    const int status = for_each_block_run(
        dispatch, first, last, output_of(dispatch, 5), s.p,
        [&](std::uint32_t bx, std::uint32_t count, std::uint32_t by, float* values) {
            run(s.p, bands, flat, bx, count, by, terms.data(), values);
        });
    return failed ? k_bad_arguments : status;
}

// The blocks [bx0, bx1) x [by0, by1) of the band statistics from the
// stabilised picture and the flat blocks, levels 1 to 3 computed for the rows
// of blocks that hold a flat block. A read outside the stabilised texture
// marks the dispatch failed and gives zeros, as many as a strip's row holds.
template <typename Group = DenoiseLanes>
void flat_band_strip_of(const DenoiseParameters& p, const Plane& stabilized, const Plane& flat,
                        const TextureArgument& out, std::uint32_t bx0, std::uint32_t bx1,
                        std::uint32_t by0, std::uint32_t by1, FlatBandScratch& scratch) {
    static constexpr float k_zeros[4 * (FlatBandScratch::k_pixels + 2 * k_flat_band_reach)] = {};
    flat_band_strip<DenoiseLanes, Group>(
        p, bx0, bx1, by0, by1,
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t n) {
            const float* row = stabilized.span(x, y, n);
            return *stabilized.failed ? k_zeros : row;
        },
        [&](std::uint32_t x, std::uint32_t y) { return flat.pixel(x, y); }, scratch,
        [&](std::uint32_t bx, std::uint32_t by, const float* values) {
            write_clipped(p, out, 2 * bx, by, values, 2);
        });
}

// The same for AVX and AVX-512, everything it calls inlined into it (same
// arithmetic, same bits).
__attribute__((target("avx"), flatten)) void flat_band_strip_avx(
    const DenoiseParameters& p, const Plane& stabilized, const Plane& flat,
    const TextureArgument& out, std::uint32_t bx0, std::uint32_t bx1, std::uint32_t by0,
    std::uint32_t by1, FlatBandScratch& scratch) {
    flat_band_strip_of(p, stabilized, flat, out, bx0, bx1, by0, by1, scratch);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void flat_band_strip_avx512(
    const DenoiseParameters& p, const Plane& stabilized, const Plane& flat,
    const TextureArgument& out, std::uint32_t bx0, std::uint32_t bx1, std::uint32_t by0,
    std::uint32_t by1, FlatBandScratch& scratch) {
    flat_band_strip_of<WideDenoiseLanes>(p, stabilized, flat, out, bx0, bx1, by0, by1, scratch);
}

// One threadgroup per strip of k_flat_band_columns x k_flat_band_rows blocks
// of the output region.
int run_flat_band_statistics(const DispatchRecord& dispatch, std::uint64_t first,
                             std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false) || s.p.width == 0 || s.p.height == 0) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane stabilized = plane(dispatch, s.p, 0, &failed);
    const Plane flat = plane(dispatch, s.p, 1, &failed);
    const TextureArgument& out = output_of(dispatch, 2);
    const auto strip = has_avx512() ? &flat_band_strip_avx512
                       : has_avx()  ? &flat_band_strip_avx
                                    : &flat_band_strip_of<>;
    const shared::TileGeometry& g = s.p.geometry;
    const std::uint32_t bx_end = (g.x + g.width + 1) / 2;
    const std::uint32_t by_end = g.y + g.height;
    // The rolling rows of a strip and the sums of its blocks (about 210 KiB)
    // stay in the core's cache; every value is written before it is read.
    const std::unique_ptr<FlatBandScratch> scratch(new FlatBandScratch);
    const int status =
        for_each_group(dispatch, first, last, out, s.p, [&](std::uint32_t gx, std::uint32_t gy) {
            const std::uint32_t bx0 = g.x / 2 + k_flat_band_columns * gx;
            const std::uint32_t by0 = g.y + k_flat_band_rows * gy;
            if (failed || bx0 >= bx_end || by0 >= by_end) return;
            strip(s.p, stabilized, flat, out, bx0, std::min(bx0 + k_flat_band_columns, bx_end), by0,
                  std::min(by0 + k_flat_band_rows, by_end), *scratch);
        });
    return failed ? k_bad_arguments : status;
}

// The blocks [bx0, bx1) x [by0, by1) of the band statistics from the
// picture, the camera noise, the blurred levels and the flat blocks: the
// stabilised rows and levels 1 to 3 computed for the rows of blocks that hold
// a flat block. A picture row outside its texture marks the dispatch failed
// and gives zeros. WholePixels as stabilized_span takes it; InLanes takes the
// stabilised rows from stabilized_lanes, in groups of Group's lanes (the same
// bits).
template <typename Group = DenoiseLanes, bool WholePixels = false, bool InLanes = false>
void picture_band_strip_of(const Setup& s, const ChannelNoise& noise, const Plane& picture,
                           const Plane& levels, const Plane& flat, const TextureArgument& out,
                           std::uint32_t bx0, std::uint32_t bx1, std::uint32_t by0,
                           std::uint32_t by1, FlatBandScratch& scratch, StabilizedRows& rows) {
    const auto stabilize = [&](std::uint32_t x0, std::uint32_t n, std::uint32_t y, float* row) {
        const float* r = picture.span(x0, y, n);
        if (*picture.failed) {
            std::fill(row, row + 4 * std::uint64_t{n}, 0.0f);
            return;
        }
        if constexpr (InLanes) {
            stabilized_lanes<Group>(
                s.p, s.gains, noise, x0, n, y, r,
                [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
                    return levels.span(i, j, count);
                },
                row);
        } else {
            stabilized_span<WholePixels>(s, noise, levels, x0, n, y, r, row);
        }
    };
    flat_band_strip<DenoiseLanes, Group>(
        s.p, bx0, bx1, by0, by1, stabilized_rows(rows, stabilize),
        [&](std::uint32_t x, std::uint32_t y) { return flat.pixel(x, y); }, scratch,
        [&](std::uint32_t bx, std::uint32_t by, const float* values) {
            write_clipped(s.p, out, 2 * bx, by, values, 2);
        });
}

// The same for AVX, everything it calls inlined into it (same arithmetic,
// same bits).
__attribute__((target("avx"), flatten)) void picture_band_strip_avx(
    const Setup& s, const ChannelNoise& noise, const Plane& picture, const Plane& levels,
    const Plane& flat, const TextureArgument& out, std::uint32_t bx0, std::uint32_t bx1,
    std::uint32_t by0, std::uint32_t by1, FlatBandScratch& scratch, StabilizedRows& rows) {
    picture_band_strip_of<DenoiseLanes, true>(s, noise, picture, levels, flat, out, bx0, bx1, by0,
                                              by1, scratch, rows);
}

// The same for AVX2 and AVX-512, the stabilised rows eight or sixteen pixels
// at a time.
__attribute__((target("avx2"), flatten)) void picture_band_strip_avx2(
    const Setup& s, const ChannelNoise& noise, const Plane& picture, const Plane& levels,
    const Plane& flat, const TextureArgument& out, std::uint32_t bx0, std::uint32_t bx1,
    std::uint32_t by0, std::uint32_t by1, FlatBandScratch& scratch, StabilizedRows& rows) {
    picture_band_strip_of<DenoiseLanes, true, true>(s, noise, picture, levels, flat, out, bx0, bx1,
                                                    by0, by1, scratch, rows);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void
picture_band_strip_avx512(const Setup& s, const ChannelNoise& noise, const Plane& picture,
                          const Plane& levels, const Plane& flat, const TextureArgument& out,
                          std::uint32_t bx0, std::uint32_t bx1, std::uint32_t by0,
                          std::uint32_t by1, FlatBandScratch& scratch, StabilizedRows& rows) {
    picture_band_strip_of<WideDenoiseLanes, true, true>(s, noise, picture, levels, flat, out, bx0,
                                                        bx1, by0, by1, scratch, rows);
}

// One threadgroup per strip of k_flat_band_columns x k_flat_band_rows blocks
// of the output region, as run_flat_band_statistics.
int run_picture_band_statistics(const DispatchRecord& dispatch, std::uint64_t first,
                                std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, true) || s.p.width == 0 || s.p.height == 0 || s.p.scale == 0 ||
        s.p.levels_width == 0 || s.p.levels_height == 0) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane picture = plane(dispatch, s.p, 0, &failed);
    const ChannelNoise noise = noise_of(plane(dispatch, s.p, 1, &failed));
    const Plane levels = plane(dispatch, s.p, 2, &failed);
    const Plane flat = plane(dispatch, s.p, 3, &failed);
    const TextureArgument& out = output_of(dispatch, 4);
    const auto strip = has_avx512() ? &picture_band_strip_avx512
                       : has_avx2() ? &picture_band_strip_avx2
                       : has_avx()  ? &picture_band_strip_avx
                                    : &picture_band_strip_of<>;
    const shared::TileGeometry& g = s.p.geometry;
    const std::uint32_t bx_end = (g.x + g.width + 1) / 2;
    const std::uint32_t by_end = g.y + g.height;
    // The rolling rows, the stabilised rows and the sums of a strip's blocks
    // (about 250 KiB) stay in the core's cache; every value is written before
    // it is read.
    const std::unique_ptr<FlatBandScratch> scratch(new FlatBandScratch);
    const std::unique_ptr<StabilizedRows> rows(new StabilizedRows);
    const int status =
        for_each_group(dispatch, first, last, out, s.p, [&](std::uint32_t gx, std::uint32_t gy) {
            const std::uint32_t bx0 = g.x / 2 + k_flat_band_columns * gx;
            const std::uint32_t by0 = g.y + k_flat_band_rows * gy;
            if (failed || bx0 >= bx_end || by0 >= by_end) return;
            strip(s, noise, picture, levels, flat, out, bx0,
                  std::min(bx0 + k_flat_band_columns, bx_end), by0,
                  std::min(by0 + k_flat_band_rows, by_end), *scratch, *rows);
        });
    return failed ? k_bad_arguments : status;
}

int run_band_areas(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   bool parts) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane stats = plane(dispatch, s.p, 0, &failed);
    float buckets[4 * k_band_statistics] = {};
    if (parts) {
        const Plane bucket_plane = plane(dispatch, s.p, 1, &failed);
        for (std::uint32_t j = 0; j < k_band_statistics; ++j) {
            const float* b = bucket_plane.pixel(j, 0);
            for (int k = 0; k < 4; ++k) buckets[4 * j + k] = b[k];
        }
    }
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return stats.pixel(x, y); };
    const std::uint32_t rows = parts ? k_band_parts_rows : k_band_histogram_rows;
    const std::uint32_t columns = denoise_blocks(s.p.width);
    const std::uint32_t block_rows = denoise_blocks(s.p.height);
    const int status = run_areas(
        dispatch, first, last, s.p, rows, output_of(dispatch, parts ? 2 : 1),
        [&](std::uint32_t sx, std::uint32_t sy, float* area) {
            band_area(columns, block_rows, sx, sy, read, parts ? buckets : nullptr, area, rows);
        });
    return failed ? k_bad_arguments : status;
}

int run_band_histograms(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_band_areas(dispatch, first, last, false);
}

int run_band_parts(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_band_areas(dispatch, first, last, true);
}

int run_band_buckets(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane hist = plane(dispatch, s.p, 0, &failed);
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return hist.pixel(x, y); };
    return for_each_pixel(
        dispatch, first, last, s.p, output_of(dispatch, 1), failed,
        [&](std::uint32_t j, std::uint32_t, float* out) { band_bucket_pixel(j, read, out); });
}

int run_band_noise(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    const Plane buckets = plane(dispatch, s.p, 0, &failed);
    const Plane parts = plane(dispatch, s.p, 1, &failed);
    float pixels[12];
    band_noise_pixels([&](std::uint32_t j) { return buckets.pixel(j, 0); },
                      [&](std::uint32_t x, std::uint32_t y) { return parts.pixel(x, y); }, pixels);
    return for_each_pixel(dispatch, first, last, s.p, output_of(dispatch, 2), failed,
                          [&](std::uint32_t i, std::uint32_t, float* out) {
                              for (int k = 0; k < 4; ++k) out[k] = pixels[4 * (i % 3) + k];
                          });
}

// Pixels [0, n) of a row of the shrunk picture from the same pixels of the
// stabilised picture and the five levels (`rows`).
void shrunk_span(const DenoiseParameters& p, const BandNoise& noise, const float* const* rows,
                 std::uint32_t n, float* out) {
    shrunk_row<DenoiseLanes, true>(p, noise, rows, n, out);
}

// The same for AVX and AVX-512 on whole pixels, which wide registers take
// without gathering channels (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void shrunk_span_avx(const DenoiseParameters& p,
                                                             const BandNoise& noise,
                                                             const float* const* rows,
                                                             std::uint32_t n, float* out) {
    shrunk_pixels<DenoiseLanes, true>(p, noise, rows, n, out);
}

// The same for AVX2, eight pixels at a time with every channel in a register
// of its own (shrunk_lanes, the same bits).
__attribute__((target("avx2"), flatten)) void shrunk_span_avx2(const DenoiseParameters& p,
                                                               const BandNoise& noise,
                                                               const float* const* rows,
                                                               std::uint32_t n, float* out) {
    shrunk_lanes(p, noise, rows, n, out);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void shrunk_span_avx512(
    const DenoiseParameters& p, const BandNoise& noise, const float* const* rows, std::uint32_t n,
    float* out) {
    shrunk_pixels<WideDenoiseLanes, true>(p, noise, rows, n, out);
}

int run_shrunk(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, false)) return k_bad_arguments;
    bool failed = false;
    Plane levels[6];
    for (std::size_t k = 0; k < 6; ++k) levels[k] = plane(dispatch, s.p, k, &failed);
    const Plane noise_plane = plane(dispatch, s.p, 6, &failed);
    const BandNoise noise = band_noise([&](std::uint32_t i) { return noise_plane.pixel(i, 0); });
    const auto span = has_avx512() ? &shrunk_span_avx512
                      : has_avx2() ? &shrunk_span_avx2
                      : has_avx()  ? &shrunk_span_avx
                                   : &shrunk_span;
    return for_each_span(dispatch, first, last, s.p, output_of(dispatch, 7), failed,
                         [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y, float* out) {
                             const float* rows[6];
                             rows[0] = levels[0].span(x0, y, x1 - x0);
                             for (std::size_t k = 1; k < 6; ++k)
                                 rows[k] = levels[k].packed_span(x0, y, x1 - x0);
                             if (failed) return;
                             span(s.p, noise, rows, x1 - x0, out);
                         });
}

// Pixels [x0, x0 + n) of row y of the denoised picture from the picture's
// pixels `r`, the stabilised ones `z` and the shrunk ones `t`; WholePixels as
// apply_row takes it (the same bits).
template <bool WholePixels = false>
void apply_span(const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
                std::uint32_t n, std::uint32_t y, const float* r, const float* z, const float* t,
                float* out) {
    apply_row<WholePixels>(
        s.p, s.gains, noise, x0, n, y, r, z, t,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

// The same for AVX, on whole pixels as stabilized_span_avx
// (same arithmetic, same bits).
__attribute__((target("avx"), flatten)) void apply_span_avx(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, const float* z, const float* t, float* out) {
    apply_span<true>(s, noise, levels, x0, n, y, r, z, t, out);
}

// The same for AVX2, eight pixels at a time with every quantity in registers
// (apply_lanes, the same bits).
__attribute__((target("avx2"), flatten)) void apply_span_avx2(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, const float* z, const float* t, float* out) {
    apply_lanes(
        s.p, s.gains, noise, x0, n, y, r, z, t,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

// The same for AVX-512, sixteen pixels at a time.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void apply_span_avx512(
    const Setup& s, const ChannelNoise& noise, const Plane& levels, std::uint32_t x0,
    std::uint32_t n, std::uint32_t y, const float* r, const float* z, const float* t, float* out) {
    apply_lanes<WideDenoiseLanes>(
        s.p, s.gains, noise, x0, n, y, r, z, t,
        [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
            return levels.span(i, j, count);
        },
        out);
}

int run_apply(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_setup(dispatch, s, true) || s.p.scale == 0 || s.p.levels_width == 0 ||
        s.p.levels_height == 0) {
        return k_bad_arguments;
    }
    bool failed = false;
    const Plane picture = plane(dispatch, s.p, 0, &failed);
    const Plane stabilized = plane(dispatch, s.p, 1, &failed);
    const Plane shrunk = plane(dispatch, s.p, 2, &failed);
    const ChannelNoise noise = noise_of(plane(dispatch, s.p, 3, &failed));
    const Plane levels = plane(dispatch, s.p, 4, &failed);
    const auto span = has_avx512() ? &apply_span_avx512
                      : has_avx2() ? &apply_span_avx2
                      : has_avx()  ? &apply_span_avx
                                   : &apply_span<>;
    return for_each_span(dispatch, first, last, s.p, output_of(dispatch, 5), failed,
                         [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y, float* out) {
                             const std::uint32_t n = x1 - x0;
                             const float* r = picture.span(x0, y, n);
                             const float* z = noise.found ? stabilized.span(x0, y, n) : r;
                             const float* t = noise.found ? shrunk.span(x0, y, n) : r;
                             if (failed) return;
                             span(s, noise, levels, x0, n, y, r, z, t, out);
                         });
}

}  // namespace

const KernelDescription k_denoise_camera_levels =
    plain_kernel("denoise_camera_levels", k_gains_1, run_camera_levels);
const KernelDescription k_denoise_camera_statistics =
    plain_kernel("denoise_camera_statistics", k_gains_1, run_camera_statistics);
const KernelDescription k_denoise_camera_histograms =
    plain_kernel("denoise_camera_histograms", k_plain_1, run_camera_histograms);
const KernelDescription k_denoise_camera_buckets =
    plain_kernel("denoise_camera_buckets", k_plain_1, run_camera_buckets);
const KernelDescription k_denoise_camera_parts =
    plain_kernel("denoise_camera_parts", k_plain_2, run_camera_parts);
const KernelDescription k_denoise_camera_noise =
    plain_kernel("denoise_camera_noise", k_plain_2, run_camera_noise);
const KernelDescription k_denoise_flat_partials =
    plain_kernel("denoise_flat_partials", k_plain_2, run_flat_partials);
const KernelDescription k_denoise_flat_blocks =
    plain_kernel("denoise_flat_blocks", k_plain_1, run_flat_blocks);
const KernelDescription k_denoise_stabilized =
    plain_kernel("denoise_stabilized", k_stabilized, run_stabilized);
const KernelDescription k_denoise_wavelet_level =
    plain_kernel("denoise_wavelet_level", k_plain_1, run_wavelet_level);
const KernelDescription k_denoise_band_statistics =
    plain_kernel("denoise_band_statistics", k_band_statistics_bindings, run_band_statistics);
const KernelDescription k_denoise_flat_band_statistics = plain_kernel(
    "denoise_flat_band_statistics", k_flat_band_statistics_bindings, run_flat_band_statistics);
const KernelDescription k_denoise_picture_band_statistics =
    plain_kernel("denoise_picture_band_statistics", k_picture_band_statistics_bindings,
                 run_picture_band_statistics);
const KernelDescription k_denoise_band_histograms =
    plain_kernel("denoise_band_histograms", k_plain_1, run_band_histograms);
const KernelDescription k_denoise_band_buckets =
    plain_kernel("denoise_band_buckets", k_plain_1, run_band_buckets);
const KernelDescription k_denoise_band_parts =
    plain_kernel("denoise_band_parts", k_plain_2, run_band_parts);
const KernelDescription k_denoise_band_noise =
    plain_kernel("denoise_band_noise", k_plain_2, run_band_noise);
const KernelDescription k_denoise_shrunk = plain_kernel("denoise_shrunk", k_shrunk, run_shrunk);
const KernelDescription k_denoise_apply = plain_kernel("denoise_apply", k_apply, run_apply);

}  // namespace palomir::kernels
