// The kernel library of the operator tests and benchmarks: every kernel of the
// real library, plus a source that writes given values, so tests can feed any
// image to the operators' nodes.

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/scratch_pool.hpp"
#include "values_source_math.hpp"

namespace palomir::kernels {
namespace {

// The declared size of the values is a single float whatever the image holds, so the kernel takes
// the real length from the buffer argument. These indices must match the ones
// ValuesSource::encode_gpu binds: parameters at 0, values at 1.
constexpr BindingDeclaration k_source_bindings[] = {
    texture_binding(0, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(palomir::testing::ValuesSourceParameters), "parameters"),
    constant_binding(1, sizeof(float), "values"),
};

int values_source(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    palomir::testing::ValuesSourceParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& out = dispatch.textures[0];
    const BufferArgument& values = dispatch.buffers[1];
    // The copy below moves raw floats, so the texture must have as many channels per texel as the
    // buffer has per pixel.
    if (values.address == nullptr || float_channels(out) != p.channels) return k_bad_arguments;
    const auto* floats = reinterpret_cast<const float*>(values.address);
    const std::uint64_t available = values.size / sizeof(float);
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t x = p.geometry.x + x0;
            const std::uint64_t row = p.geometry.y + y;
            // One past the last float the span reads. With 4 channels, an image 10 wide, row 3, x
            // 8 and a span of 2 pixels, this is 4 * (30 + 8 + 2) = 160.
            const std::uint64_t end = p.channels * (row * p.image_width + x + x1 - x0);
            // The width is tested apart from the end, because a span running past the right edge
            // would still lie inside the buffer and read the next row's pixels.
            if (x + x1 - x0 > p.image_width || end > available ||
                !texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                // The return leaves only the lambda; the status carries the failure out and no
                // later span resets it.
                status = k_bad_arguments;
                return;
            }
            std::memcpy(
                writable_texel(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y)),
                palomir::testing::source_values(floats, p, x, row),
                p.channels * (x1 - x0) * sizeof(float));
        });
    return status;
}

constexpr KernelDescription k_values_source = {
    "test_values_source", FunctionType::kernel,         nullptr,           0,
    k_source_bindings,    std::size(k_source_bindings), k_execution_width, k_max_threads_per_group,
    values_source};

}  // namespace
}  // namespace palomir::kernels

PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    using namespace palomir::kernels;
    static const std::vector<KernelDescription> kernels = [] {
        std::vector<KernelDescription> all(library_kernels().begin(), library_kernels().end());
        all.push_back(k_values_source);
        return all;
    }();
    // The table points into the vector above, which must therefore be static, be initialised first
    // and stay unchanged.
    static const KernelTable table{k_table_version, static_cast<std::uint32_t>(kernels.size()),
                                   kernels.data(), settle_scratch};
    return &table;
}
