#pragma once

// What the node benchmarks share: stopping loudly on an error, one executor
// rendering nodes of a graph whose sources stay in the node cache (so runs
// measure rendering, not first touches of fresh memory), a destination of
// the rendered node's size, and the rate counter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "operator_rig.hpp"

namespace palomir::operators::bench {

// A 17.9-megapixel frame, rendered in tiles of 1024.
inline constexpr pipeline::ImageSize k_frame{5184, 3456};
inline constexpr std::uint32_t k_tile = 1024;

[[noreturn]] inline void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(const char* what, Result<T> result) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

// A node as it is, but computed on every run: checkpoints' images would
// otherwise come back from the node cache on every run after the first.
class Uncached final : public pipeline::Node {
  public:
    explicit Uncached(std::shared_ptr<const pipeline::Node> node) : node_(std::move(node)) {}

    std::string_view name() const override { return node_->name(); }
    std::uint32_t version() const override { return node_->version(); }
    std::size_t input_count() const override { return node_->input_count(); }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        return node_->output_descriptor(inputs);
    }
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        return node_->input_region(index, output, inputs);
    }
    void hash(Hasher& hasher) const override { node_->hash(hasher); }
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        return node_->encode_gpu(context);
    }
    void run_cpu(pipeline::CpuNodeContext& context) const override { node_->run_cpu(context); }

  private:
    std::shared_ptr<const pipeline::Node> node_;
};

class NodeBench {
  public:
    // The node cache holds `cached_frames` RGBA32F frames of k_frame.
    explicit NodeBench(std::uint64_t cached_frames = 3) {
        pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
        options.cache_budget = cached_frames * k_frame.width * k_frame.height * 4 * sizeof(float);
        executor.emplace(
            must("executor", pipeline::GpuExecutor::create(rig.device(), rig.kernels(), options)));
    }

    pipeline::NodeId add(std::shared_ptr<const pipeline::Node> node, pipeline::NodeId input) {
        const pipeline::NodeId inputs[] = {input};
        return must("node", graph.add(std::move(node), inputs));
    }

    void render(pipeline::NodeId sink) {
        const pipeline::ImageSize size = graph.descriptor(sink).size;
        // Weights and other one-channel images render into one-channel textures.
        const gpu::PixelFormat format = pipeline::texture_format(graph.descriptor(sink).layout);
        if (!destination || destination->descriptor().width != size.width ||
            destination->descriptor().height != size.height ||
            destination->descriptor().format != format) {
            destination.emplace(
                must("destination", rig.device().create_texture(
                                        {size.width, size.height, format, gpu::StorageMode::shared,
                                         gpu::TextureUsage::shader_read_write, "bench output"})));
        }
        const CancellationToken token;
        if (Status status = executor->render_into(graph, sink, pipeline::bounds(size), *destination,
                                                  {k_tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    // Renders `node` once to fill the node cache with its sources, then once
    // per iteration; counts megapixels of the output per second and the
    // executor's device time.
    void run(benchmark::State& state, pipeline::NodeId node) {
        render(node);
        for (auto _ : state) render(node);
        const pipeline::ImageSize size = graph.descriptor(node).size;
        state.counters["megapixels_per_second"] =
            benchmark::Counter(static_cast<double>(size.width) * size.height / 1e6,
                               benchmark::Counter::kIsIterationInvariantRate);
        state.counters["device_ms"] = executor->statistics().gpu_seconds * 1e3;
    }

    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

}  // namespace palomir::operators::bench
