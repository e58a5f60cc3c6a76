/*
 * Implements the film kernels: exposure through a response table, inhibition and development
 * through curves, sums of two to four textures, and printing through tables. Each entry first
 * reads its constants and returns k_bad_arguments if they are missing or too small, then runs a
 * row function over the spans of the dispatch. Exposure has a single input and goes through
 * run_pixel_pass; the others go through run_inputs_pass, which finds each input's texels from its
 * own origin and expects the output texture straight after the inputs. The descriptions at the end
 * tie each entry to its binding table, and the two must agree in texture order.
 */
#include "palomir/kernels/film.hpp"

#include <cstring>
#include <memory>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// The response is declared with the size of one float, although it is a table; run_exposure asks
// float_table for the full k_film_response_size entries.
constexpr BindingDeclaration k_exposure_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "scene"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmExposureParameters), "parameters"),
    constant_binding(1, sizeof(float), "response"),
};

// Serves both film_inhibition and film_develop, whose entries differ only in the mode they hand to
// run_develop.
constexpr BindingDeclaration k_develop_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "exposure"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmDevelopParameters), "parameters"),
    constant_binding(1, sizeof(shared::FilmDevelopCurves), "curves"),
};

// The second input moves the output to texture 2, which is where run_inputs_pass looks for it when
// run_develop passes n = 2.
constexpr BindingDeclaration k_diffused_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "exposure"),
    texture_binding(1, BindingAccess::read_only, "inhibition"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmDevelopParameters), "parameters"),
    constant_binding(1, sizeof(shared::FilmDevelopCurves), "curves"),
};

constexpr BindingDeclaration k_sum2_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input0"),
    texture_binding(1, BindingAccess::read_only, "input1"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmSumParameters), "parameters"),
};

constexpr BindingDeclaration k_sum3_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input0"),
    texture_binding(1, BindingAccess::read_only, "input1"),
    texture_binding(2, BindingAccess::read_only, "input2"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmSumParameters), "parameters"),
};

constexpr BindingDeclaration k_sum4_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input0"),
    texture_binding(1, BindingAccess::read_only, "input1"),
    texture_binding(2, BindingAccess::read_only, "input2"),
    texture_binding(3, BindingAccess::read_only, "input3"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmSumParameters), "parameters"),
};

// The order of the two inputs matters: run_print passes inputs[0] to the row as densities and
// inputs[1] as input, and both are float pointers, so a swap would still compile.
constexpr BindingDeclaration k_print_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "densities"),
    texture_binding(1, BindingAccess::read_only, "input"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::FilmPrintParameters), "parameters"),
    constant_binding(1, sizeof(shared::FilmPrintTables), "tables"),
};

// The develop and print rows spend their time in logarithms and powers of
// two, whose integer halves take AVX2 to fill a 256-bit register: the rows
// are also built for it, everything they call inlined into them, and chosen
// at run time (the same arithmetic, so the same bits as the baseline rows and
// the nodes' CPU twins).
__attribute__((target("avx2"), flatten)) void develop_row_avx2(
    const shared::FilmDevelopParameters& p, const shared::FilmDevelopCurves& curves,
    FilmDevelopMode mode, const float* const* inputs, float* out, std::size_t count) {
    film_develop_row(p, curves, mode, inputs, out, count);
}

// The fallback when has_avx2() is false. Its signature matches develop_row_avx2 exactly, so that
// one function pointer in run_develop can hold either.
void develop_row_baseline(const shared::FilmDevelopParameters& p,
                          const shared::FilmDevelopCurves& curves, FilmDevelopMode mode,
                          const float* const* inputs, float* out, std::size_t count) {
    film_develop_row(p, curves, mode, inputs, out, count);
}

__attribute__((target("avx2"), flatten)) void print_row_avx2(const FilmPrintPrepared& prepared,
                                                             const float* densities,
                                                             const float* input, float* out,
                                                             std::size_t count) {
    film_print_row(prepared, densities, input, out, count);
}

// Must keep the signature of print_row_avx2, since run_print chooses between the two with a single
// conditional expression.
void print_row_baseline(const FilmPrintPrepared& prepared, const float* densities,
                        const float* input, float* out, std::size_t count) {
    film_print_row(prepared, densities, input, out, count);
}

// Calls row(inputs, out, count) for every row span, with `n` four-channel
// inputs at textures 0 to n-1 whose regions start at `origins` and the output
// at texture n; k_bad_arguments when a span leaves a texture.
template <typename Row>
int run_inputs_pass(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                    const shared::TileGeometry& geometry, const shared::InputOrigins& origins,
                    std::size_t n, Row&& row) {
    // With three inputs, textures 0 to 2 are read and texture 3 is written, so n is the input
    // count and the output's index at once.
    const TextureArgument& out = dispatch.textures[n];
    // Channel counts hold for a whole texture, so they are checked once here and not again for
    // each span.
    if (float_channels(out) != 4) return k_bad_arguments;
    for (std::size_t i = 0; i < n; ++i) {
        if (float_channels(dispatch.textures[i]) != 4) return k_bad_arguments;
    }
    // The callback returns nothing, so a bad span can only record its failure here. No path sets
    // the value back to 0, so one bad span makes the whole call report k_bad_arguments, even if
    // other spans have already been written.
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (!texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          // Slots from n upwards stay null, so a row function may read only the
                          // first n pointers. n must not exceed k_max_inputs.
                          const float* inputs[shared::k_max_inputs] = {};
                          for (std::size_t i = 0; i < n; ++i) {
                              // Goes from output texel to image position to input texel. With
                              // geometry.x = 100, ox = 5 and an origin of 96, ix is 100 + 5 - 96 =
                              // 9. The sum is done in signed 64 bits, so an origin of 108 gives -3
                              // and not a huge wrapped number, and texels_inside can judge it as
                              // it stands.
                              const std::int64_t ix = std::int64_t{geometry.x} + ox - origins.x[i];
                              const std::int64_t iy = std::int64_t{geometry.y} + oy - origins.y[i];
                              if (!texels_inside(dispatch.textures[i], ix, iy, count)) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              // The pointer is formed only after the whole span of count texels
                              // has passed the check, because the row function reads on from it
                              // without further tests.
                              inputs[i] = float_texel(dispatch.textures[i], ix, iy);
                          }
                          row(inputs, writable_texel(out, ox, oy), count);
                      });
    return status;
}

int run_exposure(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::FilmExposureParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const float* table = float_table(dispatch, 1, k_film_response_size);
    if (table == nullptr) return k_bad_arguments;
    // Passes the same table to every span and drops the pixel position, so a result depends on the
    // input value, the parameters and the table alone.
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { film_exposure_row(p, table, in, out, count); });
}

// Shared body of the three develop entries. The parameters and curves are local to the call and
// captured by reference, so the row spans must finish before this returns.
int run_develop(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                FilmDevelopMode mode) {
    shared::FilmDevelopParameters p;
    shared::FilmDevelopCurves curves;
    if (!read_argument(dispatch, 0, p) || !read_argument(dispatch, 1, curves)) {
        return k_bad_arguments;
    }
    // Only the diffused mode reads a second texture. The count also places the output, at texture
    // 2 for diffused and texture 1 otherwise, in line with k_diffused_bindings and
    // k_develop_bindings.
    const std::size_t n = mode == FilmDevelopMode::diffused ? 2 : 1;
    const auto row = has_avx2() ? &develop_row_avx2 : &develop_row_baseline;
    return run_inputs_pass(dispatch, first, last, p.geometry, p.origins, n,
                           [&](const float* const* inputs, float* out, std::uint64_t count) {
                               row(p, curves, mode, inputs, out, count);
                           });
}

// A kernel description holds an entry taking just the dispatch and its range, so this wrapper and
// the next two each fix the mode that run_develop needs.
int run_inhibition(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_develop(dispatch, first, last, FilmDevelopMode::inhibition);
}

int run_develop_plain(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_develop(dispatch, first, last, FilmDevelopMode::develop);
}

int run_develop_diffused(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_develop(dispatch, first, last, FilmDevelopMode::diffused);
}

// N is fixed at compile time by the description that names the entry, and it must equal the number
// of read-only textures in that description's bindings. It is passed both to run_inputs_pass and
// to film_sum_row, which keeps the gathered pointers and the summed ones in step.
template <std::size_t N>
int run_sum(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::FilmSumParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    return run_inputs_pass(dispatch, first, last, p.geometry, p.origins, N,
                           [&](const float* const* inputs, float* out, std::uint64_t count) {
                               film_sum_row(p, N, inputs, out, count);
                           });
}

int run_print(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::FilmPrintParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const BufferArgument& buffer = dispatch.buffers[1];
    // The copy below reads sizeof(FilmPrintTables) bytes whatever the buffer holds, so a shorter
    // one is refused first. A longer one is accepted and its tail ignored.
    if (buffer.address == nullptr || buffer.size < sizeof(shared::FilmPrintTables)) {
        return k_bad_arguments;
    }
    // Copied out of the constant memory, which need not be aligned for floats;
    // the prepared sums are made once per call.
    auto tables = std::make_unique<shared::FilmPrintTables>();
    std::memcpy(tables.get(), buffer.address, sizeof(shared::FilmPrintTables));
    auto prepared = std::make_unique<FilmPrintPrepared>();
    // Must come before the pass, since the rows read the prepared form and not the tables. Any
    // nonzero p.printed counts as true.
    prepare_film_print(*tables, p.printed != 0, *prepared);
    const auto row = has_avx2() ? &print_row_avx2 : &print_row_baseline;
    return run_inputs_pass(dispatch, first, last, p.geometry, p.origins, 2,
                           [&](const float* const* inputs, float* out, std::uint64_t count) {
                               row(*prepared, inputs[0], inputs[1], out, count);
                           });
}

}  // namespace

const KernelDescription k_film_exposure = {
    "film_exposure",     FunctionType::kernel,           nullptr,           0,
    k_exposure_bindings, std::size(k_exposure_bindings), k_execution_width, k_max_threads_per_group,
    run_exposure};

// Uses the same bindings as film_develop below, so a change to k_develop_bindings affects both
// kernels.
const KernelDescription k_film_inhibition = {
    "film_inhibition",  FunctionType::kernel,          nullptr,           0,
    k_develop_bindings, std::size(k_develop_bindings), k_execution_width, k_max_threads_per_group,
    run_inhibition};

const KernelDescription k_film_develop = {
    "film_develop",     FunctionType::kernel,          nullptr,           0,
    k_develop_bindings, std::size(k_develop_bindings), k_execution_width, k_max_threads_per_group,
    run_develop_plain};

const KernelDescription k_film_develop_diffused = {"film_develop_diffused",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_diffused_bindings,
                                                   std::size(k_diffused_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_develop_diffused};

// The sum kernels pair k_sum2_bindings with run_sum<2>, and likewise for 3 and 4; a mismatch would
// make the pass take an input for the output or the reverse.
const KernelDescription k_film_sum2 = {
    "film_sum2",     FunctionType::kernel,       nullptr,           0,
    k_sum2_bindings, std::size(k_sum2_bindings), k_execution_width, k_max_threads_per_group,
    run_sum<2>};

const KernelDescription k_film_sum3 = {
    "film_sum3",     FunctionType::kernel,       nullptr,           0,
    k_sum3_bindings, std::size(k_sum3_bindings), k_execution_width, k_max_threads_per_group,
    run_sum<3>};

const KernelDescription k_film_sum4 = {
    "film_sum4",     FunctionType::kernel,       nullptr,           0,
    k_sum4_bindings, std::size(k_sum4_bindings), k_execution_width, k_max_threads_per_group,
    run_sum<4>};

// Two inputs and two constants; the tables at constant 1 are prepared afresh in each call of
// run_print.
const KernelDescription k_film_print = {
    "film_print",     FunctionType::kernel,        nullptr,           0,
    k_print_bindings, std::size(k_print_bindings), k_execution_width, k_max_threads_per_group,
    run_print};

}  // namespace palomir::kernels
