#pragma once

// The cache of compute pipelines through which every node, the executor and the
// frame analyser obtain their kernels. Compiling a pipeline is slow, so each
// combination of kernel and function constants is compiled once per cache and
// then found by one lookup on a short key text.
//
// Ownership: the cache owns the kernel library and every pipeline it compiled;
// pipelines are never removed, so a returned pointer stays valid for the cache's
// lifetime. The cache refers to the device it was made with, which must outlive
// it. The engine creates one cache at start-up.
// Threads: pipeline() may be called from any thread. One mutex guards the cache
// and is held while a missing pipeline compiles, so concurrent first uses wait
// for each other and no pipeline is compiled twice. Returned pipelines are
// immutable and may be used from any thread without the lock.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/kernel_library.hpp"
#include "palomir/gpu/objects.hpp"

namespace palomir::pipeline {

// The key of a pipeline: the kernel name, then "|<index>=<value>" for every
// function constant in the descriptor's order, the value written "b1"/"b0",
// "i<decimal>", "u<decimal>" or "f<8 hex digits of the IEEE-754 bits>" (so -0.0
// and 0.0 differ). For example "k|0=b1|1=f40000000". The same constants in
// another order make another key.
std::string pipeline_key(const gpu::ComputePipelineDescriptor& descriptor);

class KernelCache {
  public:
    // Takes the library over.
    KernelCache(gpu::Device& device, gpu::KernelLibrary library);
    KernelCache(const KernelCache&) = delete;
    KernelCache& operator=(const KernelCache&) = delete;
    ~KernelCache();

    // The pipeline of a kernel and its function constants, compiled on first
    // use. A failed compilation returns the device's error and stores nothing,
    // so the next request tries again.
    Result<const gpu::ComputePipeline*> pipeline(const gpu::ComputePipelineDescriptor& descriptor);

  private:
    gpu::Device& device_;
    gpu::KernelLibrary library_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<gpu::ComputePipeline>, std::less<>> pipelines_;
};

}  // namespace palomir::pipeline
