/*
 * Scales pixels by the exposure factor in p.scale, one row span at a time. The kernel entry reads
 * the parameters, picks a row function to suit the CPU and leaves the walk over the dispatch to
 * run_pixel_pass, which calls back with input, output and count. Both row functions forward to
 * exposure_row, so a change there reaches either path.
 */
#include "palomir/kernels/exposure.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ExposureParameters), "parameters"),
};

// The rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) void exposure_row_avx2(float scale, const float* in,
                                                                float* out, std::size_t count) {
    exposure_row(scale, in, out, count);
}

void exposure_row_baseline(float scale, const float* in, float* out, std::size_t count) {
    exposure_row(scale, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ExposureParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Chosen once per call; the AVX2 build may run only where has_avx2() holds, as other CPUs
    // would fault on its instructions.
    const auto row = has_avx2() ? &exposure_row_avx2 : &exposure_row_baseline;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { row(p.scale, in, out, count); });
}

}  // namespace

const KernelDescription k_exposure = {
    "exposure",        FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
