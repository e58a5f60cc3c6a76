/*
 * Runs the kernels that remove a spot, checking their arguments and walking output rows while the
 * `removal` functions compute each pixel. They form two pairs linked by textures: the partials
 * pass writes cells that the analysis pass combines, and the rows pass resamples a half-float fill
 * into rows that the final pass applies to the picture. Within a pair the first pass must be
 * complete before the second reads its texture. Failures come from two places, spans outside the
 * output and reads outside an input's held region, and the passes that read textures merge both
 * into one return value.
 */
#include "palomir/kernels/retouch_removal.hpp"

#include <cstring>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/half.hpp"
#include "retouch_arguments.hpp"

namespace palomir::kernels {

namespace {

using retouch::HeldPixels;
using shared::RemovalAnalysisParameters;
using shared::RemovalApplyParameters;
using shared::SpotPoint;
using shared::SpotStroke;

// The indices here are the ones the run functions use on `dispatch.textures` and
// `dispatch.buffers`, with textures and constants counted separately. For the stroke and point
// lists the size is that of one element, and `spot_lists` tests the real length.
constexpr BindingDeclaration k_partials_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::write_only, "partials"),
    constant_binding(0, sizeof(RemovalAnalysisParameters), "parameters"),
    constant_binding(1, sizeof(SpotStroke), "strokes"),
    constant_binding(2, sizeof(SpotPoint), "points"),
};

constexpr BindingDeclaration k_analysis_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "partials"),
    texture_binding(1, BindingAccess::write_only, "analysis"),
    constant_binding(0, sizeof(RemovalAnalysisParameters), "parameters"),
};

// The fill is declared as 16-bit words because it holds half floats, which `run_rows` widens as it
// reads them.
constexpr BindingDeclaration k_rows_bindings[] = {
    texture_binding(0, BindingAccess::write_only, "rows"),
    constant_binding(0, sizeof(RemovalApplyParameters), "parameters"),
    constant_binding(1, sizeof(std::uint16_t), "fill"),
};

constexpr BindingDeclaration k_removal_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "rows"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(RemovalApplyParameters), "parameters"),
    constant_binding(1, sizeof(SpotStroke), "strokes"),
    constant_binding(2, sizeof(SpotPoint), "points"),
};

// Calls pixel(i, j, out) for every output pixel, (i, j) in image
// coordinates, once the span is known to lie in the output texture.
template <typename Pixel>
int for_each_output(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                    const shared::TileGeometry& geometry, const TextureArgument& out,
                    Pixel&& pixel) {
    // This status covers output spans only. A callback that reads textures reports through a
    // status of its own, which the caller has to combine with the value returned here.
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          // Testing the whole span up front spares the loop a test per pixel. A
                          // span that fails is skipped entirely, so `pixel` is not called for any
                          // part of it.
                          if (!texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              // Only the coordinates handed to the callback are moved into the
                              // image. With a tile at (100, 40), x 3 and y 2 call `pixel(103, 42,
                              // ...)` and write texel (3, 2).
                              pixel(static_cast<std::uint32_t>(geometry.x + x),
                                    static_cast<std::uint32_t>(geometry.y + y),
                                    writable_texel(out, static_cast<std::int64_t>(x),
                                                   static_cast<std::int64_t>(y)));
                          }
                      });
    return status;
}

int run_partials(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    RemovalAnalysisParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Zero sizes, a zero analysis size or zero tiles are turned away before any pixel is computed.
    if (p.width == 0 || p.height == 0 || p.analysis == 0 || p.tiles == 0) return k_bad_arguments;
    // For an ellipse this leaves `strokes` null and still counts as valid; for a brush every
    // stroke's range has been checked against the bound points.
    const retouch::SpotLists lists = retouch::spot_lists(dispatch, p.shape, 1, 2);
    if (!lists.valid) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    // The callback below reads the picture through this object, so `status` has to outlive the
    // walk over the rows; both are locals of this call.
    const HeldPixels pixel{in, p.geometry.input_x, p.geometry.input_y, status};
    const int written = for_each_output(
        dispatch, first, last, p.geometry, out,
        [&](std::uint32_t i, std::uint32_t j, float* target) {
            removal::analysis_partial(p, lists.strokes, lists.points, pixel, i, j, target);
        });
    // An output failure takes precedence; otherwise a picture read that fell outside the held
    // region is reported, even though the walk ran to its end with zeros in place of that pixel.
    return written != 0 ? written : status;
}

int run_analysis(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    RemovalAnalysisParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.analysis == 0 || p.tiles == 0) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    const HeldPixels cells{in, p.geometry.input_x, p.geometry.input_y, status};
    // Cells are addressed with unsigned positions in the full partials grid, and `cells` subtracts
    // the origin of the part that is bound. With `input_x` 64, cell 70 is read from texel 6; cell
    // 60 would give zeros and set `status`.
    const auto cell = [&](std::uint64_t x, std::uint64_t y) {
        return cells(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    };
    const int written = for_each_output(dispatch, first, last, p.geometry, out,
                                        [&](std::uint32_t u, std::uint32_t v, float* target) {
                                            removal::analysis_pixel(p, cell, u, v, target);
                                        });
    return written != 0 ? written : status;
}

int run_rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    RemovalApplyParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Written as a negated `>=` so that a NaN radius is refused too; `radius_x < 1.0f` would let
    // it through.
    if (p.fill_width == 0 || p.fill_height == 0 || !(p.radius_x >= 1.0f)) return k_bad_arguments;
    // One operand is widened before multiplying, so the product is formed in 64 bits.
    const std::uint64_t plane = std::uint64_t{p.fill_width} * p.fill_height;
    const auto* fill = retouch::list_of<std::uint16_t>(dispatch, 1, 3 * plane);
    if (fill == nullptr) return k_bad_arguments;
    const TextureArgument& out = dispatch.textures[0];
    if (float_channels(out) != 4) return k_bad_arguments;
    // The fill is planar, three whole planes one after another. For a 4 by 2 fill a plane is 8
    // values, so channel 2, row 1, column 3 is at 16 + 4 + 3 = 23, the last of 24. Nothing is
    // tested here: the caller must keep `c` within 0 to 2, `column` within the width and `row`
    // within the height.
    const auto value = [&](int c, std::int64_t column, std::uint32_t row) {
        return half_to_float(
            fill[static_cast<std::uint64_t>(c) * plane + std::uint64_t{row} * p.fill_width +
                 static_cast<std::uint64_t>(column)]);
    };
    // No texture is read in this pass, so the walk's own status is the whole result.
    return for_each_output(dispatch, first, last, p.geometry, out,
                           [&](std::uint32_t i, std::uint32_t j, float* target) {
                               // Rows past the fill's height become zeros. Passing them on would
                               // let `value` index into the next plane, or past the list for the
                               // last one.
                               if (j >= p.fill_height) {
                                   for (int c = 0; c < 4; ++c) target[c] = 0.0f;
                                   return;
                               }
                               removal::rows_pixel(p, value, i, j, target);
                           });
}

int run_removal(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    RemovalApplyParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Only the vertical size and radius are tested, since the horizontal resampling is done by
    // `run_rows`. A NaN radius fails this test as well.
    if (p.fill_height == 0 || !(p.radius_y >= 1.0f)) return k_bad_arguments;
    const retouch::SpotLists lists = retouch::spot_lists(dispatch, p.shape, 1, 2);
    if (!lists.valid) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& rows = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(in) != 4 || float_channels(rows) != 4 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    int status = 0;
    // The two inputs hold different regions, so each has its own origin: entry 0 for the picture,
    // entry 1 for the rows. They share one `status`, and a miss in either fails the dispatch.
    const HeldPixels picture{in, p.origins.x[0], p.origins.y[0], status};
    const HeldPixels row_pixels{rows, p.origins.x[1], p.origins.y[1], status};
    // `x` is an image column but `k` is a row of the fill, not of the image, because the rows pass
    // resamples in one direction only.
    const auto row = [&](std::int64_t x, std::int64_t k) { return row_pixels(x, k); };
    const int written =
        for_each_output(dispatch, first, last, p.geometry, out,
                        [&](std::uint32_t i, std::uint32_t j, float* target) {
                            removal::removal_pixel(p, lists.strokes, lists.points, row, i, j,
                                                   picture(i, j), target);
                        });
    return written != 0 ? written : status;
}

}  // namespace

// The binding count is taken from the array itself, so adding a binding above needs no change
// here. The run function still has to learn the new index.
const KernelDescription k_retouch_removal_analysis_partials = {"retouch_removal_analysis_partials",
                                                               FunctionType::kernel,
                                                               nullptr,
                                                               0,
                                                               k_partials_bindings,
                                                               std::size(k_partials_bindings),
                                                               k_execution_width,
                                                               k_max_threads_per_group,
                                                               run_partials};

const KernelDescription k_retouch_removal_analysis = {"retouch_removal_analysis",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_analysis_bindings,
                                                      std::size(k_analysis_bindings),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_analysis};

const KernelDescription k_retouch_removal_rows = {"retouch_removal_rows",
                                                  FunctionType::kernel,
                                                  nullptr,
                                                  0,
                                                  k_rows_bindings,
                                                  std::size(k_rows_bindings),
                                                  k_execution_width,
                                                  k_max_threads_per_group,
                                                  run_rows};

// Needs the texture that `retouch_removal_rows` writes, bound at texture 1, along with the same
// spot lists the partials pass takes.
const KernelDescription k_retouch_removal = {
    "retouch_removal",  FunctionType::kernel,          nullptr,           0,
    k_removal_bindings, std::size(k_removal_bindings), k_execution_width, k_max_threads_per_group,
    run_removal};

}  // namespace palomir::kernels
