/*
 * Prepares single-channel RAW tiles row by row, using black values, site colours and a gain lookup
 * that come in as separate buffers. The array sizes depend on the parameter block, so the block is
 * read first and the arrays are measured against it before any row runs. One row function is then
 * chosen for the processor, and run_pixel_pass walks the spans, checks them against both textures
 * and calls it. The arrays and the lookup are shared by the spans and only read.
 */
#include "palomir/kernels/raw_prepare.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"
#include "raw_arguments.hpp"

namespace palomir::kernels {

namespace {

// The array bindings declare the size of a single element; how many elements are really needed is
// known only in run, from the parameters.
constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::RawPrepareParameters), "parameters"),
    constant_binding(1, sizeof(float), "black_values"),
    constant_binding(2, sizeof(std::uint32_t), "site_colors"),
    constant_binding(3, sizeof(shared::GainMapEntry), "gain_entries"),
    constant_binding(4, sizeof(float), "gains"),
};

using Row = void (*)(const shared::RawPrepareParameters&, const float*, const std::uint32_t*,
                     const GainLookupView&, std::uint32_t, std::uint32_t, const float*, float*,
                     std::size_t);

// The row for AVX-512 and AVX, everything it calls inlined into it: the runs'
// divisions take sixteen or eight photosites at a time (the same bits).
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void raw_prepare_row_avx512(
    const shared::RawPrepareParameters& p, const float* blacks, const std::uint32_t* colors,
    const GainLookupView& lookup, std::uint32_t x, std::uint32_t y, const float* in, float* out,
    std::size_t count) {
    raw_prepare_row(p, blacks, colors, lookup, x, y, in, out, count);
}

__attribute__((target("avx"), flatten)) void raw_prepare_row_avx(
    const shared::RawPrepareParameters& p, const float* blacks, const std::uint32_t* colors,
    const GainLookupView& lookup, std::uint32_t x, std::uint32_t y, const float* in, float* out,
    std::size_t count) {
    raw_prepare_row(p, blacks, colors, lookup, x, y, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::RawPrepareParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const ArraysView<float> blacks = array_argument<float>(dispatch, 1);
    const ArraysView<std::uint32_t> colors = array_argument<std::uint32_t>(dispatch, 2);
    // The zero tests matter for the size tests too: a missing or misaligned buffer arrives as a
    // view of count 0, which a zero dimension would let through. A 2 x 2 black pattern needs four
    // floats, 16 bytes.
    if (p.black_width == 0 || p.black_height == 0 || p.cfa_width == 0 || p.cfa_height == 0 ||
        blacks.count < std::uint64_t{p.black_width} * p.black_height ||
        colors.count < std::uint64_t{p.cfa_width} * p.cfa_height) {
        return k_bad_arguments;
    }
    GainLookupView lookup;
    if (!gain_lookup_argument(dispatch, p.gains, 3, 4, lookup)) return k_bad_arguments;
    // Widest first, because a processor with AVX-512 also reports AVX and would otherwise stop at
    // the narrower row. A row built for a target may run only after its check, or the processor
    // can meet an instruction it lacks.
    const Row row = has_avx512() ? &raw_prepare_row_avx512
                    : has_avx()  ? &raw_prepare_row_avx
                                 : &raw_prepare_row;
    // The trailing arguments ask for one float channel in and out in place of the default four.
    // The row gets texel pointers already moved to the span's start, while x and y stay image
    // coordinates.
    return run_pixel_pass(
        dispatch, first, last, p,
        [&](const float* in, float* out, std::uint64_t count, std::uint32_t x, std::uint32_t y) {
            row(p, blacks.data, colors.data, lookup, x, y, in, out, count);
        },
        1, 1);
}

}  // namespace

const KernelDescription k_raw_prepare = {
    "raw_prepare",     FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
