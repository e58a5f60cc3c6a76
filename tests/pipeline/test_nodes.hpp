#pragma once

// Nodes for exercising the pipeline machinery before the real operators exist:
// a pattern source, a point operation, the sum of two images and a box blur
// with a halo. Their kernels live in the test kernel library
// (kernels/pipeline_test_kernels.cpp) and share their arithmetic with run_cpu
// (kernels/test_node_math.hpp). Also the processor reference: a node's region
// computed by the nodes' run_cpu alone.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernels/test_node_math.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/gpu/command_list.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/kernel_cache.hpp"
#include "palomir/pipeline/segment_plan.hpp"

namespace palomir::testing {

using pipeline::CachePolicy;
using pipeline::CpuImage;
using pipeline::CpuNodeContext;
using pipeline::GpuNodeContext;
using pipeline::ImageDescriptor;
using pipeline::PixelRegion;

// What every test node shares: a name, a version and a cache policy given to
// the constructor, and a one-kernel encoding.
class TestNode : public pipeline::Node {
  public:
    TestNode(std::string name, CachePolicy policy) : name_(std::move(name)), policy_(policy) {}

    std::string_view name() const override { return name_; }
    std::uint32_t version() const override { return 1; }
    CachePolicy cache_policy() const override { return policy_; }

    bool alpha_is_one() const override { return alpha_one_; }
    bool copies_alpha() const override { return copies_alpha_; }

    // Makes encode_gpu fail, to test how the executor handles it.
    void fail_encoding() { fail_encoding_ = true; }
    // Declares every alpha of the node's image to be 1 (true of a point node
    // whose alpha scale is 0 and offset 1).
    void declare_alpha_one() { alpha_one_ = true; }
    // Declares that the node's alpha is its input's (true of a point node
    // whose alpha scale is 1 and offset 0, for any alpha but -0).
    void declare_copies_alpha() { copies_alpha_ = true; }

  protected:
    template <typename Parameters>
    Status dispatch(GpuNodeContext& context, const char* kernel,
                    std::span<const gpu::TextureBinding> textures,
                    const Parameters& parameters) const {
        if (fail_encoding_) {
            return Error(ErrorCode::internal, fmt::format("node '{}' refuses to encode", name_));
        }
        Result<const gpu::ComputePipeline*> pipeline = context.kernels.pipeline({kernel, {}});
        if (!pipeline) return std::move(pipeline).error();
        const std::array bytes{gpu::BytesBinding{0, std::as_bytes(std::span(&parameters, 1))}};
        return context.commands.dispatch(
            **pipeline, {textures, {}, bytes},
            {context.output_region.width, context.output_region.height, 1});
    }

    static const float* pixel(const CpuImage& image, std::uint32_t x, std::uint32_t y) {
        return image.values.data() +
               4 * (std::size_t{y - image.region.y} * image.region.width + (x - image.region.x));
    }
    static float* pixel(CpuImage& image, std::uint32_t x, std::uint32_t y) {
        return image.values.data() +
               4 * (std::size_t{y - image.region.y} * image.region.width + (x - image.region.x));
    }

  private:
    std::string name_;
    CachePolicy policy_;
    bool fail_encoding_ = false;
    bool alpha_one_ = false;
    bool copies_alpha_ = false;
};

class PatternSource final : public TestNode {
  public:
    PatternSource(pipeline::ImageSize size, std::uint32_t seed,
                  CachePolicy policy = CachePolicy::none)
        : TestNode("test.pattern", policy), size_(size), seed_(seed) {}

    // Its kernel computes every pixel alone; it says so only when asked to.
    void declare_pixel_source() { pixel_source_ = true; }
    bool is_pixel_source() const override { return pixel_source_; }
    std::size_t input_count() const override { return 0; }
    Result<ImageDescriptor> output_descriptor(std::span<const ImageDescriptor>) const override {
        ImageDescriptor descriptor;
        descriptor.size = size_;
        return descriptor;
    }
    PixelRegion input_region(std::size_t, const PixelRegion&,
                             std::span<const ImageDescriptor>) const override {
        PALOMIR_CHECK(false, "a source node has no inputs");
        return {};
    }
    void hash(Hasher& hasher) const override {
        hasher.add_uint32(size_.width).add_uint32(size_.height).add_uint32(seed_);
    }
    Status encode_gpu(GpuNodeContext& context) const override {
        const PatternParameters parameters{context.output_region.x, context.output_region.y, seed_,
                                           0};
        const gpu::TextureBinding textures[] = {{0, &context.output}};
        return dispatch(context, "test_pattern", textures, parameters);
    }
    void run_cpu(CpuNodeContext& context) const override {
        CpuImage& out = *context.output;
        for (std::uint32_t y = out.region.y; y < out.region.y + out.region.height; ++y) {
            pattern_row(out.region.x, y, out.region.width, seed_, pixel(out, out.region.x, y));
        }
    }

  private:
    pipeline::ImageSize size_;
    std::uint32_t seed_;
    bool pixel_source_ = false;
};

class PointNode final : public TestNode {
  public:
    PointNode(std::array<float, 4> scale, std::array<float, 4> offset,
              CachePolicy policy = CachePolicy::none)
        : TestNode("test.point", policy), scale_(scale), offset_(offset) {}

    // Asks for its whole input whatever the output region, as a node that
    // gathers statistics of the whole image would.
    void read_whole_input() { whole_input_ = true; }
    // Says it reads its input along its own row rather than at its own
    // pixel (true of its one pixel as well), as a resampling along rows does.
    void declare_row_reader() { row_reader_ = true; }

    std::size_t input_count() const override { return 1; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        return inputs[0];
    }
    PixelRegion input_region(std::size_t, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        return whole_input_ ? pipeline::bounds(inputs[0].size) : output;
    }
    bool reads_own_pixel(std::size_t) const override { return !whole_input_ && !row_reader_; }
    bool reads_own_row(std::size_t) const override { return !whole_input_ && row_reader_; }
    void hash(Hasher& hasher) const override {
        for (const float value : scale_) hasher.add_float(value);
        for (const float value : offset_) hasher.add_float(value);
        hasher.add_bool(whole_input_);
    }
    Status encode_gpu(GpuNodeContext& context) const override {
        const pipeline::GpuImage& in = context.inputs[0];
        PointParameters parameters{context.output_region.x - in.region.x,
                                   context.output_region.y - in.region.y,
                                   {0, 0},
                                   {},
                                   {}};
        std::copy(scale_.begin(), scale_.end(), parameters.scale);
        std::copy(offset_.begin(), offset_.end(), parameters.offset);
        const gpu::TextureBinding textures[] = {{0, in.texture}, {1, &context.output}};
        return dispatch(context, "test_point", textures, parameters);
    }
    void run_cpu(CpuNodeContext& context) const override {
        const CpuImage& in = *context.inputs[0];
        CpuImage& out = *context.output;
        for (std::uint32_t y = out.region.y; y < out.region.y + out.region.height; ++y) {
            point_row(pixel(in, out.region.x, y), pixel(out, out.region.x, y), out.region.width,
                      scale_.data(), offset_.data());
        }
    }

  private:
    std::array<float, 4> scale_;
    std::array<float, 4> offset_;
    bool whole_input_ = false;
    bool row_reader_ = false;
};

// A point node whose coefficients live in a GPU buffer of its own, which it
// makes resident through the context before binding it.
class BufferPointNode final : public TestNode {
  public:
    BufferPointNode(std::shared_ptr<const gpu::Buffer> coefficients, PointCoefficients values)
        : TestNode("test.point_buffer", CachePolicy::none),
          buffer_(std::move(coefficients)),
          values_(values) {}

    std::size_t input_count() const override { return 1; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        return inputs[0];
    }
    PixelRegion input_region(std::size_t, const PixelRegion& output,
                             std::span<const ImageDescriptor>) const override {
        return output;
    }
    bool reads_own_pixel(std::size_t) const override { return true; }
    void hash(Hasher& hasher) const override {
        for (const float value : values_.scale) hasher.add_float(value);
        for (const float value : values_.offset) hasher.add_float(value);
    }
    Status encode_gpu(GpuNodeContext& context) const override {
        Result<const gpu::ComputePipeline*> pipeline =
            context.kernels.pipeline({"test_point_buffer", {}});
        if (!pipeline) return std::move(pipeline).error();
        // Twice, as a node used at two places of a graph would.
        context.residency.add(*buffer_);
        context.residency.add(*buffer_);
        const pipeline::GpuImage& in = context.inputs[0];
        const PointParameters parameters{context.output_region.x - in.region.x,
                                         context.output_region.y - in.region.y,
                                         {0, 0},
                                         {},
                                         {}};
        const gpu::TextureBinding textures[] = {{0, in.texture}, {1, &context.output}};
        const gpu::BufferBinding buffers[] = {{1, buffer_.get(), 0}};
        const std::array bytes{gpu::BytesBinding{0, std::as_bytes(std::span(&parameters, 1))}};
        return context.commands.dispatch(
            **pipeline, {textures, buffers, bytes},
            {context.output_region.width, context.output_region.height, 1});
    }
    void run_cpu(CpuNodeContext& context) const override {
        const CpuImage& in = *context.inputs[0];
        CpuImage& out = *context.output;
        for (std::uint32_t y = out.region.y; y < out.region.y + out.region.height; ++y) {
            point_row(pixel(in, out.region.x, y), pixel(out, out.region.x, y), out.region.width,
                      values_.scale, values_.offset);
        }
    }

  private:
    std::shared_ptr<const gpu::Buffer> buffer_;
    PointCoefficients values_;
};

class AddNode final : public TestNode {
  public:
    explicit AddNode(CachePolicy policy = CachePolicy::none) : TestNode("test.add", policy) {}

    std::size_t input_count() const override { return 2; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        if (inputs[0].size != inputs[1].size) {
            return Error(ErrorCode::invalid_argument,
                         "node 'test.add' cannot process its input: expected two images of "
                         "one size");
        }
        return inputs[0];
    }
    PixelRegion input_region(std::size_t, const PixelRegion& output,
                             std::span<const ImageDescriptor>) const override {
        return output;
    }
    bool reads_own_pixel(std::size_t) const override { return true; }
    void hash(Hasher&) const override {}
    Status encode_gpu(GpuNodeContext& context) const override {
        const pipeline::GpuImage& a = context.inputs[0];
        const pipeline::GpuImage& b = context.inputs[1];
        const AddParameters parameters{
            context.output_region.x - a.region.x, context.output_region.y - a.region.y,
            context.output_region.x - b.region.x, context.output_region.y - b.region.y};
        const gpu::TextureBinding textures[] = {
            {0, a.texture}, {1, b.texture}, {2, &context.output}};
        return dispatch(context, "test_add", textures, parameters);
    }
    void run_cpu(CpuNodeContext& context) const override {
        const CpuImage& a = *context.inputs[0];
        const CpuImage& b = *context.inputs[1];
        CpuImage& out = *context.output;
        for (std::uint32_t y = out.region.y; y < out.region.y + out.region.height; ++y) {
            add_row(pixel(a, out.region.x, y), pixel(b, out.region.x, y),
                    pixel(out, out.region.x, y), out.region.width);
        }
    }
};

class BlurNode final : public TestNode {
  public:
    explicit BlurNode(std::uint32_t radius, CachePolicy policy = CachePolicy::none)
        : TestNode("test.blur", policy), radius_(radius) {}

    // Its kernel computes every pixel alone from the pixels around it; it
    // says so only when asked to.
    void declare_each_pixel_alone() { each_pixel_alone_ = true; }
    bool computes_each_pixel_alone() const override { return each_pixel_alone_; }
    std::size_t input_count() const override { return 1; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        return inputs[0];
    }
    PixelRegion input_region(std::size_t, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        return pipeline::grow_within(output, radius_, pipeline::bounds(inputs[0].size));
    }
    void hash(Hasher& hasher) const override { hasher.add_uint32(radius_); }
    Status encode_gpu(GpuNodeContext& context) const override {
        const pipeline::GpuImage& in = context.inputs[0];
        const BlurParameters parameters{context.output_region.x,
                                        context.output_region.y,
                                        in.region.x,
                                        in.region.y,
                                        context.output_descriptor.size.width,
                                        context.output_descriptor.size.height,
                                        radius_,
                                        0};
        const gpu::TextureBinding textures[] = {{0, in.texture}, {1, &context.output}};
        return dispatch(context, "test_blur", textures, parameters);
    }
    void run_cpu(CpuNodeContext& context) const override {
        const CpuImage& in = *context.inputs[0];
        CpuImage& out = *context.output;
        const BlurParameters parameters{out.region.x,
                                        out.region.y,
                                        in.region.x,
                                        in.region.y,
                                        out.descriptor.size.width,
                                        out.descriptor.size.height,
                                        radius_,
                                        0};
        const auto fetch = [&](std::int64_t row, std::int64_t first, std::int64_t) {
            return pixel(in, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(row));
        };
        for (std::uint32_t y = out.region.y; y < out.region.y + out.region.height; ++y) {
            for (std::uint32_t x = out.region.x; x < out.region.x + out.region.width;
                 x += k_blur_span) {
                const std::size_t count =
                    std::min<std::size_t>(k_blur_span, out.region.x + out.region.width - x);
                blur_span(fetch, x, y, count, parameters, pixel(out, x, y));
            }
        }
    }

  private:
    std::uint32_t radius_;
    bool each_pixel_alone_ = false;
};

// The point nodes of the chain graphs below: a scale and an offset of
// colours 0 and 2, the inverse scale of colour 1.
inline std::shared_ptr<PointNode> chain_graph_point(float scale, float offset) {
    return std::make_shared<PointNode>(std::array{scale, 1.0f / scale, scale, 1.0f},
                                       std::array{offset, 0.25f, -offset, 0.0f});
}

// Two chains of per-pixel nodes, the second through to the sink:
// 0 source; 1 point of 0; 2 point of 1; 3 blur 1 of 1; 4 add(2, 3);
// 5 point of 4; 6 point of 5; 7 add(6, 0). Images 1 and 2 are read past
// their chain (by 3 and 4), images 4 to 6 only within theirs. With
// `pixel_source`, the source computes each pixel alone and begins the first
// chain.
inline pipeline::Graph pixel_chain_graph(pipeline::ImageSize size, bool pixel_source = false) {
    using pipeline::NodeId;
    pipeline::Graph graph;
    const auto add = [&graph](std::shared_ptr<const pipeline::Node> node,
                              std::vector<NodeId> inputs) {
        return *graph.add(std::move(node), inputs);
    };
    const auto point = chain_graph_point;
    auto pattern = std::make_shared<PatternSource>(size, 7);
    if (pixel_source) pattern->declare_pixel_source();
    const NodeId source = add(pattern, {});
    const NodeId first = add(point(1.5f, 0.125f), {source});
    const NodeId second = add(point(0.75f, -0.5f), {first});
    const NodeId blurred = add(std::make_shared<BlurNode>(1), {first});
    const NodeId sum = add(std::make_shared<AddNode>(), {second, blurred});
    NodeId last = add(point(1.25f, 0.0625f), {sum});
    last = add(point(0.5f, 0.5f), {last});
    add(std::make_shared<AddNode>(), {last, source});
    return graph;
}

// Chains that begin at blurs computing each pixel alone: 0 source; 1 point
// of 0; 2 blur 2 of 1; 3 point of 2; 4 blur 1 of 3; 5 point of 4;
// 6 add(5, 1). The blurs read the images before them past their own pixels,
// so each begins a chain ([2, 3] and [4, 5, 6]) instead of joining one; the
// images 2, 4 and 5 are then read only inside their chains.
inline pipeline::Graph blur_chain_graph(pipeline::ImageSize size) {
    using pipeline::NodeId;
    pipeline::Graph graph;
    const auto add = [&graph](std::shared_ptr<const pipeline::Node> node,
                              std::vector<NodeId> inputs) {
        return *graph.add(std::move(node), inputs);
    };
    const auto point = chain_graph_point;
    const auto blur = [](std::uint32_t radius) {
        auto node = std::make_shared<BlurNode>(radius);
        node->declare_each_pixel_alone();
        return node;
    };
    const NodeId source = add(std::make_shared<PatternSource>(size, 5), {});
    const NodeId first = add(point(1.5f, 0.125f), {source});
    NodeId last = add(blur(2), {first});
    last = add(point(0.75f, -0.5f), {last});
    last = add(blur(1), {last});
    last = add(point(1.25f, 0.0625f), {last});
    add(std::make_shared<AddNode>(), {last, first});
    return graph;
}

// 0 source; 1 a checkpoint whose alpha is 1 (its cells kept packed) of 0;
// 2 point of 1; 3 point of 2: the chain of points unpacks the cells of 1
// inside its pass.
inline pipeline::Graph packed_chain_graph(pipeline::ImageSize size) {
    using pipeline::NodeId;
    pipeline::Graph graph;
    NodeId last = *graph.add(std::make_shared<PatternSource>(size, 11), {});
    auto opaque = std::make_shared<PointNode>(std::array{1.25f, 0.5f, 2.0f, 0.0f},
                                              std::array{0.125f, 0.0f, -0.25f, 1.0f},
                                              CachePolicy::checkpoint);
    opaque->declare_alpha_one();
    last = *graph.add(opaque, std::vector{last});
    last = *graph.add(std::make_shared<PointNode>(std::array{1.5f, 1.0f, 1.5f, 1.0f},
                                                  std::array{0.25f, 0.25f, -0.25f, 0.0f}),
                      std::vector{last});
    (void)*graph.add(std::make_shared<PointNode>(std::array{0.5f, 2.0f, 0.5f, 1.0f},
                                                 std::array{-0.125f, 0.25f, 0.125f, 0.0f}),
                     std::vector{last});
    return graph;
}

// 0 source; 1 a checkpoint whose alpha is declared 1, kept packed; 2 a point
// of it that reads along its own row; 3 a blur of radius 1 of that, so that
// node 2 is alone with no chain to join.
inline pipeline::Graph packed_row_reader_graph(pipeline::ImageSize size) {
    using pipeline::NodeId;
    pipeline::Graph graph;
    NodeId last = *graph.add(std::make_shared<PatternSource>(size, 13), {});
    auto opaque = std::make_shared<PointNode>(std::array{0.75f, 1.5f, 1.25f, 0.0f},
                                              std::array{0.25f, -0.125f, 0.0f, 1.0f},
                                              CachePolicy::checkpoint);
    opaque->declare_alpha_one();
    last = *graph.add(opaque, std::vector{last});
    auto row_reader = std::make_shared<PointNode>(std::array{1.5f, 0.5f, 2.0f, 1.0f},
                                                  std::array{0.0f, 0.25f, -0.5f, 0.0f});
    row_reader->declare_row_reader();
    last = *graph.add(row_reader, std::vector{last});
    (void)*graph.add(std::make_shared<BlurNode>(1), std::vector{last});
    return graph;
}

// 0 source; 1 a checkpoint whose alpha is declared 1, kept packed; 2 a point
// of it, alone (the blur after it reads past its pixels); 3 a blur of radius
// 1 of 2 computing each pixel alone; 4 add(3, 1), which joins the blur's
// chain. Node 2 reads 1 over a margin of one pixel around what the chain
// [3, 4] reads of it: each pass unpacks the region it reads.
inline pipeline::Graph packed_two_passes_graph(pipeline::ImageSize size) {
    using pipeline::NodeId;
    pipeline::Graph graph;
    const NodeId source = *graph.add(std::make_shared<PatternSource>(size, 17), {});
    auto opaque = std::make_shared<PointNode>(std::array{1.25f, 0.75f, 1.5f, 0.0f},
                                              std::array{-0.125f, 0.25f, 0.5f, 1.0f},
                                              CachePolicy::checkpoint);
    opaque->declare_alpha_one();
    const NodeId packed = *graph.add(opaque, std::vector{source});
    const NodeId lone = *graph.add(chain_graph_point(0.5f, 0.25f), std::vector{packed});
    auto blur = std::make_shared<BlurNode>(1);
    blur->declare_each_pixel_alone();
    const NodeId blurred = *graph.add(blur, std::vector{lone});
    (void)*graph.add(std::make_shared<AddNode>(), std::vector{blurred, packed});
    return graph;
}

// `region` of `node` computed on the processor: every node it needs over the
// region it needs, by the nodes' run_cpu.
inline CpuImage cpu_render(const pipeline::Graph& graph, pipeline::NodeId node,
                           const PixelRegion& region) {
    const pipeline::SegmentPlan plan =
        pipeline::plan_segment(graph, node, region, pipeline::CheckpointHandling::compute, {});
    std::vector<CpuImage> images(plan.regions.size());
    std::vector<const CpuImage*> inputs;
    for (std::uint32_t id = 0; id <= node.value; ++id) {
        if (!plan.computed[id]) continue;
        const pipeline::NodeId current{id};
        images[id] = CpuImage::zeros(graph.descriptor(current), plan.regions[id]);
        inputs.clear();
        for (const pipeline::NodeId input : graph.inputs(current)) {
            inputs.push_back(&images[input.value]);
        }
        CpuNodeContext context{inputs, &images[id]};
        graph.node(current).run_cpu(context);
    }
    return std::move(images[node.value]);
}

}  // namespace palomir::testing
