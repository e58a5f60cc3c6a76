/*
 * Creates each compute pipeline once and hands out the stored one on later requests. pipeline_key
 * turns the kernel name and its constants into a string, and KernelCache::pipeline looks that
 * string up under a mutex. The returned pointers refer to objects owned by the cache, so they must
 * not outlive it.
 */
#include "palomir/pipeline/kernel_cache.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>

#include "palomir/gpu/device.hpp"

namespace palomir::pipeline {
namespace {

// The leading letter keeps types apart: true, the signed 1 and the unsigned 1 become b1, i1 and
// u1. Another type in the variant stops compilation at the static_assert until it gets its own
// form.
void append_value(std::string& key, const gpu::ConstantValue& value) {
    std::visit(
        [&key](auto v) {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, bool>) {
                key += v ? "b1" : "b0";
            } else if constexpr (std::is_same_v<V, std::int32_t>) {
                fmt::format_to(std::back_inserter(key), "i{}", v);
            } else if constexpr (std::is_same_v<V, std::uint32_t>) {
                fmt::format_to(std::back_inserter(key), "u{}", v);
            } else {
                static_assert(std::is_same_v<V, float>);
                // The bits, not the number: -0.0 and 0.0 specialise differently.
                fmt::format_to(std::back_inserter(key), "f{:08x}", std::bit_cast<std::uint32_t>(v));
            }
        },
        value);
}

}  // namespace

// Kernel "blur" with constant 0 = true and constant 2 = 1.0f gives "blur|0=b1|2=f3f800000". The
// order of the constants is part of the key.
std::string pipeline_key(const gpu::ComputePipelineDescriptor& descriptor) {
    std::string key = descriptor.kernel;
    for (const gpu::FunctionConstant& constant : descriptor.constants) {
        fmt::format_to(std::back_inserter(key), "|{}=", constant.index);
        append_value(key, constant.value);
    }
    return key;
}

KernelCache::KernelCache(gpu::Device& device, gpu::KernelLibrary library)
    : device_(device), library_(std::move(library)) {}

KernelCache::~KernelCache() = default;

Result<const gpu::ComputePipeline*> KernelCache::pipeline(
    const gpu::ComputePipelineDescriptor& descriptor) {
    std::string key = pipeline_key(descriptor);
    // Held during creation too, so two threads asking for the same new key cannot both build it.
    const std::lock_guard lock(mutex_);
    if (const auto found = pipelines_.find(key); found != pipelines_.end()) {
        return found->second.get();
    }
    Result<gpu::ComputePipeline> created = device_.create_compute_pipeline(library_, descriptor);
    // A failure is not stored, so the next request for this key tries again.
    if (!created.ok()) {
        return std::move(created).error();
    }
    auto stored = std::make_unique<gpu::ComputePipeline>(std::move(created).value());
    const gpu::ComputePipeline* pointer = stored.get();
    pipelines_.emplace(std::move(key), std::move(stored));
    return pointer;
}

}  // namespace palomir::pipeline
