#pragma once

// The kernel library and compute pipelines. A KernelLibrary is the loaded
// kernel shared object; a ComputePipeline is one kernel of it with its function
// constants validated and fixed, and with the kernel's bindings, which command
// lists check every dispatch against.
//
// Ownership: a pipeline keeps the library's code loaded for its own lifetime
// and does not refer to the KernelLibrary handle. Threads: neither class takes
// a lock; a finished pipeline is immutable and may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "palomir/gpu/objects.hpp"

namespace palomir::gpu {

// bool, int, uint, float, in this order.
using ConstantValue = std::variant<bool, std::int32_t, std::uint32_t, float>;

struct FunctionConstant {
    std::uint32_t index = 0;
    ConstantValue value;
};

struct ComputePipelineDescriptor {
    std::string kernel;  // the kernel's name; also the pipeline's name
    std::vector<FunctionConstant> constants;
};

enum class BindingKind : std::uint8_t {
    texture = 0,
    buffer = 1,
};

enum class BindingAccess : std::uint8_t {
    read = 0,
    write = 1,
    read_write = 2,
};

// One argument of a kernel.
struct KernelBinding {
    BindingKind kind = BindingKind::texture;
    std::uint32_t index = 0;  // textures below 128, buffers below 31
    BindingAccess access = BindingAccess::read;
    bool used = false;          // whether the kernel touches it
    std::size_t data_size = 0;  // buffers: bytes of one element; textures: 0
    std::string name;

    friend bool operator==(const KernelBinding&, const KernelBinding&) = default;
};

class KernelLibrary {
  public:
    struct Impl;
    explicit KernelLibrary(std::unique_ptr<Impl> impl);
    KernelLibrary(KernelLibrary&& other) noexcept;
    KernelLibrary& operator=(KernelLibrary&& other) noexcept;
    ~KernelLibrary();

    const std::filesystem::path& path() const;
    // Every function of the library, sorted in byte order.
    std::vector<std::string> function_names() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

class ComputePipeline {
  public:
    struct Impl;
    explicit ComputePipeline(std::unique_ptr<Impl> impl);
    ComputePipeline(ComputePipeline&& other) noexcept;
    ComputePipeline& operator=(ComputePipeline&& other) noexcept;
    ~ComputePipeline();

    const std::string& name() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::gpu
