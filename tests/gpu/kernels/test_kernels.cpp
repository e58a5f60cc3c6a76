// A kernel library for tests: a per-pixel kernel with a reference, kernels that
// show how dispatches run, and declarations no real kernel has, to reach the
// refusals of pipeline creation.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/kernel_table.hpp"
#include "palomir/kernels/scratch_pool.hpp"
#include "scale_offset.hpp"

namespace palomir::kernels {
namespace {

// The defaults describe a single 2D float texture, which the layer can bind, so a declaration
// meant to be refused changes only the trait it is about. The data size is 0 because only buffers
// have one.
constexpr BindingDeclaration texture(std::uint32_t index, BindingAccess access, bool used,
                                     const char* name, TextureType type = TextureType::texture_2d,
                                     std::uint32_t array_length = 1,
                                     DataType texel = DataType::float32) {
    return {BindingType::texture, index, access, used, 0, type, array_length, texel, name};
}

// The texture fields are filled with `none` and 0, as they have no meaning for a buffer.
constexpr BindingDeclaration buffer(std::uint32_t index, BindingAccess access, bool used,
                                    std::uint64_t data_size, const char* name) {
    return {BindingType::buffer, index, access,         used, data_size,
            TextureType::none,   0,     DataType::none, name};
}

// Declares the kinds that are neither texture nor buffer, here samplers and threadgroup memory.
// What matters to the tests is the kind and whether it is used.
constexpr BindingDeclaration other(BindingType type, std::uint32_t index, bool used,
                                   const char* name) {
    return {type,           index, BindingAccess::read_only, used, 0, TextureType::none, 0,
            DataType::none, name};
}

// The entry point of kernels that matter only for their declarations. It does no work and returns
// 0, the status for success.
int nothing(const DispatchRecord&, std::uint64_t, std::uint64_t) { return 0; }

// ---- test_scale_offset: texture 0 in, texture 1 out, constants at buffer 0.
constexpr BindingDeclaration k_scale_offset_bindings[] = {
    texture(0, BindingAccess::read_only, true, "source"),
    texture(1, BindingAccess::write_only, true, "target"),
    buffer(0, BindingAccess::read_only, true, sizeof(palomir::testing::ScaleOffset), "parameters"),
};

// Runs the groups from `first` up to `last`, row span by row span. A nonzero status reports
// failure: 2 means that the parameters could not be read from buffer 0.
int scale_offset(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    palomir::testing::ScaleOffset parameters;
    if (!read_argument(dispatch, 0, parameters)) return 2;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            // Rows are found in bytes, because bytes_per_row may be larger than the pixels need,
            // and pixels in floats, four to each. With 256 bytes per row, y = 2 and x0 = 8, the
            // span starts at byte 2 * 256 + 8 * 16 = 640.
            palomir::testing::scale_offset_row(
                reinterpret_cast<const float*>(in.base + y * in.bytes_per_row) + 4 * x0,
                reinterpret_cast<float*>(out.base + y * out.bytes_per_row) + 4 * x0, x1 - x0,
                parameters);
        });
    return 0;
}

// ---- test_count_threads: adds 1 to the u32 of every thread of the grid in
// buffer 0 (x fastest), so a thread run twice or outside the grid shows.
constexpr BindingDeclaration k_count_bindings[] = {
    buffer(0, BindingAccess::read_write, true, 4, "counts"),
};

// One call covers only part of the grid, so a test has to look at the buffer after the whole
// dispatch to see a count of 1 for each thread.
int count_threads(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    const BufferArgument& counts = dispatch.buffers[0];
    auto* words = reinterpret_cast<std::uint32_t*>(counts.address);
    // Rounds down, so a last word that is only partly inside the buffer is never written.
    const std::uint64_t words_available = counts.size / 4;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t z) {
                          // The index of the row's first thread in the flattened grid. In a grid 4
                          // wide and 3 high, y = 2 and z = 1 give (1 * 3 + 2) * 4 = 20.
                          const std::uint64_t row =
                              (z * dispatch.grid.height + y) * dispatch.grid.width;
                          // The end of the span is checked before anything is written. The return
                          // leaves only this lambda, so later spans still run, and the call
                          // reports status 3 at the end.
                          if (row + x1 > words_available) {
                              status = 3;
                              return;
                          }
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              // Calls may run on several CPU threads at once. If two of them ran
                              // the same grid thread, a plain increment could lose one count and
                              // hide the very error this kernel is there to show.
                              std::atomic_ref(words[row + x]).fetch_add(1);
                          }
                      });
    return status;
}

// ---- test_fail: fails on the group that holds thread (0, 0, 0).
int fail(const DispatchRecord&, std::uint64_t first, std::uint64_t) { return first == 0 ? 7 : 0; }

// ---- test_constants: writes the values of its constants to buffer 0.
constexpr ConstantDeclaration k_constants[] = {
    {0, DataType::float32, true, "gain"},      {1, DataType::boolean, false, "invert"},
    {3, DataType::int32, false, "offset"},     {5, DataType::uint32, false, "mask"},
    {7, DataType::float16, false, "softness"},
};
// 16 bytes hold the four 32-bit values written below: gain, invert, offset and mask.
constexpr BindingDeclaration k_constants_bindings[] = {
    buffer(0, BindingAccess::write_only, true, 16, "values"),
};

// Only the call that starts at group 0 writes, so the values are written once, however the
// dispatch is split into calls.
int constants(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t) {
    if (first != 0) return 0;
    auto* out = reinterpret_cast<std::uint32_t*>(dispatch.buffers[0].address);
    // The last argument is the fallback for a constant that was given no value. The fallbacks -1
    // and 99 stand out in the output, so a test can tell an omitted constant from one set to 0.
    const float gain = constant_value(dispatch, 0, -1.0f);
    // Copies the bits of the float into the u32, so a gain of 1.0 is stored as 0x3f800000 and not
    // as the integer 1.
    std::memcpy(&out[0], &gain, 4);
    out[1] = constant_value(dispatch, 1, false) ? 1 : 0;
    out[2] = static_cast<std::uint32_t>(constant_value<std::int32_t>(dispatch, 3, -1));
    out[3] = constant_value<std::uint32_t>(dispatch, 5, 99);
    return 0;
}

// ---- test_bindings: every kind of argument, for dispatch validation.
constexpr BindingDeclaration k_validation_bindings[] = {
    texture(0, BindingAccess::read_only, true, "source"),
    texture(1, BindingAccess::write_only, true, "target"),
    texture(2, BindingAccess::read_only, false, "spare"),
    buffer(0, BindingAccess::read_only, false, 16, "parameters"),
    buffer(1, BindingAccess::read_write, false, 4, "output"),
    buffer(2, BindingAccess::read_only, false, 0, "any"),
};

// ---- test_bindings_used_buffer: one used buffer of 8-byte elements.
constexpr BindingDeclaration k_used_buffer_bindings[] = {
    buffer(0, BindingAccess::read_only, true, 8, "samples"),
};

// ---- declarations the layer refuses or skips.
constexpr BindingDeclaration k_array_used[] = {
    texture(0, BindingAccess::read_only, true, "layers", TextureType::texture_2d_array)};
// Differs from k_array_used only in the `used` flag, which decides between a refusal and a
// recorded binding. The two integer textures below form the same kind of pair.
constexpr BindingDeclaration k_array_unused[] = {
    texture(0, BindingAccess::read_only, false, "layers", TextureType::texture_2d_array)};
constexpr BindingDeclaration k_integer_texture[] = {texture(
    0, BindingAccess::read_only, true, "labels", TextureType::texture_2d, 1, DataType::int32)};
constexpr BindingDeclaration k_integer_texture_unused[] = {texture(
    0, BindingAccess::read_only, false, "labels", TextureType::texture_2d, 1, DataType::int32)};
// The last texture index the layer accepts; the next declaration is one past it.
constexpr BindingDeclaration k_texture_127[] = {
    texture(127, BindingAccess::read_only, true, "far")};
constexpr BindingDeclaration k_texture_128[] = {
    texture(128, BindingAccess::read_only, true, "far")};
constexpr BindingDeclaration k_buffer_31[] = {buffer(31, BindingAccess::read_only, true, 4, "far")};
// The sampler comes first, so a test can see that skipping it does not lose the argument that
// follows.
constexpr BindingDeclaration k_sampler_unused[] = {
    other(BindingType::sampler, 0, false, "filter"),
    texture(0, BindingAccess::read_only, true, "source")};
constexpr BindingDeclaration k_sampler_used[] = {other(BindingType::sampler, 0, true, "filter")};
constexpr BindingDeclaration k_threadgroup_used[] = {
    other(BindingType::threadgroup_memory, 0, true, "shared_sums")};
// The cast makes an access value the layer does not know. It treats this as a broken contract and
// asserts, unlike the declarations above, which it answers with an error or accepts.
constexpr BindingDeclaration k_unknown_access[] = {{BindingType::buffer, 0,
                                                    static_cast<BindingAccess>(9), true, 4,
                                                    TextureType::none, 0, DataType::none, "odd"}};

// Fills in what most entries of the table share: a kernel function without constants, an execution
// width of 64 and at most 1024 threads in a group. Entries with constants or another function type
// are written out in full below.
constexpr KernelDescription kernel(const char* name, const BindingDeclaration* bindings,
                                   std::uint32_t count, KernelEntry run = nothing,
                                   std::uint32_t width = 64, std::uint32_t max_threads = 1024) {
    return {name, FunctionType::kernel, nullptr, 0, bindings, count, width, max_threads, run};
}

// ---- test_borrow_scratch: every call borrows a set of the scratch pool and
// writes its page; test_held_scratch writes the sets the pool holds to the
// u32 of buffer 0.
ScratchPool<ScratchVector<float>>& scratch() {
    // Created on the first call and never destroyed, so no destructor runs at exit while a lease
    // might still be out. Both scratch kernels go through this function, so the one reads the
    // count of the pool the other fills.
    static auto* const pool = new ScratchPool<ScratchVector<float>>();
    return *pool;
}

// The lease lasts until the call returns, so calls that overlap in time hold different sets, while
// calls that follow one another can reuse one. That is why the number of sets follows the number
// of threads and not the number of calls.
int borrow_scratch(const DispatchRecord&, std::uint64_t, std::uint64_t) {
    const ScratchPool<ScratchVector<float>>::Lease set = scratch().borrow();
    set->resize(1024, 1.0f);
    return 0;
}

int held_scratch(const DispatchRecord& dispatch, std::uint64_t, std::uint64_t) {
    // Checked before the copy, so a buffer with no room for the u32 gives status 3 and is not
    // written to.
    if (dispatch.buffers[0].size < 4) return 3;
    // This kernel borrows nothing itself, so reading the count does not change it or keep the sets
    // in use.
    const auto held = static_cast<std::uint32_t>(scratch().held());
    std::memcpy(dispatch.buffers[0].address, &held, sizeof held);
    return 0;
}

// Listed out of order on purpose: function names come back sorted.
constexpr KernelDescription k_kernels[] = {
    kernel("test_scale_offset", k_scale_offset_bindings, std::size(k_scale_offset_bindings),
           scale_offset),
    kernel("test_count_threads", k_count_bindings, std::size(k_count_bindings), count_threads),
    kernel("test_borrow_scratch", nullptr, 0, borrow_scratch),
    kernel("test_held_scratch", k_count_bindings, std::size(k_count_bindings), held_scratch),
    kernel("test_fail", nullptr, 0, fail),
    {"test_constants", FunctionType::kernel, k_constants, std::size(k_constants),
     k_constants_bindings, std::size(k_constants_bindings), 64, 1024, constants},
    kernel("test_bindings", k_validation_bindings, std::size(k_validation_bindings)),
    kernel("test_bindings_used_buffer", k_used_buffer_bindings, std::size(k_used_buffer_bindings)),
    {"test_vertex", FunctionType::vertex, nullptr, 0, nullptr, 0, 64, 1024, nothing},
    kernel("test_array_used", k_array_used, 1),
    kernel("test_array_unused", k_array_unused, 1),
    kernel("test_integer_texture", k_integer_texture, 1),
    kernel("test_integer_texture_unused", k_integer_texture_unused, 1),
    kernel("test_texture_127", k_texture_127, 1),
    kernel("test_texture_128", k_texture_128, 1),
    kernel("test_buffer_31", k_buffer_31, 1),
    kernel("test_sampler_unused", k_sampler_unused, 2),
    kernel("test_sampler_used", k_sampler_used, 1),
    kernel("test_threadgroup_used", k_threadgroup_used, 1),
    kernel("test_unknown_access", k_unknown_access, 1),
    kernel("test_no_reflection", nullptr, 1),
    kernel("test_no_entry", nullptr, 0, nullptr),
    kernel("test_width_32_max_1024", nullptr, 0, nothing, 32, 1024),
    kernel("test_width_32_max_1000", nullptr, 0, nothing, 32, 1000),
    kernel("test_width_32_max_16", nullptr, 0, nothing, 32, 16),
    kernel("test", nullptr, 0),
};

// settle_scratch is the hook by which unused sets leave the pool: the tests expect held_scratch to
// report 0 after k_idle_settles command buffers without a borrow. The count comes from the array,
// so a new kernel only needs an entry there.
constexpr KernelTable k_table = {k_table_version, std::size(k_kernels), k_kernels, settle_scratch};

}  // namespace
}  // namespace palomir::kernels

// Defined outside the namespaces, under the same name as in the stale library, since the loader
// looks for one fixed entry point. The table is static data of the library, so the pointer is
// valid only while the library stays loaded.
PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    return &palomir::kernels::k_table;
}
