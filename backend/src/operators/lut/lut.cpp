/*
 * Puts a lookup table into the image graph as a node. add_lut decides whether the table is mixed
 * with a separate rendering, refuses inputs that do not fit that decision and builds the LutNode.
 * The node checks its input descriptors, then either dispatches a GPU kernel or walks the rows on
 * the CPU. Both paths take their settings from lut_parameters, so a setting added there reaches
 * both. The table itself is shared through LutData and is only read here.
 */
#include "palomir/operators/lut.hpp"

#include <memory>

#include "palomir/color/lut_encoding.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the lookup table cannot be applied";

bool is_display(color::LutEncoding encoding) { return color::lut_encoding_info(encoding).display; }

std::uint32_t curve_of(color::LutEncoding encoding) {
    return static_cast<std::uint32_t>(color::lut_encoding_info(encoding).transfer);
}

void copy_matrix(const color::Matrix3& matrix, float* out) {
    const detail::FloatMatrix m = detail::to_float_matrix(matrix);
    for (std::size_t i = 0; i < m.size(); ++i) out[i] = m[i];
}

bool is_linear_rec2020(const pipeline::ImageDescriptor& d) {
    return d.encoding == pipeline::PixelEncoding::scene_linear ||
           d.encoding == pipeline::PixelEncoding::display_linear;
}

}  // namespace

// The geometry and origins stay zeroed, since they belong to a GPU tile: encode_gpu fills them in
// afterwards, while run_cpu uses the block as it is.
kernels::shared::LutParameters lut_parameters(const LutData& data) {
    const LutResource& lut = *data.lut;
    kernels::shared::LutParameters p{};
    copy_matrix(color::rec2020_to_lut_encoding(lut.input), p.rec2020_to_input);
    copy_matrix(color::lut_encoding_to_rec2020(lut.output), p.output_to_rec2020);
    copy_matrix(color::rec2020_to_lut_encoding(lut.output), p.rec2020_to_output);
    p.input_curve = curve_of(lut.input);
    p.output_curve = curve_of(lut.output);
    p.dimension = lut.table.dimension;
    p.size = lut.table.size;
    p.input_display = is_display(lut.input) ? 1 : 0;
    for (std::size_t c = 0; c < 3; ++c) {
        p.domain_min[c] = lut.table.domain_min[c];
        // A domain from 0 to 4 gives 0.25. The divisor is not zero for a table that passed
        // validate_lut_table, which wants each maximum above its minimum.
        p.inverse_range[c] = 1.0f / (lut.table.domain_max[c] - lut.table.domain_min[c]);
    }
    p.amount = static_cast<float>(data.amount);
    return p;
}

LutNode::LutNode(LutData data, bool mixed) : data_(std::move(data)), mixed_(mixed) {
    // This is the range lut_data enforces with an error; here a breach counts as a programming
    // mistake. An amount of 0 is outside it, so a table without effect has to be left out of the
    // graph.
    PALOMIR_CHECK(data_.lut != nullptr && data_.amount > 0.0 && data_.amount <= 1.0,
                  "the data were checked");
}

std::string_view LutNode::name() const { return "lut"; }
std::uint32_t LutNode::version() const { return 1; }
std::size_t LutNode::input_count() const { return mixed_ ? 2 : 1; }
pipeline::CachePolicy LutNode::cache_policy() const { return pipeline::CachePolicy::none; }

// The table's two encodings choose the case. Scene to display changes the descriptor; scene to
// scene and display to display hand the input's back unchanged. Display to scene is refused
// earlier, by validate_lut_table.
Result<pipeline::ImageDescriptor> LutNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel) {
        return detail::input_error(name(), "expected four channels");
    }
    const bool display_in = is_display(data_.lut->input);
    const bool display_out = is_display(data_.lut->output);
    if (!display_in && display_out) {
        if (input.encoding != pipeline::PixelEncoding::scene_linear) {
            return detail::input_error(name(),
                                       "a rendering table expects scene-referred linear Rec.2020");
        }
        // run_cpu reads the rendering at the same coordinates as the input, so the sizes must be
        // equal.
        if (mixed_) {
            const pipeline::ImageDescriptor& rendering = inputs[1];
            if (rendering.layout != pipeline::PixelLayout::four_channel ||
                !is_linear_rec2020(rendering) || !(rendering.size == input.size)) {
                return detail::input_error(name(),
                                           "the rendering to mix with is not the image rendered");
            }
        }
        // All but the encoding and the white is carried over from the input, so later nodes see a
        // display-referred image of the same size.
        pipeline::ImageDescriptor output = input;
        output.encoding = pipeline::PixelEncoding::display_linear;
        output.white = 1.0f;
        return output;
    }
    if (!display_in) {
        if (input.encoding != pipeline::PixelEncoding::scene_linear) {
            return detail::input_error(name(),
                                       "a scene table expects scene-referred linear Rec.2020");
        }
        return input;
    }
    if (!is_linear_rec2020(input)) {
        return detail::input_error(name(), "a display table expects display-referred values");
    }
    return input;
}

pipeline::PixelRegion LutNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                            std::span<const pipeline::ImageDescriptor>) const {
    return output;
}

// The id stands for the entries, the domain and both encodings, none of which is hashed here.
// Tables that differ in any of these therefore need different ids.
void LutNode::hash(Hasher& hasher) const {
    hasher.add_string(data_.lut->id);
    hasher.add_double(data_.amount);
    hasher.add_uint8(mixed_ ? 1 : 0);
}

Status LutNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    // The table's buffer is not one of the node's image inputs, so it has to be added to the
    // residency set here before the kernel can read it.
    context.residency.add(data_.lut->buffer);
    kernels::shared::LutParameters parameters = lut_parameters(data_);
    parameters.geometry = detail::tile_geometry(context);
    parameters.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    const gpu::BufferBinding buffers[] = {{1, &data_.lut->buffer, 0}};
    return detail::dispatch_kernel(context, mixed_ ? "lut_blend" : "lut", buffers, bytes);
}

void LutNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::LutParameters parameters = lut_parameters(data_);
    const auto* entries = reinterpret_cast<const float*>(data_.lut->buffer.bytes().data());
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const float* pixels = detail::pixel_values(in, region.x, y);
        // An unmixed node has no second input, so the input row doubles as the base and lut_row
        // gets a valid pointer either way.
        const float* base = mixed_ ? detail::pixel_values(*context.inputs[1], region.x, y) : pixels;
        kernels::lut_row(parameters, entries, pixels, base, detail::pixel_values(out, region.x, y),
                         region.width);
    }
}

Result<pipeline::NodeId> add_lut(pipeline::Graph& graph, pipeline::NodeId input,
                                 std::optional<pipeline::NodeId> rendering, const LutData& data) {
    PALOMIR_CHECK(data.lut != nullptr, "the data were checked");
    // A rendering table at 0.6 is mixed and needs the rendering; at 1.0 it is not and must come
    // without one. A scene or display table at 0.6 is not mixed either, and takes its one input.
    const bool mixed = is_rendering_table(*data.lut) && data.amount < 1.0;
    if (mixed && !rendering) {
        return invalid_argument(
            "base", "a rendering table mixed with the rendering needs the rendering", k_message);
    }
    if (!mixed && rendering) {
        return invalid_argument("base", "only a rendering table mixed with the rendering takes it",
                                k_message);
    }
    auto node = std::make_shared<LutNode>(data, mixed);
    if (mixed) {
        // The order matters: output_descriptor and run_cpu take inputs[1] to be the rendering.
        const pipeline::NodeId inputs[] = {input, *rendering};
        return graph.add(std::move(node), inputs);
    }
    const pipeline::NodeId inputs[] = {input};
    return graph.add(std::move(node), inputs);
}

}  // namespace palomir::operators
