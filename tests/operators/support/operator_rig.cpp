/*
 * Builds small graphs of test nodes and renders them in two ways that should agree. ValuesSource
 * feeds known samples in, from a device buffer on the GPU path and from its own vector on the CPU
 * path, and MatrixNode gives a per-pixel step to put after it. OperatorRig owns the device and
 * kernel cache, adds sources to a caller's graph and renders through an executor, while
 * reference_render walks the same graph with run_cpu alone. Setup failures end the process; render
 * failures come back as results, so a test can report them.
 */
#include "operator_rig.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/values_source_math.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/segment_plan.hpp"
#include "same_bits.hpp"

namespace palomir::testing {

namespace {

// For setup steps without which no test could go on. Being noreturn, it lets callers use the
// result right after their check.
[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "operator rig: %s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

std::size_t sample_count(const pipeline::ImageDescriptor& descriptor) {
    // The width is widened before the product, which could pass 32 bits for a large image.
    return std::size_t{descriptor.size.width} * descriptor.size.height *
           pipeline::channel_count(descriptor.layout);
}

}  // namespace

std::vector<float> pattern_values(const pipeline::ImageDescriptor& descriptor, std::uint32_t seed) {
    std::vector<float> values(sample_count(descriptor));
    // The multiplier is odd, so different seeds give different starting states modulo 2^32.
    std::uint32_t state = seed * 0x9e3779b9u + 0x7f4a7c15u;
    for (float& value : values) {
        // xorshift32: cheap, and every seed gives its own sequence.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits fit a float exactly and give a fraction in [0, 1), which is then
        // stretched so that samples below 0 and above 1 occur too. A state of 0x80000000 gives
        // 0.5, then 0.75 - 0.25 = 0.5.
        value = static_cast<float>(state >> 8) / 16777216.0f * 1.5f - 0.25f;
    }
    return values;
}

ValuesSource::ValuesSource(gpu::Device& device, pipeline::ImageDescriptor descriptor,
                           std::vector<float> values, pipeline::CachePolicy policy)
    : descriptor_(descriptor), values_(std::move(values)), policy_(policy) {
    // Both the buffer copy and run_cpu index by the descriptor's size, so a shorter vector would
    // be read past its end.
    PALOMIR_CHECK(values_.size() == sample_count(descriptor_), "a source has every sample");
    Result<gpu::Buffer> buffer =
        device.create_buffer(values_.size() * sizeof(float), "test source values");
    if (!buffer) fail("source buffer", buffer.error());
    buffer_ = std::make_shared<gpu::Buffer>(std::move(buffer).value());
    std::memcpy(buffer_->bytes().data(), values_.data(), values_.size() * sizeof(float));
    // Hashed once here, as the values do not change afterwards; hash() then need not walk them
    // again.
    content_ = hash_bytes(std::as_bytes(std::span(values_)));
}

Result<pipeline::ImageDescriptor> ValuesSource::output_descriptor(
    std::span<const pipeline::ImageDescriptor>) const {
    return descriptor_;
}

pipeline::PixelRegion ValuesSource::input_region(std::size_t, const pipeline::PixelRegion&,
                                                 std::span<const pipeline::ImageDescriptor>) const {
    // input_count() is 0, so no index is valid and a call is a caller's mistake.
    PALOMIR_CHECK(false, "a source node has no inputs");
    return {};
}

// The shape goes in beside the content, because the same floats laid out as 4 x 2 and as 2 x 4
// pixels are different images.
void ValuesSource::hash(Hasher& hasher) const {
    hasher.add_uint32(descriptor_.size.width)
        .add_uint32(descriptor_.size.height)
        .add_uint8(static_cast<std::uint8_t>(descriptor_.layout))
        .add_uint8(static_cast<std::uint8_t>(descriptor_.encoding))
        .add_bool(descriptor_.cfa.has_value())
        .add_hash(content_);
}

Status ValuesSource::encode_gpu(pipeline::GpuNodeContext& context) const {
    context.residency.add(*buffer_);
    const ValuesSourceParameters parameters{
        operators::detail::tile_geometry(context), descriptor_.size.width,
        static_cast<std::uint32_t>(pipeline::channel_count(descriptor_.layout))};
    // Slot 1 holds the values and slot 0 the parameters, as the kernel's binding list declares
    // them.
    const gpu::BufferBinding buffers[] = {{1, buffer_.get(), 0}};
    const gpu::BytesBinding bytes[] = {operators::detail::bytes_binding(0, parameters)};
    return operators::detail::dispatch_kernel(context, "test_values_source", buffers, bytes);
}

void ValuesSource::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The geometry stays empty: source_values reads only the width and the channels, and the loop
    // passes image coordinates itself.
    const ValuesSourceParameters parameters{
        {},
        descriptor_.size.width,
        static_cast<std::uint32_t>(pipeline::channel_count(descriptor_.layout))};
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Rows are copied one by one since a region narrower than the image is not contiguous in
        // the source. For 4 channels, an image 8 wide and a region 3 wide at (2, 1), the copy
        // starts at float 4 * (8 + 2) = 40 and takes 12.
        const float* from = source_values(values_.data(), parameters, region.x, y);
        std::copy(from, from + parameters.channels * region.width,
                  operators::detail::pixel_values(out, region.x, y));
    }
}

Result<pipeline::ImageDescriptor> MatrixNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    if (inputs[0].layout != pipeline::PixelLayout::four_channel) {
        return operators::detail::input_error(name(), "expected four channels");
    }
    // Size and encoding pass through unchanged; the matrix alters only the samples.
    return inputs[0];
}

pipeline::PixelRegion MatrixNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                               std::span<const pipeline::ImageDescriptor>) const {
    // Each output pixel needs just the input pixel at the same place, so no border is added.
    // reads_own_pixel states the same property and must change together with this.
    return output;
}

bool MatrixNode::reads_own_pixel(std::size_t) const { return true; }

// The cache policy is left out because it has no effect on the pixels.
void MatrixNode::hash(Hasher& hasher) const { operators::detail::hash_matrix(hasher, matrix_); }

Status MatrixNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    return operators::detail::encode_color_matrix(context, matrix_);
}

void MatrixNode::run_cpu(pipeline::CpuNodeContext& context) const {
    operators::detail::apply_color_matrix(context, matrix_);
}

pipeline::GpuExecutorOptions roomy_budgets() {
    pipeline::GpuExecutorOptions options;
    // The operand is made 64 bits wide before the shift; shifting a plain int by 34 is undefined.
    options.segment_budget = std::uint64_t{1} << 34;
    options.heap_limit = std::uint64_t{1} << 34;
    options.cache_budget = std::uint64_t{1} << 32;
    return options;
}

gpu::DeviceOptions threaded_device(unsigned threads) {
    gpu::DeviceOptions options;
    // The thread count is captured by value because the probe runs after this function has
    // returned.
    options.probe = [threads] {
        gpu::DeviceCapabilities machine = gpu::system_capabilities();
        machine.threads = threads;
        return machine;
    };
    return options;
}

OperatorRig::OperatorRig(const gpu::DeviceOptions& options) {
    Result<gpu::Device> device = gpu::create_device(options);
    if (!device) fail("device", device.error());
    // The device comes first, since both the library and the cache are made from it. The members
    // are declared in the same order, so the cache is destroyed before the device.
    device_.emplace(std::move(device).value());
    Result<gpu::KernelLibrary> library =
        device_->load_kernel_library(PALOMIR_OPERATOR_TEST_KERNELS);
    if (!library) fail("kernel library", library.error());
    kernels_.emplace(*device_, std::move(library).value());
}

pipeline::NodeId OperatorRig::add_source(pipeline::Graph& graph,
                                         const pipeline::ImageDescriptor& descriptor,
                                         std::uint32_t seed, pipeline::CachePolicy policy) {
    return add_values(graph, descriptor, pattern_values(descriptor, seed), policy);
}

pipeline::NodeId OperatorRig::add_values(pipeline::Graph& graph,
                                         const pipeline::ImageDescriptor& descriptor,
                                         std::vector<float> values, pipeline::CachePolicy policy) {
    // The empty list is the node's inputs. A refused node ends the process, so callers get a
    // usable id without checking.
    Result<pipeline::NodeId> id = graph.add(
        std::make_shared<ValuesSource>(*device_, descriptor, std::move(values), policy), {});
    if (!id) fail("source node", id.error());
    return *id;
}

Result<pipeline::CpuImage> OperatorRig::render(const pipeline::Graph& graph, pipeline::NodeId node,
                                               const pipeline::PixelRegion& region,
                                               std::uint32_t tile_size,
                                               const pipeline::GpuExecutorOptions& options) {
    // Both renders work on copies of the options, so the caller's own fuse_pixel_chains setting
    // has no effect.
    pipeline::GpuExecutorOptions fused = options;
    fused.fuse_pixel_chains = true;
    Result<pipeline::CpuImage> image = render_once(graph, node, region, tile_size, fused);
    // Chains of per-pixel nodes run as passes; node by node they must give
    // the same bits.
    const pipeline::SegmentPlan whole =
        pipeline::plan_segment(graph, node, region, pipeline::CheckpointHandling::compute, {});
    // Without chains the second render would only repeat the first, so it is skipped. A failed
    // first render is returned here as well.
    if (!image || pipeline::plan_pixel_chains(graph, whole).empty()) return image;
    pipeline::GpuExecutorOptions unfused = options;
    unfused.fuse_pixel_chains = false;
    Result<pipeline::CpuImage> reference = render_once(graph, node, region, tile_size, unfused);
    if (!reference) return reference;
    const std::vector<float>& a = image->values;
    const std::vector<float>& b = reference->values;
    // Both images were sized from the same descriptor and region, so one index serves both.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i], b[i])) {
            return Error(ErrorCode::internal,
                         fmt::format("the render in passes differs from the render node by node "
                                     "at sample {}: {} against {}",
                                     i, a[i], b[i]));
        }
    }
    return image;
}

Result<pipeline::CpuImage> OperatorRig::render_once(const pipeline::Graph& graph,
                                                    pipeline::NodeId node,
                                                    const pipeline::PixelRegion& region,
                                                    std::uint32_t tile_size,
                                                    const pipeline::GpuExecutorOptions& options) {
    // The executor lives for this call only, while the device and the kernel cache are shared by
    // all renders of the rig.
    Result<pipeline::GpuExecutor> executor =
        pipeline::GpuExecutor::create(*device_, *kernels_, options);
    if (!executor) return std::move(executor).error();
    // Nothing cancels this token; the executor's render takes one.
    const CancellationToken token;
    Result<gpu::Texture> texture = executor->render(graph, node, region, {tile_size}, token);
    if (!texture) return std::move(texture).error();
    pipeline::CpuImage image = pipeline::CpuImage::zeros(graph.descriptor(node), region);
    std::vector<std::byte> bytes(texture->pixel_bytes());
    texture->read_pixels(bytes);
    // The copy takes its length from the texture, so the sizes must agree before it runs. A 7 x 5
    // region of four channels needs 140 floats, or 560 bytes.
    PALOMIR_CHECK(bytes.size() == image.values.size() * sizeof(float),
                  "a rendered texture holds the image's samples");
    std::memcpy(image.values.data(), bytes.data(), bytes.size());
    return image;
}

pipeline::CpuImage reference_render(const pipeline::Graph& graph, pipeline::NodeId node,
                                    const pipeline::PixelRegion& region) {
    const pipeline::SegmentPlan plan =
        pipeline::plan_segment(graph, node, region, pipeline::CheckpointHandling::compute, {});
    // Sized once for every id and never grown, so the pointers collected in inputs stay valid.
    std::vector<pipeline::CpuImage> images(plan.regions.size());
    std::vector<const pipeline::CpuImage*> inputs;
    // Going up by id works because a node's inputs have lower ids than the node, so their images
    // are filled before it reads them.
    for (std::uint32_t id = 0; id <= node.value; ++id) {
        // Nodes the requested one does not depend on are passed over and their images stay empty.
        if (!plan.computed[id]) continue;
        const pipeline::NodeId current{id};
        images[id] = pipeline::CpuImage::zeros(graph.descriptor(current), plan.regions[id]);
        // The list is reused from node to node, and the order of graph.inputs is the order in
        // which run_cpu sees its images.
        inputs.clear();
        for (const pipeline::NodeId input : graph.inputs(current)) {
            inputs.push_back(&images[input.value]);
        }
        pipeline::CpuNodeContext context{inputs, &images[id]};
        graph.node(current).run_cpu(context);
    }
    // An element of a vector is not moved implicitly on return; without the move the whole image
    // would be copied.
    return std::move(images[node.value]);
}

pipeline::ImageDescriptor image_descriptor(std::uint32_t width, std::uint32_t height,
                                           pipeline::PixelLayout layout,
                                           pipeline::PixelEncoding encoding) {
    // Fields not set below keep the descriptor's defaults.
    pipeline::ImageDescriptor descriptor;
    descriptor.size = {width, height};
    descriptor.layout = layout;
    descriptor.encoding = encoding;
    return descriptor;
}

}  // namespace palomir::testing
