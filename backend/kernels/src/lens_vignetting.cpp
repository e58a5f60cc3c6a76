/*
 * Reads the parameters and the gain table, then has run_pixel_pass feed lens_vignetting_row one
 * run of pixels at a time together with its image position. If either buffer cannot be read, the
 * call ends before any pixel is processed.
 */
#include "palomir/kernels/lens_vignetting.hpp"

#include <array>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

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
    // The binding declares the whole array as one element, so all k_vignetting_gain_count floats
    // are read together and no separate length check is needed.
    Gains gains;
    if (!read_argument(dispatch, 0, p) || !read_argument(dispatch, 1, gains)) {
        return k_bad_arguments;
    }
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count,
                              std::uint32_t image_x, std::uint32_t image_y) {
                              // The image position is passed on here, while the row in hsl.cpp
                              // ignores it.
                              lens_vignetting_row(p, gains.data(), image_x, image_y, in, out,
                                                  count);
                          });
}

}  // namespace

const KernelDescription k_lens_vignetting = {
    "lens_vignetting", FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
