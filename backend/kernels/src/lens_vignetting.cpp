#include "palomir/kernels/lens_vignetting.hpp"

#include <array>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

using Gains = std::array<float, k_vignetting_gain_count>;

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LensVignettingParameters), "parameters"),
    constant_binding(1, sizeof(Gains), "gains"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LensVignettingParameters p;
    Gains gains;
    if (!read_argument(dispatch, 0, p) || !read_argument(dispatch, 1, gains)) {
        return k_bad_arguments;
    }
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
                          const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (!texels_inside(in, ix, iy, x1 - x0) ||
                              !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          lens_vignetting_row(p, gains.data(),
                                              p.geometry.x + static_cast<std::uint32_t>(x0),
                                              p.geometry.y + static_cast<std::uint32_t>(y),
                                              float_texel(in, ix, iy), writable_texel(out, ox, oy),
                                              x1 - x0);
                      });
    return status;
}

}  // namespace

const KernelDescription k_lens_vignetting = {
    "lens_vignetting", FunctionType::kernel, nullptr, 0, k_bindings,
    std::size(k_bindings), k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
