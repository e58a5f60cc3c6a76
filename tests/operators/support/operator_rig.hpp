#pragma once

// What tests and benchmarks of operator nodes need to run them: a device with
// the operator kernels, a source node that feeds any given image to a graph,
// rendering through the executor, and the reference path (the nodes' CPU
// twins one after another).
//
// One thread at a time uses a rig (it owns a device and a kernel cache);
// source nodes are immutable.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::testing {

// Deterministic values in [-0.25, 1.25) for every sample of an image of
// `descriptor` (width x height x channels floats, row-major); a different seed
// gives different values.
std::vector<float> pattern_values(const pipeline::ImageDescriptor& descriptor, std::uint32_t seed);

// "test.values": a source whose image is the given values (row-major, the
// layout's channels per pixel). The values sit in a device buffer of the
// node's own, read by the kernel "test_values_source".
class ValuesSource final : public pipeline::Node {
  public:
    ValuesSource(gpu::Device& device, pipeline::ImageDescriptor descriptor,
                 std::vector<float> values, pipeline::CachePolicy policy);

    std::string_view name() const override { return "test.values"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 0; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor>) const override;
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion&,
                                       std::span<const pipeline::ImageDescriptor>) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    pipeline::ImageDescriptor descriptor_;
    std::vector<float> values_;
    pipeline::CachePolicy policy_;
    std::shared_ptr<gpu::Buffer> buffer_;
    Hash128 content_;
};

// "test.color_matrix": a per-pixel node over the real "color_matrix" kernel
// (encode_color_matrix and its twin), for tests and benchmarks of the
// machinery.
class MatrixNode final : public pipeline::Node {
  public:
    explicit MatrixNode(color::Matrix3 matrix,
                        pipeline::CachePolicy policy = pipeline::CachePolicy::none)
        : matrix_(matrix), policy_(policy) {}

    std::string_view name() const override { return "test.color_matrix"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override;
    bool reads_own_pixel(std::size_t index) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    color::Matrix3 matrix_;
    pipeline::CachePolicy policy_;
};

// Executor budgets large enough that nothing is halved or evicted.
pipeline::GpuExecutorOptions roomy_budgets();

// Options of a device that runs its loops on `threads` threads, the rest of
// the machine as the system has it.
gpu::DeviceOptions threaded_device(unsigned threads);

// A device (ending the process when none can be made), the operator test
// kernels and a kernel cache.
class OperatorRig {
  public:
    explicit OperatorRig(const gpu::DeviceOptions& options = {});
    OperatorRig(const OperatorRig&) = delete;
    OperatorRig& operator=(const OperatorRig&) = delete;

    gpu::Device& device() { return *device_; }
    pipeline::KernelCache& kernels() { return *kernels_; }

    // Adds a ValuesSource of pattern_values(descriptor, seed).
    pipeline::NodeId add_source(pipeline::Graph& graph, const pipeline::ImageDescriptor& descriptor,
                                std::uint32_t seed = 1,
                                pipeline::CachePolicy policy = pipeline::CachePolicy::none);
    // Adds a ValuesSource of the given values.
    pipeline::NodeId add_values(pipeline::Graph& graph, const pipeline::ImageDescriptor& descriptor,
                                std::vector<float> values,
                                pipeline::CachePolicy policy = pipeline::CachePolicy::none);

    // `region` of `node` rendered by a new executor with square tiles of
    // `tile_size` pixels, read back. When the graph holds chains of
    // per-pixel nodes it is rendered both in passes and node by node, and
    // bits that differ are an INTERNAL error.
    Result<pipeline::CpuImage> render(
        const pipeline::Graph& graph, pipeline::NodeId node, const pipeline::PixelRegion& region,
        std::uint32_t tile_size, const pipeline::GpuExecutorOptions& options = roomy_budgets());

  private:
    Result<pipeline::CpuImage> render_once(const pipeline::Graph& graph, pipeline::NodeId node,
                                           const pipeline::PixelRegion& region,
                                           std::uint32_t tile_size,
                                           const pipeline::GpuExecutorOptions& options);

    std::optional<gpu::Device> device_;
    std::optional<pipeline::KernelCache> kernels_;
};

// `region` of `node` computed by the CPU twins of the nodes it depends on,
// each over the region its readers ask of it.
pipeline::CpuImage reference_render(const pipeline::Graph& graph, pipeline::NodeId node,
                                    const pipeline::PixelRegion& region);

// A descriptor of a width x height image with the given layout and encoding.
pipeline::ImageDescriptor image_descriptor(
    std::uint32_t width, std::uint32_t height,
    pipeline::PixelLayout layout = pipeline::PixelLayout::four_channel,
    pipeline::PixelEncoding encoding = pipeline::PixelEncoding::scene_linear);

}  // namespace palomir::testing
