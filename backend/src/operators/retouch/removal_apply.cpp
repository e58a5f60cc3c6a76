/*
 * Blends a finished fill into the picture under a spot, in two separable passes.
 * add_retouch_removal checks the data and the fill, then chains a source node that resamples the
 * fill across into the spot's columns and a node that resamples those rows down and blends them.
 * Both nodes take their scales and box from the same functions and the same picture size, so the
 * columns the first writes are the ones the second reads. They share ownership of the fill, which
 * therefore lives as long as either node.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/kernels/retouch_removal.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {

namespace {

namespace shared = kernels::shared;

bool removes(const RetouchData& data) {
    return data.method == RetouchMethod::remove && retouch_data(data).ok();
}

// The strict comparisons of the edges matter because application divides by right - left and by
// bottom - top.
bool usable_fill(const RemovalFill* fill) {
    return fill != nullptr && fill->change.width > 0 && fill->change.height > 0 &&
           fill->right > fill->left && fill->bottom > fill->top;
}

bool is_picture(const pipeline::ImageDescriptor& descriptor) {
    return descriptor.layout == pipeline::PixelLayout::four_channel &&
           descriptor.encoding == pipeline::PixelEncoding::scene_linear &&
           !descriptor.cfa.has_value();
}

// The fill's place in the picture and the spot's box: the block the
// application kernels share, without the tile's geometry and origins.
struct Application {
    shared::RemovalApplyParameters parameters{};
    pipeline::PixelRegion box;
};

// Sets up the mapping from picture pixels to fill samples: the centre of pixel x falls at sample
// (x + 0.5) * scale_x - origin_x - 0.5. A fill 515 samples wide, spanning pixels 97.65625 to
// 1103.515625 of 6000, has scale 0.512 and origin 50, so pixel 100 falls at 0.956. The arithmetic
// runs in double and is narrowed to float at the end.
Application application(const RetouchData& data, const RemovalFill& fill, pipeline::ImageSize size,
                        const SpotShape& shape) {
    const double cw = fill.change.width;
    const double ch = fill.change.height;
    const double sx = cw / ((fill.right - fill.left) * size.width);
    const double sy = ch / ((fill.bottom - fill.top) * size.height);
    Application a;
    shared::RemovalApplyParameters& p = a.parameters;
    p.shape = shape.header;
    p.opacity = static_cast<float>(data.opacity);
    p.fill_width = fill.change.width;
    p.fill_height = fill.change.height;
    p.scale_x = static_cast<float>(sx);
    p.scale_y = static_cast<float>(sy);
    p.origin_x = static_cast<float>(fill.left * cw / (fill.right - fill.left));
    p.origin_y = static_cast<float>(fill.top * ch / (fill.bottom - fill.top));
    // The tent's reach in fill samples. It is one sample where the fill is enlarged, and grows
    // with the scale where several samples share a pixel: at scale 2.5 it reaches 2.5 samples to
    // either side, so none is skipped.
    p.radius_x = static_cast<float>(std::max(sx, 1.0));
    p.radius_y = static_cast<float>(std::max(sy, 1.0));
    const shared::SpotShapeHeader& h = shape.header;
    a.box = pixel_box(size, h.x0, h.y0, h.x1, h.y1);
    // Lets the blend turn a picture column into a column of the rows image, whose column 0 is the
    // left edge of the box.
    p.box_x = a.box.x;
    return a;
}

// The samples enter through the two halves of their key and are not read here, so a fill with
// other samples has to carry another key.
void hash_fill(Hasher& hasher, const RetouchData& data, const RemovalFill& fill) {
    hash_retouch_data(hasher, data);
    hasher.add_uint64(fill.change.key.high)
        .add_uint64(fill.change.key.low)
        .add_uint32(fill.change.width)
        .add_uint32(fill.change.height)
        .add_double(fill.left)
        .add_double(fill.top)
        .add_double(fill.right)
        .add_double(fill.bottom);
}

// "retouch.removal_rows": the fill resampled across into the columns of the
// spot's box, one row per fill row; channel 3 holds the tent's weights.
class RemovalRowsNode final : public pipeline::Node {
  public:
    RemovalRowsNode(RetouchData data, std::shared_ptr<const RemovalFill> fill,
                    pipeline::ImageSize size)
        : data_(std::move(data)), fill_(std::move(fill)), size_(size) {}

    std::string_view name() const override { return "retouch.removal_rows"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 0; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor>) const override {
        pipeline::ImageDescriptor out;
        // Across, the image already has the box's picture columns; down, it still has the fill's
        // rows. The width is at least one because add_retouch_removal adds no node for an empty
        // box.
        out.size = {box().width, fill_->change.height};
        out.layout = pipeline::PixelLayout::four_channel;
        out.encoding = pipeline::PixelEncoding::data;
        return out;
    }

    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion&,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        PALOMIR_CHECK(false, "a source has no input regions");
        return {};
    }

    void hash(Hasher& hasher) const override {
        hash_fill(hasher, data_, *fill_);
        // A source has no input to bring in the picture's size, yet the same spot and fill give
        // other columns at another size, so the size is hashed here.
        hasher.add_uint32(size_.width).add_uint32(size_.height);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        shared::RemovalApplyParameters p =
            application(data_, *fill_, size_, spot_shape(data_, size_)).parameters;
        p.geometry = detail::tile_geometry(context);
        // The buffer comes from the fill and not from a graph input, so the node adds it to the
        // residency set itself before dispatching.
        context.residency.add(fill_->change.buffer);
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
        const gpu::BufferBinding buffers[] = {{1, &fill_->change.buffer, 0}};
        return detail::dispatch_kernel(context, "retouch_removal_rows", buffers, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        pipeline::CpuImage& out = *context.output;
        const shared::RemovalApplyParameters p =
            application(data_, *fill_, size_, spot_shape(data_, size_)).parameters;
        const auto planes = fill_->change.planes();
        // The planes follow one another, each stored row by row. A 515x156 fill has 80340 samples
        // per plane, so channel 1, row 2, column 3 is at 80340 + 1030 + 3 = 81373.
        const std::size_t plane = std::size_t{p.fill_width} * p.fill_height;
        const auto value = [&](int c, std::int64_t column, std::uint32_t row) {
            return kernels::half_to_float(
                planes[static_cast<std::size_t>(c) * plane + std::size_t{row} * p.fill_width +
                       static_cast<std::size_t>(column)]);
        };
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
            for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
                kernels::removal::rows_pixel(p, value, i, j, detail::pixel_values(out, i, j));
            }
        }
    }

  private:
    // Has to agree with the box in application, from which the blend numbers its columns.
    pipeline::PixelRegion box() const {
        const shared::SpotShapeHeader h = spot_shape(data_, size_).header;
        return pixel_box(size_, h.x0, h.y0, h.x1, h.y1);
    }

    RetouchData data_;
    std::shared_ptr<const RemovalFill> fill_;
    pipeline::ImageSize size_;
};

// "retouch.removal": the rows resampled down and blended into the picture
// under the spot's weight and opacity.
class RemovalNode final : public pipeline::Node {
  public:
    RemovalNode(RetouchData data, std::shared_ptr<const RemovalFill> fill)
        : data_(std::move(data)), fill_(std::move(fill)) {}

    std::string_view name() const override { return "retouch.removal"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 2; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        if (!is_picture(inputs[0])) {
            return detail::input_error(name(), "expected four-channel linear Rec.2020");
        }
        return inputs[0];
    }

    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        // The picture is read pixel for pixel. An empty output asks for nothing from either input,
        // and output.height - 1 below needs at least one row.
        if (index == 0 || output.empty()) return output;
        const pipeline::ImageSize size = inputs[0].size;
        const Application a = application(data_, *fill_, size, spot_shape(data_, size));
        const shared::RemovalApplyParameters& p = a.parameters;
        const pipeline::PixelRegion overlap = pipeline::intersect(output, a.box);
        // Columns are counted from the left edge of the box: a tile over columns 64 to 127 and a
        // box starting at 100 give x = 0 and width 28. A tile that misses the box still asks for
        // one column, so the region is not empty.
        const std::uint32_t x = overlap.empty() ? 0 : overlap.x - a.box.x;
        const std::uint32_t width = overlap.empty() ? 1 : overlap.width;
        // Both ends are held to the fill's rows, so a tile above or below the fill asks for its
        // nearest edge row.
        const auto row = [&](float at) {
            return std::clamp<std::int64_t>(static_cast<std::int64_t>(at), 0,
                                            std::int64_t{p.fill_height} - 1);
        };
        const float top = static_cast<float>(output.y) + 0.5f;
        const float bottom = static_cast<float>(output.y + output.height - 1) + 0.5f;
        // The first and last rows within the tent's reach of the tile's outer pixel centres. With
        // scale 0.512, origin 920.4 and radius 1, picture rows 1800 to 1863 reach from -0.044 to
        // 34.212, so fill rows 0 to 34 are asked for. A change to the mapping or the radius has to
        // be made here too, or the blend would read rows that were not requested.
        const std::int64_t first = row(std::ceil(top * p.scale_y - p.origin_y - 0.5f - p.radius_y));
        const std::int64_t last =
            row(std::floor(bottom * p.scale_y - p.origin_y - 0.5f + p.radius_y));
        return {x, static_cast<std::uint32_t>(first), width,
                static_cast<std::uint32_t>(last - first + 1)};
    }

    void hash(Hasher& hasher) const override { hash_fill(hasher, data_, *fill_); }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const pipeline::ImageSize size = context.inputs[0].descriptor->size;
        const SpotShape shape = spot_shape(data_, size);
        shared::RemovalApplyParameters p = application(data_, *fill_, size, shape).parameters;
        p.geometry = detail::tile_geometry(context);
        // The picture's region and the rows' region start at different places, so the kernel needs
        // the origin of each input.
        p.origins = detail::input_origins(context);
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                           {1, std::as_bytes(std::span(shape.strokes))},
                                           {2, std::as_bytes(std::span(shape.points))}};
        return detail::dispatch_kernel(context, "retouch_removal", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& picture = *context.inputs[0];
        const pipeline::CpuImage& rows = *context.inputs[1];
        pipeline::CpuImage& out = *context.output;
        const pipeline::ImageSize size = picture.descriptor.size;
        const SpotShape shape = spot_shape(data_, size);
        const shared::RemovalApplyParameters p = application(data_, *fill_, size, shape).parameters;
        // Here x is a column of the box and k a row of the fill; neither is a picture coordinate.
        const auto row = [&](std::int64_t x, std::int64_t k) {
            return detail::pixel_values(rows, static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(k));
        };
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
            for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
                kernels::removal::removal_pixel(p, shape.strokes.data(), shape.points.data(), row,
                                                i, j, detail::pixel_values(picture, i, j),
                                                detail::pixel_values(out, i, j));
            }
        }
    }

  private:
    RetouchData data_;
    std::shared_ptr<const RemovalFill> fill_;
};

}  // namespace

Result<pipeline::NodeId> add_retouch_removal(pipeline::Graph& graph, pipeline::NodeId picture,
                                             const RetouchData& data,
                                             std::shared_ptr<const RemovalFill> fill) {
    PALOMIR_CHECK(removes(data), "the spot was checked and removes");
    PALOMIR_CHECK(usable_fill(fill.get()), "a fill has samples and a box");
    const pipeline::ImageSize size = graph.descriptor(picture).size;
    const shared::SpotShapeHeader h = spot_shape(data, size).header;
    // Handing back the picture's own node leaves the graph as it was and keeps a zero-width image
    // from reaching RemovalRowsNode.
    if (pixel_box(size, h.x0, h.y0, h.x1, h.y1).empty()) return picture;
    Result<pipeline::NodeId> rows =
        graph.add(std::make_shared<RemovalRowsNode>(data, fill, size), {});
    if (!rows) return rows;
    // The order fixes the input indices: RemovalNode takes the picture as input 0 and the rows as
    // input 1.
    const pipeline::NodeId inputs[] = {picture, *rows};
    return graph.add(std::make_shared<RemovalNode>(data, std::move(fill)), inputs);
}

}  // namespace palomir::operators
