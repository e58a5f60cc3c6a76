#include "palomir/kernels/tone_mapping.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ToneMappingParameters), "parameters"),
};

constexpr BindingDeclaration k_measured_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "white"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ToneMappingParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ToneMappingParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { tone_mapping_row(p, 0.0f, in, out, count); });
}

int run_measured(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ToneMappingParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& white = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(in) != 4 || float_channels(white) != 4 || float_channels(out) != 4 ||
        !texels_inside(white, 0, 0, 1)) {
        return k_bad_arguments;
    }
    const float stops = float_texel(white, 0, 0)[0];
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
                          const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (!texels_inside(in, ix, iy, count) || !texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          tone_mapping_row(p, stops, float_texel(in, ix, iy),
                                           writable_texel(out, ox, oy), count);
                      });
    return status;
}

}  // namespace

const KernelDescription k_tone_mapping = {
    "tone_mapping", FunctionType::kernel, nullptr, 0, k_bindings,
    std::size(k_bindings), k_execution_width, k_max_threads_per_group, run};

const KernelDescription k_tone_mapping_measured = {
    "tone_mapping_measured", FunctionType::kernel, nullptr, 0, k_measured_bindings,
    std::size(k_measured_bindings), k_execution_width, k_max_threads_per_group, run_measured};

}  // namespace palomir::kernels
