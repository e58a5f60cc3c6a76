/*
 * Runs the vignette kernel, which passes each span of pixels to vignette_row together with its
 * position.
 */
#include "palomir/kernels/vignette.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::VignetteParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::VignetteParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Unlike the tone mapping rows, this one uses x and y, because its effect depends on where the
    // pixels lie. Dropping them would treat every span as if it sat at the same place.
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t x,
                              std::uint32_t y) { vignette_row(p, in, out, count, x, y); });
}

}  // namespace

const KernelDescription k_vignette = {
    "vignette",        FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
