#include "palomir/kernels/resample.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ResampleParameters), "parameters"),
    constant_binding(1, sizeof(shared::ResampleTap), "taps"),
    constant_binding(2, sizeof(float), "weights"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ResampleParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.axis > 1 || p.input_length == 0 || p.max_taps == 0) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    const BufferArgument& tap_buffer = dispatch.buffers[1];
    const BufferArgument& weight_buffer = dispatch.buffers[2];
    if (tap_buffer.address == nullptr || weight_buffer.address == nullptr) return k_bad_arguments;
    const std::uint64_t positions = tap_buffer.size / sizeof(shared::ResampleTap);
    if (weight_buffer.size / sizeof(float) / p.max_taps < positions) return k_bad_arguments;
    const auto* taps = reinterpret_cast<const shared::ResampleTap*>(tap_buffer.address);
    const auto* weights = reinterpret_cast<const float*>(weight_buffer.address);
    const bool horizontal = p.axis == 0;
    // From the tile's output coordinates to the input texture's.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    const std::int64_t origin = horizontal ? p.geometry.input_x : p.geometry.input_y;

    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          if (status != 0) return;
                          if (!texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              const std::uint64_t position = horizontal ? x : y;
                              if (position >= positions) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              const shared::ResampleTap& tap = taps[position];
                              if (tap.count == 0 || tap.count > p.max_taps) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              const std::int64_t lo =
                                  resample_source(tap.first, p.input_length) - origin;
                              const std::int64_t hi =
                                  resample_source(std::int64_t{tap.first} + tap.count - 1,
                                                  p.input_length) - origin;
                              const std::int64_t ix = dx + static_cast<std::int64_t>(x);
                              const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                              const bool inside =
                                  horizontal ? texels_inside(in, lo, iy, hi - lo + 1)
                                             : texels_inside(in, ix, lo, 1) &&
                                                   texels_inside(in, ix, hi, 1);
                              if (!inside) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              const float* row_weights = weights + position * p.max_taps;
                              float* target = writable_texel(out, static_cast<std::int64_t>(x),
                                                             static_cast<std::int64_t>(y));
                              if (horizontal) {
                                  resample_pixel(tap, row_weights, p.input_length,
                                                 [&](std::int64_t i) {
                                                     return float_texel(in, i - origin, iy);
                                                 },
                                                 target);
                              } else {
                                  resample_pixel(tap, row_weights, p.input_length,
                                                 [&](std::int64_t i) {
                                                     return float_texel(in, ix, i - origin);
                                                 },
                                                 target);
                              }
                          }
                      });
    return status;
}

}  // namespace

const KernelDescription k_resample = {
    "resample", FunctionType::kernel, nullptr, 0, k_bindings,
    std::size(k_bindings), k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
