#include "demosaic_xtrans_stages.hpp"
#include "palomir/kernels/demosaic_xtrans_lanes.hpp"

namespace palomir::kernels {

namespace {

using namespace xtrans_stages;

constexpr BindingDeclaration k_derivatives_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "horizontal"),
    texture_binding(1, BindingAccess::read_only, "vertical"),
    texture_binding(2, BindingAccess::read_only, "diagonal"),
    texture_binding(3, BindingAccess::read_only, "anti_diagonal"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

constexpr BindingDeclaration k_homogeneity_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "derivatives"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

constexpr BindingDeclaration k_combine_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "homogeneity"),
    texture_binding(1, BindingAccess::read_only, "horizontal"),
    texture_binding(2, BindingAccess::read_only, "vertical"),
    texture_binding(3, BindingAccess::read_only, "diagonal"),
    texture_binding(4, BindingAccess::read_only, "anti_diagonal"),
    texture_binding(5, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
};

// The stages that read no layout, with interior runs of V (Float4, Float8 or
// Float16).
struct Derivatives {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        return demosaic_rows<V, 4, 4, 4, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {1, 1, 1, 1},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::derivatives(w[0], w[1], w[2], w[3], out);
            },
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                V v[4];
                xtrans::derivatives(w[0], w[1], w[2], w[3], v);
                store_lanes(out, v, 4);
            });
    }
};

struct Homogeneity {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        return demosaic_rows<V, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {1},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::homogeneity(w[0], out);
            },
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::homogeneity_lanes(w[0], out);
            });
    }
};

struct Combine {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        return demosaic_rows<V, 4, 4, 4, 4, 4, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {2, 0, 0, 0, 0},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::combine(w[0], w[1], w[2], w[3], w[4], out);
            },
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                xtrans::combine_lanes(w[0], w[1], w[2], w[3], w[4], out);
            });
    }
};

}  // namespace

const KernelDescription k_demosaic_xtrans_derivatives = {"demosaic_xtrans_derivatives",
                                                         FunctionType::kernel,
                                                         nullptr,
                                                         0,
                                                         k_derivatives_bindings,
                                                         std::size(k_derivatives_bindings),
                                                         k_execution_width,
                                                         k_max_threads_per_group,
                                                         run_stage<Derivatives>};
const KernelDescription k_demosaic_xtrans_homogeneity = {"demosaic_xtrans_homogeneity",
                                                         FunctionType::kernel,
                                                         nullptr,
                                                         0,
                                                         k_homogeneity_bindings,
                                                         std::size(k_homogeneity_bindings),
                                                         k_execution_width,
                                                         k_max_threads_per_group,
                                                         run_stage<Homogeneity>};
const KernelDescription k_demosaic_xtrans_combine = {"demosaic_xtrans_combine",
                                                     FunctionType::kernel,
                                                     nullptr,
                                                     0,
                                                     k_combine_bindings,
                                                     std::size(k_combine_bindings),
                                                     k_execution_width,
                                                     k_max_threads_per_group,
                                                     run_stage<Combine>};

}  // namespace palomir::kernels
