/*
 * Builds the film simulation as a chain of graph nodes and defines what those nodes do on the GPU
 * and the CPU. The scene is exposed onto the film, spread by blurs and weighted sums, developed,
 * then printed or viewed, and finally mixed with another rendering if asked. The nodes work on
 * single pixels, and what reaches across pixels is left to separate Gaussian blurs. The nodes that
 * need tables share one constant set, so parameters that vary by tile go into local copies.
 * film_simulation_uniform runs the same kernels on one colour without a graph.
 */
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/film_simulation.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

using kernels::FilmDevelopMode;
using pipeline::ImageDescriptor;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// Views the table in place without copying, so the table must outlive the span.
template <typename Table>
std::span<const std::byte> bytes_of(const Table& table) {
    return std::as_bytes(std::span(&table, 1));
}

void hash_floats(Hasher& hasher, std::span<const float> values) {
    for (const float value : values) hasher.add_float(value);
}

// The input pixels of image row y from column x, for every input.
std::array<const float*, 4> input_rows(const pipeline::CpuNodeContext& context, std::uint32_t x,
                                       std::uint32_t y) {
    // Entries beyond the node's inputs stay null. Four is the most a node here takes, the limit
    // that SumNode asserts.
    std::array<const float*, 4> rows{};
    for (std::size_t i = 0; i < context.inputs.size() && i < rows.size(); ++i) {
        rows[i] = detail::pixel_values(*context.inputs[i], x, y);
    }
    return rows;
}

Error refusal(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the film simulation cannot be applied");
}

}  // namespace

namespace film {

// ---------------------------------------------------------------------------
// FilmNode

std::uint32_t FilmNode::version() const { return 1; }

pipeline::CachePolicy FilmNode::cache_policy() const { return pipeline::CachePolicy::none; }

// Common to the nodes of this chain: the subclass judges the encoding, then all inputs must have
// four channels and the size of the first. At least one input is needed, as the first is the
// template for the output.
Result<ImageDescriptor> FilmNode::output_descriptor(std::span<const ImageDescriptor> inputs) const {
    Result<PixelEncoding> encoding = output_encoding(inputs);
    if (!encoding) return encoding.error();
    for (const ImageDescriptor& input : inputs) {
        if (input.layout != PixelLayout::four_channel || input.size != inputs[0].size) {
            return detail::input_error(name(), "expected four-channel images of one size");
        }
    }
    ImageDescriptor output = inputs[0];
    output.encoding = *encoding;
    // The output is no longer on the scene's scale, so the input's white does not carry over.
    output.white = 1.0f;
    return output;
}

// An output pixel depends only on the input pixels at its own position, so no margin is asked for.
pipeline::PixelRegion FilmNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                             std::span<const ImageDescriptor>) const {
    return output;
}

// ---------------------------------------------------------------------------
// ExposureNode

ExposureNode::ExposureNode(std::shared_ptr<const Tables> tables) : tables_(std::move(tables)) {
    PALOMIR_CHECK(tables_ != nullptr, "the data were checked");
}

std::string_view ExposureNode::name() const { return "film_simulation.exposure"; }
std::size_t ExposureNode::input_count() const { return 1; }

Result<PixelEncoding> ExposureNode::output_encoding(std::span<const ImageDescriptor> inputs) const {
    if (inputs[0].encoding != PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected scene-referred linear Rec.2020");
    }
    // Layer exposures are not a colour picture, so they are marked as plain data until PrintNode
    // returns them to an encoding for display.
    return PixelEncoding::data;
}

// Covers the values that decide the result. The tile geometry is left out, because it is filled in
// for a dispatch and says nothing about the node.
void ExposureNode::hash(Hasher& hasher) const {
    const kernels::shared::FilmExposureParameters& p = tables_->exposure;
    hash_floats(hasher, p.matrix);
    hash_floats(hasher, p.weights);
    hasher.add_float(p.scale);
    hasher.add_bytes(std::as_bytes(tables_->response));
}

Status ExposureNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    // The tables are constant and shared with other nodes, so the geometry of this tile goes into
    // a copy.
    kernels::shared::FilmExposureParameters p = tables_->exposure;
    p.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                       {1, std::as_bytes(tables_->response)}};
    return detail::dispatch_kernel(context, "film_exposure", {}, bytes);
}

void ExposureNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::film_exposure_row(tables_->exposure, tables_->response.data(),
                                   detail::pixel_values(*context.inputs[0], region.x, y),
                                   detail::pixel_values(out, region.x, y), region.width);
    }
}

// ---------------------------------------------------------------------------
// DevelopNode

DevelopNode::DevelopNode(std::shared_ptr<const Tables> tables, FilmDevelopMode mode)
    : tables_(std::move(tables)), mode_(mode) {
    PALOMIR_CHECK(tables_ != nullptr, "the data were checked");
    // Relies on diffused being the last mode of the enumeration.
    PALOMIR_CHECK(mode_ <= FilmDevelopMode::diffused, "a develop pass has one of three modes");
}

// The hash does not include the mode, so the name is what tells the three passes apart and must
// stay distinct for each.
std::string_view DevelopNode::name() const {
    switch (mode_) {
        case FilmDevelopMode::inhibition:
            return "film_simulation.inhibition";
        case FilmDevelopMode::develop:
            return "film_simulation.develop";
        case FilmDevelopMode::diffused:
            break;
    }
    return "film_simulation.develop_diffused";
}

// The diffused pass reads the exposure first and the blurred inhibition second, in the order
// add_develop connects them.
std::size_t DevelopNode::input_count() const { return mode_ == FilmDevelopMode::diffused ? 2 : 1; }

Result<PixelEncoding> DevelopNode::output_encoding(std::span<const ImageDescriptor>) const {
    return PixelEncoding::data;
}

void DevelopNode::hash(Hasher& hasher) const {
    const kernels::shared::FilmDevelopParameters& p = tables_->develop;
    hash_floats(hasher, p.interimage);
    hash_floats(hasher, p.dmax);
    hasher.add_uint32(p.reversal);
    hasher.add_bytes(bytes_of(tables_->curves.develop));
    hasher.add_bytes(bytes_of(tables_->curves.inhibited));
}

Status DevelopNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::FilmDevelopParameters p = tables_->develop;
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                       detail::bytes_binding(1, tables_->curves)};
    // The GPU has one kernel for each mode, while the CPU path hands the mode to a single row
    // function. A new mode needs both, as well as a name.
    const std::string_view kernel = mode_ == FilmDevelopMode::inhibition ? "film_inhibition"
                                    : mode_ == FilmDevelopMode::develop  ? "film_develop"
                                                                         : "film_develop_diffused";
    return detail::dispatch_kernel(context, kernel, {}, bytes);
}

void DevelopNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const std::array<const float*, 4> rows = input_rows(context, region.x, y);
        kernels::film_develop_row(tables_->develop, tables_->curves, mode_, rows.data(),
                                  detail::pixel_values(out, region.x, y), region.width);
    }
}

// ---------------------------------------------------------------------------
// SumNode

SumNode::SumNode(std::vector<std::array<double, 3>> weights) : weights_(std::move(weights)) {
    // The bounds match the four row pointers of input_rows and the kernel names, which run from
    // film_sum2 to film_sum4.
    PALOMIR_CHECK(weights_.size() >= 2 && weights_.size() <= 4, "a sum has two to four inputs");
}

std::string_view SumNode::name() const { return "film_simulation.sum"; }
std::size_t SumNode::input_count() const { return weights_.size(); }

Result<PixelEncoding> SumNode::output_encoding(std::span<const ImageDescriptor> inputs) const {
    // The first input decides the encoding of the sum, so the order of inputs matters when their
    // encodings differ.
    return inputs[0].encoding;
}

void SumNode::hash(Hasher& hasher) const {
    for (const std::array<double, 3>& triple : weights_) {
        for (const double w : triple) hasher.add_double(w);
    }
}

// Turns the weights from input first to channel first. Inputs that are not there keep the weight
// 0, and the geometry and origins stay zero for encode_gpu to fill in.
kernels::shared::FilmSumParameters SumNode::parameters() const {
    kernels::shared::FilmSumParameters p{};
    for (std::size_t i = 0; i < weights_.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) p.weights[c][i] = static_cast<float>(weights_[i][c]);
    }
    return p;
}

Status SumNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::FilmSumParameters p = parameters();
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    // The number of inputs is part of the kernel's name: three inputs select film_sum3.
    const std::string kernel = "film_sum" + std::to_string(weights_.size());
    return detail::dispatch_kernel(context, kernel, {}, bytes);
}

void SumNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const kernels::shared::FilmSumParameters p = parameters();
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const std::array<const float*, 4> rows = input_rows(context, region.x, y);
        kernels::film_sum_row(p, weights_.size(), rows.data(),
                              detail::pixel_values(out, region.x, y), region.width);
    }
}

// ---------------------------------------------------------------------------
// PrintNode

PrintNode::PrintNode(std::shared_ptr<const Tables> tables, bool printed)
    : tables_(std::move(tables)), printed_(printed) {
    PALOMIR_CHECK(tables_ != nullptr, "the data were checked");
}

std::string_view PrintNode::name() const { return "film_simulation.print"; }
std::size_t PrintNode::input_count() const { return 2; }

Result<PixelEncoding> PrintNode::output_encoding(std::span<const ImageDescriptor>) const {
    return PixelEncoding::display_linear;
}

// The flag is hashed beside the tables because it chooses between a print and a film viewed
// directly.
void PrintNode::hash(Hasher& hasher) const {
    const kernels::shared::FilmPrintTables& t = tables_->print;
    hasher.add_uint8(printed_ ? 1 : 0);
    hasher.add_bytes(bytes_of(t.film_dye));
    hasher.add_bytes(bytes_of(t.film_base));
    hasher.add_bytes(bytes_of(t.printer));
    hasher.add_bytes(bytes_of(t.curves));
    hasher.add_bytes(bytes_of(t.print_dye));
    hasher.add_bytes(bytes_of(t.print_base));
    hasher.add_bytes(bytes_of(t.viewer));
}

Status PrintNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::FilmPrintParameters p{};
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    p.printed = printed_ ? 1 : 0;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                       detail::bytes_binding(1, tables_->print)};
    return detail::dispatch_kernel(context, "film_print", {}, bytes);
}

void PrintNode::run_cpu(pipeline::CpuNodeContext& context) const {
    // Prepared once for the whole region and then reused for its rows. The buffer lives on the
    // heap and is released when the call returns.
    auto prepared = std::make_unique<kernels::FilmPrintPrepared>();
    kernels::prepare_film_print(tables_->print, printed_, *prepared);
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::film_print_row(*prepared, detail::pixel_values(*context.inputs[0], region.x, y),
                                detail::pixel_values(*context.inputs[1], region.x, y),
                                detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace film

// ---------------------------------------------------------------------------
// The graph

namespace {

using film::DevelopNode;
using film::SumNode;
using pipeline::Graph;
using pipeline::NodeId;

// Blurs narrower than this change nothing visible; their source stands in.
constexpr double k_smallest_sigma = 0.2;

Result<NodeId> add_node(Graph& graph, std::shared_ptr<const pipeline::Node> node,
                        std::initializer_list<NodeId> inputs) {
    const std::vector<NodeId> ids(inputs);
    return graph.add(std::move(node), ids);
}

// Below the limit no node is added and the source's own id is returned, so callers connect the
// result in the same way in both cases.
Result<NodeId> blur_or_source(Graph& graph, NodeId source, double sigma) {
    if (sigma < k_smallest_sigma) return source;
    return add_gaussian_blur(graph, source, pipeline::CachePolicy::none, sigma);
}

// Adds one develop pass, or three steps when the inhibition has room to spread: compute it, blur
// it, then develop the sharp exposure with it. k is in pixels per micrometre, so the blur is 10
// micrometres wide on the film.
Result<NodeId> add_develop(Graph& graph, NodeId exposure, const FilmSimulationData& data,
                           double k) {
    const double sigma = 10.0 * k;
    // A small preview takes the single pass: 600 pixels over 36 mm give k = 0.0167 and a sigma of
    // 0.167. At 6000 pixels the sigma is 1.67 and the inhibition is blurred.
    if (data.interimage == 0.0 || sigma < k_smallest_sigma) {
        return add_node(graph, std::make_shared<DevelopNode>(data.tables, FilmDevelopMode::develop),
                        {exposure});
    }
    Result<NodeId> inhibition = add_node(
        graph, std::make_shared<DevelopNode>(data.tables, FilmDevelopMode::inhibition), {exposure});
    if (!inhibition) return inhibition;
    Result<NodeId> blurred =
        add_gaussian_blur(graph, *inhibition, pipeline::CachePolicy::none, sigma);
    if (!blurred) return blurred;
    return add_node(graph, std::make_shared<DevelopNode>(data.tables, FilmDevelopMode::diffused),
                    {exposure, *blurred});
}

}  // namespace

// Connects the whole chain and returns its last node. The settings and inputs are checked before
// the first node is added, so a refusal leaves the graph as it was.
Result<NodeId> add_film_simulation(Graph& graph, NodeId input, std::optional<NodeId> rendering,
                                   const FilmSimulationData& data) {
    PALOMIR_CHECK(data.tables != nullptr, "the data were checked");
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    const ImageDescriptor& source = graph.descriptor(input);
    if (source.layout != PixelLayout::four_channel ||
        source.encoding != PixelEncoding::scene_linear) {
        return refusal("input", "expected four-channel linear Rec.2020");
    }
    // The rendering must be given exactly when the amount is below 1. A full simulation would
    // ignore it, and a partial one has nothing to mix with otherwise.
    if (rendering && data.amount == 1.0) {
        return refusal("base", "only a film simulation mixed with the rendering takes it");
    }
    if (!rendering && data.amount < 1.0) {
        return refusal("base", "a film simulation mixed with the rendering needs the rendering");
    }
    if (rendering && graph.descriptor(*rendering).size != source.size) {
        return refusal("base", "the rendering to mix with is not the image rendered");
    }
    // Pixels per micrometre of film.
    const double k = static_cast<double>(std::max(source.size.width, source.size.height)) /
                     (data.format * 1000.0);

    Result<NodeId> exposure =
        add_node(graph, std::make_shared<film::ExposureNode>(data.tables), {input});
    if (!exposure) return exposure;

    // Light spreading in the emulsion: the red layer, deepest, sees none of
    // the sharp image.
    const double d = 3.05 * k;
    NodeId spread[3];
    // The blurs follow the film's size, not the pixel count. At 6000 pixels over 36 mm, d is 0.508
    // and the sigmas are 0.26, 0.65 and 1.24 pixels; at half that resolution the first falls below
    // the limit and the sharp exposure stands in.
    const double spread_sigmas[3] = {0.51333 * d, 1.28769 * d, 2.4375 * d};
    for (std::size_t i = 0; i < 3; ++i) {
        Result<NodeId> blurred = blur_or_source(graph, *exposure, spread_sigmas[i]);
        if (!blurred) return blurred;
        spread[i] = *blurred;
    }
    // Rows are the inputs, from sharp to widest, and columns are red, green and blue. Each column
    // adds up to 1, so flat areas keep their exposure; a changed weight must be made up for in its
    // column.
    Result<NodeId> sum = add_node(graph,
                                  std::make_shared<SumNode>(std::vector<std::array<double, 3>>{
                                      {0.0, 0.34, 0.39},
                                      {0.11424, 0.0753984, 0.0696864},
                                      {0.54333, 0.3585978, 0.3314313},
                                      {0.34243, 0.2260038, 0.2088823}}),
                                  {*exposure, spread[0], spread[1], spread[2]});
    if (!sum) return sum;

    const std::array<double, 3>& strengths = data.tables->halation;
    // Without a setting or a strength the halos would weigh nothing, so their three wide blurs are
    // saved.
    if (data.halation > 0.0 && std::ranges::any_of(strengths, [](double s) { return s > 0.0; })) {
        NodeId halo[3];
        // 125 micrometres times the square roots of 1, 2 and 3, in pixels. At 6000 pixels over 36
        // mm the first is 20.8 pixels.
        const double halo_sigmas[3] = {125.0 * k, 176.7766952966369 * k, 216.50635094610965 * k};
        for (std::size_t i = 0; i < 3; ++i) {
            Result<NodeId> blurred = blur_or_source(graph, *sum, halo_sigmas[i]);
            if (!blurred) return blurred;
            halo[i] = *blurred;
        }
        std::vector<std::array<double, 3>> weights(4);
        for (std::size_t c = 0; c < 3; ++c) {
            // The halos have the relative weights 1, 0.56 and 0.56 squared, whose sum is 1.8736.
            // Dividing by that and by 1 + a makes the four weights add up to 1, so light is moved
            // and not added. For a = 0.06 the sharp part is 0.943 and the halos are 0.030, 0.017
            // and 0.009.
            const double a = data.halation * strengths[c];
            weights[0][c] = 1.0 / (1.0 + a);
            weights[1][c] = a / 1.8736 / (1.0 + a);
            weights[2][c] = 0.56 * a / 1.8736 / (1.0 + a);
            weights[3][c] = 0.3136 * a / 1.8736 / (1.0 + a);
        }
        // Replaces the earlier sum, so development reads the right node whether or not halation
        // was added.
        sum = add_node(graph, std::make_shared<SumNode>(std::move(weights)),
                       {*sum, halo[0], halo[1], halo[2]});
        if (!sum) return sum;
    }

    Result<NodeId> developed = add_develop(graph, *sum, data, k);
    if (!developed) return developed;
    // The print takes the developed densities first and the untouched input second, the order in
    // which run_cpu passes them to its kernel.
    Result<NodeId> printed = add_node(
        graph, std::make_shared<film::PrintNode>(data.tables, data.printed), {*developed, input});
    // Returns an error as well as the finished result of a full simulation.
    if (!printed || data.amount >= 1.0) return printed;
    const double a = data.amount;
    // An amount of 0.6 mixes 0.6 of the film with 0.4 of the rendering. The film comes first
    // because the sum takes its encoding from its first input.
    return add_node(graph,
                    std::make_shared<SumNode>(
                        std::vector<std::array<double, 3>>{{a, a, a}, {1.0 - a, 1.0 - a, 1.0 - a}}),
                    {*printed, *rendering});
}

// What the chain makes of a flat area of one colour, by calling the row kernels with a width of
// one pixel. Spreading and halation are left out because their weights add up to 1 and do not
// change a flat area. The amount is not applied, so the result is the film alone, before any
// mixing.
color::Vector3 film_simulation_uniform(const FilmSimulationData& data, const color::Vector3& rgb) {
    PALOMIR_CHECK(data.tables != nullptr, "the data were checked");
    const FilmSimulationData::Tables& tables = *data.tables;
    const float scene[4] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                            static_cast<float>(rgb[2]), 1.0f};
    float exposure[4];
    kernels::film_exposure_row(tables.exposure, tables.response.data(), scene, exposure, 1);
    float densities[4];
    const float* inputs[] = {exposure};
    // The single-pass mode needs no blurred inhibition, which in a flat area would equal the
    // unblurred one.
    kernels::film_develop_row(tables.develop, tables.curves, FilmDevelopMode::develop, inputs,
                              densities, 1);
    auto prepared = std::make_unique<kernels::FilmPrintPrepared>();
    kernels::prepare_film_print(tables.print, data.printed, *prepared);
    float out[4];
    kernels::film_print_row(*prepared, densities, scene, out, 1);
    return color::Vector3{{out[0], out[1], out[2]}};
}

}  // namespace palomir::operators
