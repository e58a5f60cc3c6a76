#include "palomir/kernels/grain.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::GrainParameters), "parameters"),
};

// The hashes of the noise are 32-bit integer lanes, which take AVX2 to fill a
// 256-bit register: the row for it, everything it calls inlined into it (the
// same arithmetic, so the same bits as the baseline row and the CPU twin).
__attribute__((target("avx2"), flatten)) void grain_row_avx2(const shared::GrainParameters& p,
                                                             const float* in, float* out,
                                                             std::size_t count, std::uint32_t x,
                                                             std::uint32_t y) {
    grain_row(p, in, out, count, x, y);
}

void grain_row_baseline(const shared::GrainParameters& p, const float* in, float* out,
                        std::size_t count, std::uint32_t x, std::uint32_t y) {
    grain_row(p, in, out, count, x, y);
}

bool has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::GrainParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const auto row = has_avx2() ? &grain_row_avx2 : &grain_row_baseline;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t x,
                              std::uint32_t y) { row(p, in, out, count, x, y); });
}

}  // namespace

const KernelDescription k_grain = {
    "grain",           FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
