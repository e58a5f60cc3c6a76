/*
 * Sharpens a picture through its lightness, in three steps that add_sharpen links into the graph.
 * LightnessNode reduces the picture to one channel, a Gaussian blur smooths that channel, and
 * ApplyNode combines the picture, the lightness and the blurred lightness into the result. The
 * settings are expected to pass sharpen_data before they reach add_sharpen. Both node types have a
 * GPU path and a CPU path that take the same numbers.
 */
#include "palomir/operators/sharpen.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/sharpen.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the sharpening cannot be applied";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// "sharpen.lightness": the cube root of luminance, one channel.
class LightnessNode final : public pipeline::Node {
  public:
    // The weights arrive ready as floats. The cache policy is the caller's choice, unlike that of
    // ApplyNode, which is fixed.
    LightnessNode(std::array<float, 3> luminance, pipeline::CachePolicy policy)
        : luminance_(luminance), policy_(policy) {}

    std::string_view name() const override { return "sharpen.lightness"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        const pipeline::ImageDescriptor& input = inputs[0];
        // The picture's format is checked here for the whole chain, since ApplyNode is given the
        // same picture and checks nothing itself.
        if (input.layout != pipeline::PixelLayout::four_channel ||
            (input.encoding != pipeline::PixelEncoding::scene_linear &&
             input.encoding != pipeline::PixelEncoding::display_linear)) {
            return detail::input_error(
                name(), "expected four-channel linear Rec.2020, scene- or display-referred");
        }
        // Starts from a copy so that the size and the other fields carry over; only the layout and
        // the encoding change.
        pipeline::ImageDescriptor output = input;
        output.layout = pipeline::PixelLayout::single_channel;
        output.encoding = pipeline::PixelEncoding::data;
        return output;
    }

    // Each value depends on the one pixel at the same place, so no margin is requested.
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        return output;
    }

    // The cache policy is left out because it does not affect the computed values.
    void hash(Hasher& hasher) const override {
        for (const float weight : luminance_) hasher.add_float(weight);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const kernels::shared::SharpenLightnessParameters parameters{
            detail::tile_geometry(context), {luminance_[0], luminance_[1], luminance_[2]}};
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, "sharpen_lightness", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& in = *context.inputs[0];
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            // Works a row at a time from pointers to its first pixel, so the pixels of a row must
            // lie next to each other in memory. Input and output advance differently, by four
            // channels and by one.
            kernels::sharpen_lightness_row(luminance_.data(), detail::pixel_values(in, region.x, y),
                                           detail::pixel_values(out, region.x, y), region.width);
        }
    }

  private:
    std::array<float, 3> luminance_;
    pipeline::CachePolicy policy_;
};

// "sharpen": the colour of input 0 following the sharpened lightness.
class ApplyNode final : public pipeline::Node {
  public:
    // Takes floats because that is what the kernels use; the hash below then covers exactly the
    // values that are applied.
    ApplyNode(float amount, float threshold) : amount_(amount), threshold_(threshold) {}

    std::string_view name() const override { return "sharpen"; }
    std::uint32_t version() const override { return 2; }
    // In order: the picture, its lightness, the blurred lightness. run_cpu reads them by these
    // positions, so add_sharpen must list them the same way.
    std::size_t input_count() const override { return 3; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    // The inputs come from add_sharpen alone.
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        return inputs[0];
    }

    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        // The same region serves all three inputs. The neighbourhood that sharpening needs is read
        // by the blur node, not here.
        return output;
    }

    void hash(Hasher& hasher) const override {
        hasher.add_float(amount_);
        hasher.add_float(threshold_);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const kernels::shared::SharpenParameters parameters{
            detail::tile_geometry(context), detail::input_origins(context), amount_, threshold_};
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, "sharpen", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& colour = *context.inputs[0];
        const pipeline::CpuImage& lightness = *context.inputs[1];
        const pipeline::CpuImage& blurred = *context.inputs[2];
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            // All four pointers start at the same image position, whatever region each image holds
            // in memory.
            kernels::sharpen_row(amount_, threshold_, detail::pixel_values(colour, region.x, y),
                                 detail::pixel_values(lightness, region.x, y),
                                 detail::pixel_values(blurred, region.x, y),
                                 detail::pixel_values(out, region.x, y), region.width);
        }
    }

  private:
    float amount_;
    float threshold_;
};

}  // namespace

// Reports the first setting outside its range, in the order amount, radius, threshold. The limits
// themselves are accepted, and the matrix is carried along as given.
Result<SharpenData> sharpen_data(const SharpenSettings& s, const color::Matrix3& to_xyz) {
    if (!within(s.amount, 0.0, 3.0)) {
        return invalid_argument("amount", fmt::format("{} is not in [0, 3]", s.amount), k_message);
    }
    if (!within(s.radius, 0.3, 8.0)) {
        return invalid_argument("radius", fmt::format("{} is not in [0.3, 8] pixels", s.radius),
                                k_message);
    }
    if (!within(s.threshold, 0.0, 0.1)) {
        return invalid_argument("threshold", fmt::format("{} is not in [0, 0.1]", s.threshold),
                                k_message);
    }
    return SharpenData{s.amount, s.radius, s.threshold, to_xyz};
}

// The amount alone decides; radius and threshold play no part. add_sharpen does not ask this
// itself and adds its nodes even for an amount of 0, so a caller that wants to spare them must ask
// first.
bool sharpen_is_identity(const SharpenData& data) { return data.amount == 0.0; }

// Returns the id of the last node, which has the format of the input picture. The policy in
// derived goes to the lightness and to the blur.
Result<pipeline::NodeId> add_sharpen(pipeline::Graph& graph, pipeline::NodeId input,
                                     const SharpenData& data, double render_scale,
                                     pipeline::CachePolicy derived) {
    // The scale may only shrink the radius: a render is at most full size, and 0 would leave the
    // blur without a width.
    PALOMIR_CHECK(render_scale > 0.0 && render_scale <= 1.0, "the render scale is in (0, 1]");
    const pipeline::NodeId single[] = {input};
    Result<pipeline::NodeId> lightness = graph.add(
        std::make_shared<LightnessNode>(detail::luminance_row(data.to_xyz), derived), single);
    // This can fail because of the caller's input, for instance a picture in another layout, so it
    // is returned as an error rather than asserted.
    if (!lightness.ok()) return lightness.error();
    // The radius is given in pixels at full size. Scaling it keeps the effect the same relative to
    // the picture: a radius of 2 at a render scale of 0.5 blurs with 1 pixel.
    Result<pipeline::NodeId> blurred =
        add_gaussian_blur(graph, *lightness, derived, render_scale * data.radius);
    // The blur's input was made just above and its radius comes from checked settings, so a
    // refusal would be a programming error and not something to report to the user.
    PALOMIR_CHECK(blurred.ok(), "the blur accepts the lightness");
    const pipeline::NodeId inputs[] = {input, *lightness, *blurred};
    return graph.add(std::make_shared<ApplyNode>(static_cast<float>(data.amount),
                                                 static_cast<float>(data.threshold)),
                     inputs);
}

}  // namespace palomir::operators
