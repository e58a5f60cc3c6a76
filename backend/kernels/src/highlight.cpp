#include "palomir/kernels/highlight.hpp"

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

int run_cells(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    const TextureArgument& raw = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(raw) != 1 || float_channels(out) != 4) return k_bad_arguments;
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const std::int64_t origin_x = s.p.origins.x[0];
    const std::int64_t origin_y = s.p.origins.y[0];
    // The photosites of a row span's cells are checked against the texture
    // once; each read is then a plain load.
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return *float_texel(raw, std::int64_t{x} - origin_x, std::int64_t{y} - origin_y);
    };
    const std::int64_t cell = k_highlight_cell;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            const std::int64_t i0 = s.p.geometry.x + ox;
            const std::int64_t j = s.p.geometry.y + oy;
            const std::int64_t i1 = i0 + static_cast<std::int64_t>(x1 - x0);
            const std::int64_t px0 = std::min<std::int64_t>(cell * i0, s.p.width);
            const std::int64_t px1 = std::min<std::int64_t>(cell * i1, s.p.width);
            const std::int64_t py1 = std::min<std::int64_t>(cell * j + cell, s.p.height);
            for (std::int64_t py = std::min<std::int64_t>(cell * j, s.p.height); py < py1; ++py) {
                if (px1 > px0 && !texels_inside(raw, px0 - origin_x, py - origin_y,
                                                static_cast<std::uint64_t>(px1 - px0))) {
                    status = k_bad_arguments;
                    return;
                }
            }
            float* target = writable_texel(out, ox, oy);
            for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                highlight_cells(m, static_cast<std::uint32_t>(i0 + static_cast<std::int64_t>(k)),
                                static_cast<std::uint32_t>(j), read, target + 4 * k);
            }
        });
    return status;
}

int run_spread(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, false)) return k_bad_arguments;
    const TextureArgument& cells = dispatch.textures[0];
    if (float_channels(cells) != 4) return k_bad_arguments;
    const std::int64_t origin_x = s.p.origins.x[0];
    const std::int64_t origin_y = s.p.origins.y[0];
    const std::int64_t cols = s.p.width;
    const std::int64_t rows = s.p.height;
    // The cells a row span reads (its neighbourhood within the grid) are
    // checked against the texture once; each read is then a plain load.
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return float_texel(cells, std::int64_t{x} - origin_x, std::int64_t{y} - origin_y);
    };
    int status = 0;
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(out) != 4) return k_bad_arguments;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            const std::int64_t i0 = s.p.geometry.x + ox;
            const std::int64_t j = s.p.geometry.y + oy;
            const std::int64_t first_column = std::max<std::int64_t>(i0 - k_spread_reach, 0);
            const std::int64_t end_column = std::min<std::int64_t>(
                i0 + static_cast<std::int64_t>(x1 - x0) + k_spread_reach, cols);
            for (std::int64_t cj = std::max<std::int64_t>(j - k_spread_reach, 0);
                 cj < std::min<std::int64_t>(j + k_spread_reach + 1, rows); ++cj) {
                if (end_column > first_column &&
                    !texels_inside(cells, first_column - origin_x, cj - origin_y,
                                   static_cast<std::uint64_t>(end_column - first_column))) {
                    status = k_bad_arguments;
                    return;
                }
            }
            float* target = writable_texel(out, ox, oy);
            for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                highlight_spread(static_cast<std::uint32_t>(i0 + static_cast<std::int64_t>(k)),
                                 static_cast<std::uint32_t>(j), s.p.width, s.p.height, read,
                                 target + 4 * k);
            }
        });
    return status;
}

int run_estimates(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    Setup s;
    if (!read_parameters(dispatch, s, true)) return k_bad_arguments;
    const TextureArgument& raw = dispatch.textures[0];
    const TextureArgument& marks = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(raw) != 1 || float_channels(marks) != 4 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const std::int64_t raw_x = s.p.origins.x[0];
    const std::int64_t raw_y = s.p.origins.y[0];
    const std::int64_t marks_x = s.p.origins.x[1];
    const std::int64_t marks_y = s.p.origins.y[1];
    // The photosites and marks a row span reads (its tiles' photosites and
    // their windows within the mosaic, and the cells under them) are checked
    // against the textures once; each read is then a plain load.
    const auto read = [&](std::uint32_t x, std::uint32_t y) {
        return *float_texel(raw, std::int64_t{x} - raw_x, std::int64_t{y} - raw_y);
    };
    const auto mark = [&](std::uint32_t x, std::uint32_t y) {
        return float_texel(marks, std::int64_t{x} - marks_x, std::int64_t{y} - marks_y);
    };
    const auto inside = [](const TextureArgument& texture, std::int64_t x0, std::int64_t x1,
                           std::int64_t y0, std::int64_t y1, std::int64_t ox, std::int64_t oy) {
        for (std::int64_t y = y0; y < y1; ++y) {
            if (x1 > x0 &&
                !texels_inside(texture, x0 - ox, y - oy, static_cast<std::uint64_t>(x1 - x0))) {
                return false;
            }
        }
        return true;
    };
    const std::int64_t width = s.p.width;
    const std::int64_t height = s.p.height;
    const std::int64_t tile = k_highlight_tile;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (status != 0 || !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          const std::int64_t i0 = s.p.geometry.x + ox;
                          const std::int64_t j = s.p.geometry.y + oy;
                          const std::int64_t i1 = i0 + static_cast<std::int64_t>(x1 - x0);
                          // Photosites of the tiles, and one more on every side for the
                          // windows, within the mosaic.
                          const std::int64_t px0 = std::max<std::int64_t>(tile * i0 - 1, 0);
                          const std::int64_t px1 = std::min(tile * i1 + 1, width);
                          const std::int64_t py0 = std::max<std::int64_t>(tile * j - 1, 0);
                          const std::int64_t py1 = std::min(tile * j + tile + 1, height);
                          const std::int64_t cell = k_highlight_cell;
                          const std::int64_t cx0 = std::min(tile * i0, width) / cell;
                          const std::int64_t cx1 = (std::min(tile * i1, width) + cell - 1) / cell;
                          const std::int64_t cy0 = std::min(tile * j, height) / cell;
                          const std::int64_t cy1 =
                              (std::min(tile * j + tile, height) + cell - 1) / cell;
                          if (!inside(raw, px0, px1, py0, py1, raw_x, raw_y) ||
                              !inside(marks, cx0, cx1, cy0, cy1, marks_x, marks_y)) {
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, ox, oy);
                          for (std::uint64_t k = 0; k < x1 - x0; ++k) {
                              highlight_estimates(
                                  m, static_cast<std::uint32_t>(i0 + static_cast<std::int64_t>(k)),
                                  static_cast<std::uint32_t>(j), read, mark, target + 4 * k);
                          }
                      });
    return status;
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
    bool failed = false;
    const Plane raw = input_plane(dispatch, s.p, 0, &failed);
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return raw.value(x, y); };
    return for_each_output(dispatch, first, last, s.p.geometry, dispatch.textures[1], 4, failed,
                           [&](std::uint32_t i, std::uint32_t j, float* out) {
                               highlight_colour_partials(m, i, j, read, out);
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
    const Plane raw = input_plane(dispatch, s.p, 0, &failed);
    const Plane chroma = input_plane(dispatch, s.p, 1, &failed);
    const Plane blocks = input_plane(dispatch, s.p, 2, &failed);
    const HighlightMosaic m{&s.p, s.colors, s.gains};
    const auto read = [&](std::uint32_t x, std::uint32_t y) { return raw.value(x, y); };
    const auto block = [&](std::uint32_t x, std::uint32_t y) { return blocks.pixel(x, y, 4); };
    const float* k = chroma.pixel(0, 0, 4);
    // The block grid of the local colour.
    const std::uint32_t cols = (s.p.width + k_highlight_block - 1) / k_highlight_block;
    const std::uint32_t rows = (s.p.height + k_highlight_block - 1) / k_highlight_block;
    return for_each_output(dispatch, first, last, s.p.geometry, dispatch.textures[3], 1, failed,
                           [&](std::uint32_t x, std::uint32_t y, float* out) {
                               *out = highlight_reconstruct(m, x, y, read, k, cols, rows, block);
                           });
}

}  // namespace

const KernelDescription k_highlight_cells = {
    "highlight_cells", FunctionType::kernel,        nullptr,           0,
    k_raw_bindings_1,  std::size(k_raw_bindings_1), k_execution_width, k_max_threads_per_group,
    run_cells};
const KernelDescription k_highlight_spread = {
    "highlight_spread", FunctionType::kernel,       nullptr,           0,
    k_data_bindings,    std::size(k_data_bindings), k_execution_width, k_max_threads_per_group,
    run_spread};
const KernelDescription k_highlight_estimates = {
    "highlight_estimates", FunctionType::kernel,        nullptr,           0,
    k_raw_bindings_2,      std::size(k_raw_bindings_2), k_execution_width, k_max_threads_per_group,
    run_estimates};
const KernelDescription k_highlight_chrominance = {"highlight_chrominance",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_chrominance_bindings,
                                                   std::size(k_chrominance_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_chrominance};
const KernelDescription k_highlight_colour_partials = {"highlight_colour_partials",
                                                       FunctionType::kernel,
                                                       nullptr,
                                                       0,
                                                       k_raw_bindings_1,
                                                       std::size(k_raw_bindings_1),
                                                       k_execution_width,
                                                       k_max_threads_per_group,
                                                       run_colour_partials};
const KernelDescription k_highlight_colour_sums = {
    "highlight_colour_sums", FunctionType::kernel,       nullptr,           0,
    k_data_bindings,         std::size(k_data_bindings), k_execution_width, k_max_threads_per_group,
    run_colour_sums};
const KernelDescription k_highlight_local_colour = {"highlight_local_colour",
                                                    FunctionType::kernel,
                                                    nullptr,
                                                    0,
                                                    k_data_bindings,
                                                    std::size(k_data_bindings),
                                                    k_execution_width,
                                                    k_max_threads_per_group,
                                                    run_local_colour};
const KernelDescription k_highlight_reconstruction = {"highlight_reconstruction",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_raw_bindings_3,
                                                      std::size(k_raw_bindings_3),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_reconstruction};

}  // namespace palomir::kernels
