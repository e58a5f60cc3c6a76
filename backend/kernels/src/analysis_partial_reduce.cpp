/*
 * Folds, for each output pixel, a run of input pixels spaced step_x and step_y apart into one
 * texel. A dispatch first validates its parameters, then each span checks its output row, and each
 * pixel checks its reads with reads_inside before partial_reduce_pixel fetches them through the
 * pixel lambda. Positions are worked out in image coordinates and shifted by the input origin only
 * when the texture is touched.
 */
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/partial_reduce.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::PartialReduceParameters), "parameters"),
};

// The steps are divisors in reads_inside, so a zero must be refused before any pixel is looked at;
// sum_maximum is the highest fold number accepted.
bool valid(const shared::PartialReduceParameters& p) {
    return p.grid_width > 0 && p.grid_height > 0 && p.step_x > 0 && p.step_y > 0 &&
           p.fold <= static_cast<std::uint32_t>(PartialFoldNumber::sum_maximum);
}

// Whether every input pixel that output pixel (i, j) folds lies inside the
// input texture: the corners of the runs' bounding box do.
bool reads_inside(const TextureArgument& in, const shared::PartialReduceParameters& p,
                  std::uint64_t i, std::uint64_t j) {
    // The quotient i / step_x picks the cell and the remainder is the offset kept within every
    // cell. With step_x 2 and i 5, the cell is 2 and the offset 1, so a run [3, 6) reads columns
    // 7, 9 and 11.
    const CellRun run_x = partial_cell_run(i / p.step_x, p.grid_width, p.input_width / p.step_x);
    const CellRun run_y = partial_cell_run(j / p.step_y, p.grid_height, p.input_height / p.step_y);
    // An empty run reads nothing, so it counts as inside; leaving here also keeps end - 1 below
    // from wrapping when end is 0.
    if (run_x.begin >= run_x.end || run_y.begin >= run_y.end) return true;
    const std::int64_t x_low =
        static_cast<std::int64_t>(i % p.step_x + run_x.begin * p.step_x) - p.geometry.input_x;
    const std::int64_t x_high =
        static_cast<std::int64_t>(i % p.step_x + (run_x.end - 1) * p.step_x) - p.geometry.input_x;
    const std::int64_t y_low =
        static_cast<std::int64_t>(j % p.step_y + run_y.begin * p.step_y) - p.geometry.input_y;
    const std::int64_t y_high =
        static_cast<std::int64_t>(j % p.step_y + (run_y.end - 1) * p.step_y) - p.geometry.input_y;
    // The width includes the columns stepped over: low 7 and high 11 give 5, although three pixels
    // are read. Checking the top and bottom rows covers the rows between them.
    const auto width = static_cast<std::uint64_t>(x_high - x_low + 1);
    return texels_inside(in, x_low, y_low, width) && texels_inside(in, x_low, y_high, width);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::PartialReduceParameters p;
    if (!read_argument(dispatch, 0, p) || !valid(p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    // Takes image coordinates and does no range check of its own, so reads_inside has to pass for
    // (i, j) before this is handed to partial_reduce_pixel.
    const auto pixel = [&](std::uint64_t x, std::uint64_t y) {
        return float_texel(in, static_cast<std::int64_t>(x) - p.geometry.input_x,
                           static_cast<std::int64_t>(y) - p.geometry.input_y);
    };
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::int64_t oy = static_cast<std::int64_t>(y);
                          if (!texels_inside(out, static_cast<std::int64_t>(x0), oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          float* target = writable_texel(out, static_cast<std::int64_t>(x0), oy);
                          const std::uint64_t j = p.geometry.y + y;
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              const std::uint64_t i = p.geometry.x + x;
                              if (!reads_inside(in, p, i, j)) {
                                  // Ends this span only: texels to the left are already written,
                                  // and the lambda has no return value with which to stop the
                                  // spans that follow.
                                  status = k_bad_arguments;
                                  return;
                              }
                              partial_reduce_pixel(pixel, p, i, j, target + 4 * (x - x0));
                          }
                      });
    return status;
}

}  // namespace

// The initialisers are positional, so their order must follow the fields of KernelDescription.
const KernelDescription k_analysis_partial_reduce = {"analysis_partial_reduce",
                                                     FunctionType::kernel,
                                                     nullptr,
                                                     0,
                                                     k_bindings,
                                                     std::size(k_bindings),
                                                     k_execution_width,
                                                     k_max_threads_per_group,
                                                     run};

}  // namespace palomir::kernels
