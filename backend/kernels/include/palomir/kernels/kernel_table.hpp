#pragma once

// The table through which the compute layer (palomir::gpu) finds the kernels of a
// kernel library: a shared object that exports one C function,
// palomir_kernel_table(), returning a versioned table of kernel descriptions.
// Both sides include this header; the layout below is the whole interface
// between them, so it holds only plain data and function pointers.
//
// Ownership: the table and everything it points to are constant data of the
// library, valid while the library stays loaded. Threads: the table is never
// written; an entry point runs on any worker thread, many at once for one
// dispatch (each call on its own range of threadgroups).

#include <cstddef>
#include <cstdint>

namespace palomir::kernels {

// Raised whenever the layout below changes, and whenever a kernel's name,
// bindings or parameter block changes: the host refuses a library of another
// version when it loads it, so a stale library fails with an error there
// instead of in the middle of a render.
inline constexpr std::uint32_t k_table_version = 4;

// The name of the exported function, as dlsym looks it up.
inline constexpr const char* k_table_symbol = "palomir_kernel_table";

inline constexpr std::uint32_t k_max_texture_bindings = 128;
inline constexpr std::uint32_t k_max_buffer_bindings = 31;

// Value types of function constants and of texture texels. Values outside the
// four constant types (half, int2) exist so a library can declare what the
// host does not support.
enum class DataType : std::uint32_t {
    none = 0,
    boolean = 1,
    int32 = 2,
    uint32 = 3,
    float32 = 4,
    float16 = 5,
    int32x2 = 6,
};

enum class FunctionType : std::uint32_t {
    kernel = 0,
    vertex = 1,
    fragment = 2,
};

enum class BindingType : std::uint32_t {
    buffer = 0,
    threadgroup_memory = 1,
    texture = 2,
    sampler = 3,
};

enum class BindingAccess : std::uint32_t {
    read_only = 0,
    read_write = 1,
    write_only = 2,
};

enum class TextureType : std::uint32_t {
    none = 0,
    texture_1d = 1,
    texture_2d = 2,
    texture_2d_array = 3,
    texture_3d = 4,
};

// Same numbering as palomir::gpu::PixelFormat.
enum class PixelFormat : std::uint32_t {
    rgba32_float = 0,
    rgba16_float = 1,
    r32_float = 2,
};

struct ConstantDeclaration {
    std::uint32_t index;
    DataType type;
    bool required;
    const char* name;
};

struct BindingDeclaration {
    BindingType type;
    std::uint32_t index;
    BindingAccess access;
    bool used;
    // Buffers: bytes of one element of the argument's data type. Textures: 0.
    std::uint64_t data_size;
    // Textures only.
    TextureType texture_type;
    std::uint32_t array_length;
    DataType texel_type;
    const char* name;
};

struct Size3 {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
};

// A count of threads that may exceed 32 bits (threadgroups times threads).
struct Extent3 {
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t depth;
};

// A bound texture: pixel (x, y) starts at base + y * bytes_per_row + x * bytes
// per pixel. Unbound entries have a null base.
struct TextureArgument {
    std::byte* base;
    std::uint64_t bytes_per_row;
    std::uint32_t width;
    std::uint32_t height;
    PixelFormat format;
};

// A bound buffer or constant block: the bound address and the bytes from there
// to the end of the buffer (for constants, their own length).
struct BufferArgument {
    std::byte* address;
    std::uint64_t size;
};

// One specialisation value, stored as its 4 bytes.
struct ConstantArgument {
    std::uint32_t index;
    DataType type;
    std::uint32_t bits;
};

// Everything one dispatch hands to its kernel. `grid` is the extent of threads
// that exist: threads of the last threadgroups that fall outside it do not run.
struct DispatchRecord {
    Extent3 grid;
    Size3 groups;
    Size3 threads_per_group;
    const ConstantArgument* constants;
    std::uint32_t constant_count;
    TextureArgument textures[k_max_texture_bindings];
    BufferArgument buffers[k_max_buffer_bindings];
};

// Runs the threadgroups [first, last) of a dispatch, numbered row by row
// (x fastest, then y, then z). Returns 0, or a nonzero status that marks the
// submission failed. Must not throw.
using KernelEntry = int (*)(const DispatchRecord& dispatch, std::uint64_t first,
                            std::uint64_t last);

struct KernelDescription {
    const char* name;
    FunctionType type;
    const ConstantDeclaration* constants;
    std::uint32_t constant_count;
    const BindingDeclaration* bindings;
    std::uint32_t binding_count;
    std::uint32_t execution_width;
    std::uint32_t max_threads_per_group;
    KernelEntry run;
};

// Called by the host after each command buffer it ran with the library's
// kernels, on the thread that ran it, once every call of the buffer has
// returned (possibly while another queue's calls run): gives back to the
// system what the library's kernels keep between calls and no call used for
// a while. Null for a library that keeps nothing.
using SettleFunction = void (*)();

struct KernelTable {
    std::uint32_t version;
    std::uint32_t kernel_count;
    const KernelDescription* kernels;
    SettleFunction settle_scratch;
};

using TableFunction = const KernelTable* (*)();

}  // namespace palomir::kernels

// Marks the table function of a library as exported (libraries build with
// hidden visibility).
#define PALOMIR_KERNELS_EXPORT extern "C" __attribute__((visibility("default")))

namespace palomir::kernels {}  // namespace palomir::kernels
