/*
 * Puts a retouch spot into a pipeline graph and computes it on the GPU or the CPU. A clone is one
 * node that reads the picture; a heal first measures the picture at points around the spot, as a
 * row one pixel high, and hands that row to the spot node as a second input. Both nodes work out
 * shape and points again from the same RetouchData and the picture's size, so the two point lists
 * must come out identical. The input regions cover the displaced source as well as the pixels
 * being written.
 */
#include "palomir/operators/retouch.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

namespace shared = kernels::shared;

constexpr const char* k_picture_problem = "expected four-channel linear Rec.2020";

// Runs the whole check again and drops the checked copy, so that add_retouch_spot and the node
// constructors can assert it on data built elsewhere.
bool passes(const RetouchData& data) { return retouch_data(data).ok(); }

bool is_picture(const pipeline::ImageDescriptor& descriptor) {
    return descriptor.layout == pipeline::PixelLayout::four_channel &&
           descriptor.encoding == pipeline::PixelEncoding::scene_linear &&
           !descriptor.cfa.has_value();
}

// The way from a pixel to its source, in pixels. It keeps its fraction, so a source can fall
// between pixels.
struct PixelOffset {
    float x;
    float y;
};

PixelOffset pixel_offset(const RetouchData& data, pipeline::ImageSize size) {
    // The x offset is a share of the width and the y offset a share of the height, whereas both
    // radii of a spot follow the long edge. On a 4000 by 3000 picture an offset of (0.25, 0.1)
    // becomes (1000, 300) pixels.
    return {static_cast<float>(data.offset.x * size.width),
            static_cast<float>(data.offset.y * size.height)};
}

// A range [low, high) of one axis of a picture `extent` pixels long.
struct Range {
    std::int64_t low;
    std::int64_t high;
};

// The pixels from floor(low - margin) to ceil(high + margin), cut to the
// picture. When that leaves nothing, the pixel at the picture's edge nearest
// to [low, high): bilinear reads clamp their indices, so a place beyond the
// edge reads that pixel.
Range axis_range(double low, double high, double margin, std::uint32_t extent) {
    const double last = static_cast<double>(extent);
    // Both ends are clamped as doubles, before the conversion to integers. With low 10.2, high 14,
    // a margin of 2 and an extent of 100 the range is [8, 16).
    const double from = std::clamp(std::floor(low - margin), 0.0, last);
    const double to = std::clamp(std::ceil(high + margin), 0.0, last);
    if (to > from) return {static_cast<std::int64_t>(from), static_cast<std::int64_t>(to)};
    // Reached when the widened range misses the picture. For [105, 110) and an extent of 100, from
    // and to are both 100 and these lines give [99, 100); for [-10, -5) they give [0, 1).
    const double edge_low = low < 0.0 ? 0.0 : std::floor(std::min(low, last - 1.0));
    const double edge_high = std::max(std::ceil(std::min(high, last)), 1.0);
    const double a = std::clamp(edge_low, 0.0, last - 1.0);
    // a is at most last - 1, so the bounds of this clamp are in order and the result holds at
    // least one pixel, provided the extent is not 0.
    const double b = std::clamp(edge_high, a + 1.0, last);
    return {static_cast<std::int64_t>(a), static_cast<std::int64_t>(b)};
}

pipeline::PixelRegion region_of(const Range& x, const Range& y) {
    // The ranges are half open, so high - low is the length. axis_range has already kept both ends
    // inside the picture, which makes the unsigned casts exact.
    return {static_cast<std::uint32_t>(x.low), static_cast<std::uint32_t>(y.low),
            static_cast<std::uint32_t>(x.high - x.low), static_cast<std::uint32_t>(y.high - y.low)};
}

// Every pixel that the measures of `points` read: around each point and its
// source, two pixels out.
pipeline::PixelRegion boundary_region(std::span<const BoundaryPoint> points, PixelOffset offset,
                                      pipeline::ImageSize size) {
    // Without points there is nothing to span and points[0] would not exist, so one pixel stands
    // for the region. The boundary node's output_descriptor refuses a spot with no points.
    if (points.empty()) return {0, 0, 1, 1};
    double x0 = points[0].x;
    double y0 = points[0].y;
    double x1 = x0;
    double y1 = y0;
    for (const BoundaryPoint& p : points) {
        // Point and source go into one box, so the sign of the offset does not matter: a point at
        // 50 with an offset of -30 widens the box to 20 at its low end.
        for (const double x : {double{p.x}, double{p.x + offset.x}}) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
        }
        for (const double y : {double{p.y}, double{p.y + offset.y}}) {
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // Coordinates from 20.5 to 31 become the range [18, 33) after the margin of 2.
    return region_of(axis_range(x0, x1, 2.0, size.width), axis_range(y0, y1, 2.0, size.height));
}

// The pixels the spot's source reads for the covered part of `output`.
pipeline::PixelRegion source_region(const RetouchData& data, const pipeline::PixelRegion& output,
                                    pipeline::ImageSize size) {
    const SpotShape shape = spot_shape(data, size);
    const shared::SpotShapeHeader& h = shape.header;
    // Only the part of the tile inside the spot's box can need source pixels, which keeps the
    // request small for tiles that barely touch the spot.
    const pipeline::PixelRegion covered =
        pipeline::intersect(pixel_box(size, h.x0, h.y0, h.x1, h.y1), output);
    // A tile that misses the spot's box needs just its own pixels.
    if (covered.empty() || output.empty()) return output;
    const PixelOffset offset = pixel_offset(data, size);
    // The covered part is moved by the offset, then widened by 2 for the reads between pixels.
    // Columns 100 to 149 with an offset of -30.5 span [69.5, 119.5) and ask for [67, 122).
    const Range x =
        axis_range(static_cast<double>(covered.x) + offset.x,
                   static_cast<double>(covered.x) + covered.width + offset.x, 2.0, size.width);
    const Range y =
        axis_range(static_cast<double>(covered.y) + offset.y,
                   static_cast<double>(covered.y) + covered.height + offset.y, 2.0, size.height);
    // The tile's own pixels stay in the request because run_cpu also gives spot_pixel the
    // picture's value at the place it writes.
    return pipeline::unite(output, region_of(x, y));
}

// Pixels of a CPU image at image coordinates.
struct CpuPixels {
    // Held by reference: the image must outlive this reader, which run_cpu builds afresh for each
    // kernel call.
    const pipeline::CpuImage& image;
    // The casts to unsigned would turn a negative index into a huge one, so x and y must already
    // be clamped to the picture when they arrive here.
    const float* operator()(std::int64_t x, std::int64_t y) const {
        return detail::pixel_values(image, static_cast<std::uint32_t>(x),
                                    static_cast<std::uint32_t>(y));
    }
};

// Shared by the GPU and CPU paths so that both see the same numbers. The geometry stays zeroed
// here: encode_gpu fills it in afterwards, while run_cpu passes image coordinates itself.
shared::RetouchSpotParameters spot_parameters(const RetouchData& data, const SpotShape& shape,
                                              pipeline::ImageSize size, std::size_t boundary) {
    const PixelOffset offset = pixel_offset(data, size);
    shared::RetouchSpotParameters p{};
    p.width = size.width;
    p.height = size.height;
    p.shape = shape.header;
    p.offset_x = offset.x;
    p.offset_y = offset.y;
    p.opacity = static_cast<float>(data.opacity);
    p.heal = data.method == RetouchMethod::heal ? 1 : 0;
    p.boundary_count = static_cast<std::uint32_t>(boundary);
    return p;
}

// The result is a view of the vector's memory, so the vector must stay alive and unchanged for as
// long as the binding is used.
template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& list) {
    return std::as_bytes(std::span(list));
}

}  // namespace

// A clone gets one input and a heal two, picture first and measures second. RetouchSpotNode relies
// on that order, and its input_count must agree with the lists built here. A removal is not
// handled by these nodes and fails the check.
Result<pipeline::NodeId> add_retouch_spot(pipeline::Graph& graph, pipeline::NodeId image,
                                          const RetouchData& data) {
    PALOMIR_CHECK(passes(data) && data.method != RetouchMethod::remove,
                  "the spot was checked, and heals or clones");
    if (data.method == RetouchMethod::clone) {
        const pipeline::NodeId inputs[] = {image};
        return graph.add(std::make_shared<RetouchSpotNode>(data), inputs);
    }
    const pipeline::NodeId boundary_inputs[] = {image};
    Result<pipeline::NodeId> boundary =
        graph.add(std::make_shared<RetouchBoundaryNode>(data), boundary_inputs);
    // The spot node would need the measures as an input, so a refused boundary node ends the work
    // with its error.
    if (!boundary) return boundary;
    const pipeline::NodeId inputs[] = {image, *boundary};
    return graph.add(std::make_shared<RetouchSpotNode>(data), inputs);
}

RetouchBoundaryNode::RetouchBoundaryNode(RetouchData data) : data_(std::move(data)) {
    PALOMIR_CHECK(passes(data_) && data_.method == RetouchMethod::heal,
                  "the spot was checked and heals");
}

std::string_view RetouchBoundaryNode::name() const { return "retouch.boundary"; }
std::uint32_t RetouchBoundaryNode::version() const { return 1; }
std::size_t RetouchBoundaryNode::input_count() const { return 1; }
pipeline::CachePolicy RetouchBoundaryNode::cache_policy() const {
    return pipeline::CachePolicy::none;
}

Result<pipeline::ImageDescriptor> RetouchBoundaryNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& picture = inputs[0];
    if (!is_picture(picture)) return detail::input_error(name(), k_picture_problem);
    // The number of points depends on the picture's size as well as on the spot, so it is worked
    // out from the input's descriptor. It becomes the width of the output: pixel i of the row
    // holds the measure of point i.
    const std::size_t count = boundary_points(data_, picture.size).size();
    if (count == 0) return detail::input_error(name(), "the spot has no surroundings to measure");
    pipeline::ImageDescriptor out;
    out.size = {static_cast<std::uint32_t>(count), 1};
    out.layout = pipeline::PixelLayout::four_channel;
    // The row holds measures rather than colour. RetouchSpotNode checks for this encoding on its
    // second input.
    out.encoding = pipeline::PixelEncoding::data;
    return out;
}

// The requested part of the row is ignored: whichever measures are wanted, the region for all the
// points is asked for.
pipeline::PixelRegion RetouchBoundaryNode::input_region(
    std::size_t, const pipeline::PixelRegion&,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageSize size = inputs[0].size;
    return boundary_region(boundary_points(data_, size), pixel_offset(data_, size), size);
}

void RetouchBoundaryNode::hash(Hasher& hasher) const { hash_retouch_data(hasher, data_); }

Status RetouchBoundaryNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    const std::vector<BoundaryPoint> points = boundary_points(data_, size);
    const PixelOffset offset = pixel_offset(data_, size);
    // The offset is passed in pixels, already scaled by the full picture's size rather than by the
    // tile's.
    const shared::RetouchBoundaryParameters p{detail::tile_geometry(context), size.width,
                                              size.height, offset.x, offset.y};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p), {1, bytes_of(points)}};
    return detail::dispatch_kernel(context, "retouch_boundary", {}, bytes);
}

void RetouchBoundaryNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& picture = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::ImageSize size = picture.descriptor.size;
    const std::vector<BoundaryPoint> points = boundary_points(data_, size);
    const PixelOffset offset = pixel_offset(data_, size);
    // The geometry is left empty because the loop below uses image coordinates directly.
    const shared::RetouchBoundaryParameters p{{}, size.width, size.height, offset.x, offset.y};
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // The column is also the index of the point. It stays within the list because
        // output_descriptor made the row exactly as wide as the list is long.
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            kernels::retouch::boundary_measure(p, points[i], CpuPixels{picture},
                                               detail::pixel_values(out, i, y));
        }
    }
}

RetouchSpotNode::RetouchSpotNode(RetouchData data) : data_(std::move(data)) {
    PALOMIR_CHECK(passes(data_) && data_.method != RetouchMethod::remove,
                  "the spot was checked, and heals or clones");
}

std::string_view RetouchSpotNode::name() const { return "retouch.spot"; }
std::uint32_t RetouchSpotNode::version() const { return 1; }
std::size_t RetouchSpotNode::input_count() const {
    return data_.method == RetouchMethod::heal ? 2 : 1;
}
pipeline::CachePolicy RetouchSpotNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> RetouchSpotNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& picture = inputs[0];
    if (!is_picture(picture)) return detail::input_error(name(), k_picture_problem);
    if (data_.method == RetouchMethod::heal) {
        const pipeline::ImageDescriptor& measures = inputs[1];
        // The kernel receives the boundary list and its length next to the measures, so a row of
        // another width would pair measures with the wrong points or run past its end.
        if (measures.layout != pipeline::PixelLayout::four_channel ||
            measures.encoding != pipeline::PixelEncoding::data || measures.size.height != 1 ||
            measures.size.width != boundary_points(data_, picture.size).size()) {
            return detail::input_error(name(), "expected the measures of the spot's boundary node");
        }
    }
    return picture;
}

pipeline::PixelRegion RetouchSpotNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // The whole row of measures is requested whatever the tile, because each kernel call gets the
    // full boundary list.
    if (index == 1) return pipeline::bounds(inputs[1].size);
    return source_region(data_, output, inputs[0].size);
}

void RetouchSpotNode::hash(Hasher& hasher) const { hash_retouch_data(hasher, data_); }

Status RetouchSpotNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    const SpotShape shape = spot_shape(data_, size);
    const bool heal = data_.method == RetouchMethod::heal;
    // A clone has no measures, so its list stays empty and boundary_count becomes 0.
    const std::vector<BoundaryPoint> boundary =
        heal ? boundary_points(data_, size) : std::vector<BoundaryPoint>{};
    shared::RetouchSpotParameters p = spot_parameters(data_, shape, size, boundary.size());
    p.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                       {1, bytes_of(shape.strokes)},
                                       {2, bytes_of(shape.points)},
                                       {3, bytes_of(boundary)}};
    // The boundary list is the last binding, so a clone leaves it out by passing the first three.
    return detail::dispatch_kernel(context, heal ? "retouch_heal" : "retouch_clone", {},
                                   std::span(bytes, heal ? 4 : 3));
}

void RetouchSpotNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& picture = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::ImageSize size = picture.descriptor.size;
    const SpotShape shape = spot_shape(data_, size);
    const bool heal = data_.method == RetouchMethod::heal;
    const std::vector<BoundaryPoint> boundary =
        heal ? boundary_points(data_, size) : std::vector<BoundaryPoint>{};
    const shared::RetouchSpotParameters p = spot_parameters(data_, shape, size, boundary.size());
    // Touches the second input only when called. A clone has no such input, and its parameters
    // carry heal = 0 and boundary_count = 0.
    const auto measure = [&](std::uint32_t k) {
        return detail::pixel_values(*context.inputs[1], k, 0);
    };
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            // Strokes and points are empty for an ellipse, which the header describes by itself.
            kernels::retouch::spot_pixel(p, shape.strokes.data(), shape.points.data(),
                                         boundary.data(), CpuPixels{picture}, measure, i, j,
                                         detail::pixel_values(picture, i, j),
                                         detail::pixel_values(out, i, j));
        }
    }
}

}  // namespace palomir::operators
