/*
 * Moves pictures into and out of a model: one kernel passes pixels through a matrix for the input,
 * two turn a planar buffer of 16 bit samples into a four channel change texture, directly or
 * resampled across columns, and one adds such a change to a picture by an amount. Buffers are
 * measured against the parameter block before use, and spans are checked before rows are written.
 * The add kernel reads a texture, so the change has to be written before it runs.
 */
#include "palomir/kernels/model_io.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_input_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ModelInputParameters), "parameters"),
};

// The input needs no checks of its own beyond the parameter block, as run_pixel_pass handles the
// spans. The row function gets only the matrix and not the whole block.
int run_input(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ModelInputParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { model_input_row(p.matrix, in, out, count); });
}

// The change's planes at buffer 1, or null when the buffer holds fewer than
// three planes of the block's size.
const std::uint16_t* change_planes(const DispatchRecord& dispatch,
                                   const shared::ModelChangeParameters& p) {
    // Buffer slot 1 has to be the change in both tables that lead here, k_change_bindings and
    // k_resampled_bindings.
    const BufferArgument& buffer = dispatch.buffers[1];
    // Three planes of width times height samples. A change of 64 by 48 needs 9,216 samples, which
    // is 18,432 bytes.
    const std::uint64_t samples = 3 * std::uint64_t{p.change_width} * p.change_height;
    // Zero sizes need their own test: they would make samples 0, and a buffer of any length would
    // pass the comparison. The byte size is divided down to whole samples, so an odd last byte
    // doesn't count.
    if (buffer.address == nullptr || p.change_width == 0 || p.change_height == 0 ||
        buffer.size / sizeof(std::uint16_t) < samples) {
        return nullptr;
    }
    return reinterpret_cast<const std::uint16_t*>(buffer.address);
}

// The declared size of the change is one sample. The length the planes need follows from the
// parameters and is tested in change_planes.
constexpr BindingDeclaration k_change_bindings[] = {
    texture_binding(0, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ModelChangeParameters), "parameters"),
    constant_binding(1, sizeof(std::uint16_t), "change"),
};

// Copies no resampling data: a texel of the region corresponds to one position in the planes, so
// the change must already have the picture's scale.
int run_change(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ModelChangeParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const std::uint16_t* planes = change_planes(dispatch, p);
    const TextureArgument& out = dispatch.textures[0];
    if (planes == nullptr || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            // The planes have no origin of their own, so a region position is used directly as a
            // plane position. x0 and y are 64 bits wide, which keeps the sums from wrapping at 32
            // bits.
            const std::uint64_t x = p.geometry.x + x0;
            const std::uint64_t row = p.geometry.y + y;
            // The output is tested in texture coordinates and the planes in region coordinates.
            // With change_width 512 and geometry.x 500, a span of 16 pixels ends at 516 and is
            // refused, while one of 12 ends exactly at 512 and passes.
            if (status != 0 || !span_inside(out, x0, y, x1 - x0) || row >= p.change_height ||
                x + (x1 - x0) > p.change_width) {
                status = k_bad_arguments;
                return;
            }
            // The casts to 32 bits stand after the range test, so they work on positions already
            // known to lie within the planes.
            model_change_row(
                planes, p.change_width, p.change_height, static_cast<std::uint32_t>(x),
                static_cast<std::uint32_t>(row), x1 - x0,
                writable_texel(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y)));
        });
    return status;
}

// Taps, weights and change are each declared with the size of one element. Their real lengths are
// worked out in run_resampled.
constexpr BindingDeclaration k_resampled_bindings[] = {
    texture_binding(0, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ModelChangeParameters), "parameters"),
    constant_binding(1, sizeof(std::uint16_t), "change"),
    constant_binding(2, sizeof(shared::ResampleTap), "taps"),
    constant_binding(3, sizeof(float), "weights"),
};

// Taps and weights are given per output column of the region, the region's
// first column first.
int run_resampled(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ModelChangeParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const std::uint16_t* planes = change_planes(dispatch, p);
    const TextureArgument& out = dispatch.textures[0];
    const BufferArgument& tap_buffer = dispatch.buffers[2];
    const BufferArgument& weight_buffer = dispatch.buffers[3];
    // max_taps must be non-zero before the division below, and both addresses must be present
    // before the casts.
    if (planes == nullptr || float_channels(out) != 4 || p.max_taps == 0 ||
        tap_buffer.address == nullptr || weight_buffer.address == nullptr) {
        return k_bad_arguments;
    }
    // The tap buffer's length sets how many output columns can be produced. No parameter states
    // that number.
    const std::uint64_t columns = tap_buffer.size / sizeof(shared::ResampleTap);
    // Each column owns max_taps weights, even if it uses fewer. With 100 columns and 6 taps, 600
    // floats are needed; a buffer of 599 gives 99 after the division and is refused. Dividing the
    // size avoids a product of columns and taps that could overflow.
    if (weight_buffer.size / sizeof(float) / p.max_taps < columns) return k_bad_arguments;
    const auto* taps = reinterpret_cast<const shared::ResampleTap*>(tap_buffer.address);
    const auto* weights = reinterpret_cast<const float*>(weight_buffer.address);
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t row = p.geometry.y + y;
                          // Columns are compared with the taps, which start at the region's first
                          // column, so geometry.x plays no part. Rows are not resampled and still
                          // need geometry.y to find their place in the planes.
                          if (status != 0 || !span_inside(out, x0, y, x1 - x0) || x1 > columns ||
                              row >= p.change_height) {
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, static_cast<std::int64_t>(x0),
                                                         static_cast<std::int64_t>(y));
                          for (std::uint64_t x = x0; x < x1; ++x, target += 4) {
                              // A count above max_taps would run on into the weights of the next
                              // column. The test is made per column, so a bad entry stops the row
                              // after the pixels to its left have been written.
                              if (taps[x].count == 0 || taps[x].count > p.max_taps) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              // Weights are found by a fixed stride: with max_taps 4, column 10
                              // starts at weight 40, whatever the counts of the columns before it.
                              model_change_resampled_pixel(planes, p.change_width, p.change_height,
                                                           static_cast<std::uint32_t>(row), taps[x],
                                                           weights + x * p.max_taps, target);
                          }
                      });
    return status;
}

constexpr BindingDeclaration k_add_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "change"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ModelAddChangeParameters), "parameters"),
};

// Picture and change are both textures here, so the change may cover a different region than the
// picture as long as it holds the span being written.
int run_add(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ModelAddChangeParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& picture = dispatch.textures[0];
    const TextureArgument& change = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(picture) != 4 || float_channels(change) != 4 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    const std::int64_t px = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t py = std::int64_t{p.geometry.y} - p.geometry.input_y;
    // The change is aligned through its own origin. With geometry.x 30 and change_x 24, output
    // column 0 takes the change from column 6, whatever the picture's shift is.
    const std::int64_t cx = std::int64_t{p.geometry.x} - p.change_x;
    const std::int64_t cy = std::int64_t{p.geometry.y} - p.change_y;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // A region that reaches beyond the change is an error and is not treated
                          // as a change of zero.
                          if (status != 0 || !texels_inside(picture, px + ox, py + oy, count) ||
                              !texels_inside(change, cx + ox, cy + oy, count) ||
                              !texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          model_add_change_row(float_texel(picture, px + ox, py + oy),
                                               float_texel(change, cx + ox, cy + oy), p.amount,
                                               writable_texel(out, ox, oy), count);
                      });
    return status;
}

}  // namespace

const KernelDescription k_model_input = {
    "model_input",    FunctionType::kernel,        nullptr,           0,
    k_input_bindings, std::size(k_input_bindings), k_execution_width, k_max_threads_per_group,
    run_input};

const KernelDescription k_model_change = {
    "model_change",    FunctionType::kernel,         nullptr,           0,
    k_change_bindings, std::size(k_change_bindings), k_execution_width, k_max_threads_per_group,
    run_change};

// Needs two more buffers than model_change, the taps and the weights, and hence its own table.
const KernelDescription k_model_change_resampled = {"model_change_resampled",
                                                    FunctionType::kernel,
                                                    nullptr,
                                                    0,
                                                    k_resampled_bindings,
                                                    std::size(k_resampled_bindings),
                                                    k_execution_width,
                                                    k_max_threads_per_group,
                                                    run_resampled};

const KernelDescription k_model_add_change = {"model_add_change",
                                              FunctionType::kernel,
                                              nullptr,
                                              0,
                                              k_add_bindings,
                                              std::size(k_add_bindings),
                                              k_execution_width,
                                              k_max_threads_per_group,
                                              run_add};

}  // namespace palomir::kernels
