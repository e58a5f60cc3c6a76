/*
 * Places a square window around a spot that removes, and adds the graph nodes that shrink that
 * window to a small analysis image. removal_window fixes the window, its analysis side and the
 * range of model samples around the spot. add_removal_analysis takes that window and chains the
 * partial sums over cells, their reduction and the final pixel per block. removal_box turns the
 * same sample range into fractions of the picture. The window may reach past the picture, so
 * positions are mirrored back into it.
 */
#include <algorithm>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/retouch_removal.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/reductions.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {

namespace {

namespace shared = kernels::shared;
using kernels::removal::block_start;
using kernels::removal::mirror;

constexpr std::uint32_t k_largest_analysis = 1024;

// Holds when the method is remove and the data also passes retouch_data; removal_window and
// add_removal_analysis require it before they go on.
bool removes(const RetouchData& data) {
    return data.method == RetouchMethod::remove && retouch_data(data).ok();
}

// Rounds up, for a of zero or more and b above zero: 17 over 16 gives 32 / 16 = 2, and 16 over 16
// gives 31 / 16 = 1.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

bool is_picture(const pipeline::ImageDescriptor& descriptor) {
    return descriptor.layout == pipeline::PixelLayout::four_channel &&
           descriptor.encoding == pipeline::PixelEncoding::scene_linear &&
           !descriptor.cfa.has_value();
}

pipeline::ImageDescriptor data_image(std::uint64_t side) {
    pipeline::ImageDescriptor out;
    out.size = {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)};
    out.layout = pipeline::PixelLayout::four_channel;
    out.encoding = pipeline::PixelEncoding::data;
    return out;
}

// The picture pixels [low, high) that window pixels [begin, end) read once
// moved by `corner` and mirrored into a picture `extent` pixels long.
std::pair<std::int64_t, std::int64_t> mirrored_span(std::int64_t begin, std::int64_t end,
                                                    std::int64_t corner, std::uint32_t extent) {
    // A run of twice the extent covers the whole picture axis once folded, and taking it here
    // keeps the loop below to fewer than 2 * extent steps.
    if (end - begin >= 2 * std::int64_t{extent}) return {0, extent};
    std::int64_t low = extent;
    std::int64_t high = -1;
    // A run that crosses a picture edge folds back, so its extremes can lie in the middle and the
    // two ends alone do not give them. The run must hold a pixel: an empty one would leave
    // {extent, 0}.
    for (std::int64_t c = begin; c < end; ++c) {
        const std::int64_t m = mirror(c + corner, extent);
        low = std::min(low, m);
        high = std::max(high, m);
    }
    return {low, high + 1};
}

// Fills in what both nodes need. The rest stays zero until the partials node adds the picture and
// the shape, and encode_gpu adds the tile's geometry.
shared::RemovalAnalysisParameters analysis_parameters(const RemovalWindow& window,
                                                      std::uint32_t tiles) {
    shared::RemovalAnalysisParameters p{};
    p.size = window.size;
    p.analysis = window.analysis;
    p.tiles = tiles;
    return p;
}

// "retouch.removal_analysis_partials": 16 x 16 cells of the window, `tiles`
// per analysis pixel and side, each the sums of its colours in the model's
// primaries and the spot's largest weight.
class RemovalAnalysisPartialsNode final : public pipeline::Node {
  public:
    RemovalAnalysisPartialsNode(RetouchData data, RemovalWindow window, std::uint32_t tiles)
        : data_(std::move(data)), window_(window), tiles_(tiles) {}

    std::string_view name() const override { return "retouch.removal_analysis_partials"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        if (!is_picture(inputs[0])) {
            return detail::input_error(name(), "expected four-channel linear Rec.2020");
        }
        return data_image(std::uint64_t{window_.analysis} * tiles_);
    }

    pipeline::PixelRegion input_region(
        std::size_t, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        // An empty output reads nothing, and the count - 1 below relies on a count of at least
        // one.
        if (output.empty()) return {};
        const pipeline::ImageSize size = inputs[0].size;
        const auto axis = [&](std::uint32_t first, std::uint32_t count, std::int64_t corner,
                              std::uint32_t extent) {
            // Cells are rounded outward to whole blocks. With 3 cells per block, cells 4 to 7
            // belong to blocks 1 and 2, so the run goes from the start of block 1 to the start of
            // block 3.
            const std::int64_t begin = block_start(first / tiles_, window_.size, window_.analysis);
            const std::int64_t end = block_start((std::uint64_t{first} + count - 1) / tiles_ + 1,
                                                 window_.size, window_.analysis);
            return mirrored_span(begin, end, corner, extent);
        };
        const auto [x0, x1] = axis(output.x, output.width, window_.x, size.width);
        const auto [y0, y1] = axis(output.y, output.height, window_.y, size.height);
        return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
    }

    // The window's model side and sample range are left out because this node does not read them.
    // A negative corner wraps to its own 64-bit value, so it still tells windows apart.
    void hash(Hasher& hasher) const override {
        hash_retouch_data(hasher, data_);
        hasher.add_uint64(static_cast<std::uint64_t>(window_.x))
            .add_uint64(static_cast<std::uint64_t>(window_.y))
            .add_uint32(window_.size)
            .add_uint32(window_.analysis)
            .add_uint32(tiles_);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const pipeline::ImageSize size = context.inputs[0].descriptor->size;
        const SpotShape shape = spot_shape(data_, size);
        shared::RemovalAnalysisParameters p = parameters(shape, size);
        p.geometry = detail::tile_geometry(context);
        // The strokes and points are bound as views into `shape`, so it has to stay alive until
        // the dispatch call returns.
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                           {1, std::as_bytes(std::span(shape.strokes))},
                                           {2, std::as_bytes(std::span(shape.points))}};
        return detail::dispatch_kernel(context, "retouch_removal_analysis_partials", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& picture = *context.inputs[0];
        pipeline::CpuImage& out = *context.output;
        const pipeline::ImageSize size = picture.descriptor.size;
        const SpotShape shape = spot_shape(data_, size);
        const shared::RemovalAnalysisParameters p = parameters(shape, size);
        // The casts make the coordinates unsigned, so the kernel has to pass positions already
        // mirrored into the picture; a negative one would become a huge index.
        const auto pixel = [&](std::int64_t x, std::int64_t y) {
            return detail::pixel_values(picture, static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y));
        };
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
            for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
                kernels::removal::analysis_partial(p, shape.strokes.data(), shape.points.data(),
                                                   pixel, i, j, detail::pixel_values(out, i, j));
            }
        }
    }

  private:
    shared::RemovalAnalysisParameters parameters(const SpotShape& shape,
                                                 pipeline::ImageSize size) const {
        shared::RemovalAnalysisParameters p = analysis_parameters(window_, tiles_);
        // These are the sides of the whole picture, not of the tile, because mirroring needs the
        // true edges. The window's corner below stays signed, as it can be negative.
        p.width = size.width;
        p.height = size.height;
        p.window_x = static_cast<std::int32_t>(window_.x);
        p.window_y = static_cast<std::int32_t>(window_.y);
        p.shape = shape.header;
        const detail::FloatMatrix m = detail::to_float_matrix(detail::rec2020_to_srgb_primaries());
        std::copy(m.begin(), m.end(), p.to_model);
        return p;
    }

    RetouchData data_;
    RemovalWindow window_;
    std::uint32_t tiles_;
};

// "retouch.removal_analysis": each analysis pixel from its reduced cells,
// the block's mean colour and the spot's largest weight in it.
class RemovalAnalysisNode final : public pipeline::Node {
  public:
    RemovalAnalysisNode(RemovalWindow window, std::uint32_t tiles)
        : window_(window), tiles_(tiles) {}

    std::string_view name() const override { return "retouch.removal_analysis"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor>) const override {
        return data_image(window_.analysis);
    }

    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        // An analysis pixel reads its own square of cells: with tiles_ at 3, pixel (2, 5) reads
        // columns 6 to 8 and rows 15 to 17.
        return {output.x * tiles_, output.y * tiles_, output.width * tiles_,
                output.height * tiles_};
    }

    // The window's corner is left out: this node sees cells, and the partials node has already
    // settled where they lie in the picture.
    void hash(Hasher& hasher) const override {
        hasher.add_uint32(window_.size).add_uint32(window_.analysis).add_uint32(tiles_);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        shared::RemovalAnalysisParameters p = analysis_parameters(window_, tiles_);
        p.geometry = detail::tile_geometry(context);
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
        return detail::dispatch_kernel(context, "retouch_removal_analysis", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& cells = *context.inputs[0];
        pipeline::CpuImage& out = *context.output;
        const shared::RemovalAnalysisParameters p = analysis_parameters(window_, tiles_);
        const auto cell = [&](std::uint64_t x, std::uint64_t y) {
            return detail::pixel_values(cells, static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y));
        };
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t v = region.y; v < region.y + region.height; ++v) {
            for (std::uint32_t u = region.x; u < region.x + region.width; ++u) {
                kernels::removal::analysis_pixel(p, cell, u, v, detail::pixel_values(out, u, v));
            }
        }
    }

  private:
    RemovalWindow window_;
    // The grid width reported by the reduction, not the tile count the partials node was built
    // with.
    std::uint32_t tiles_;
};

}  // namespace

// Gives nothing when the spot's box has no pixel in the picture. Otherwise the window is twice the
// box's longer side, held to the picture's longer side. For a 6000x4000 picture and a 1000x300 box
// at (100, 1800), s and m are 2000 and the analysis and model sides are both 1024.
std::optional<RemovalWindow> removal_window(const RetouchData& data, pipeline::ImageSize size) {
    PALOMIR_CHECK(removes(data), "the spot was checked and removes");
    const SpotShape shape = spot_shape(data, size);
    const shared::SpotShapeHeader& h = shape.header;
    const pipeline::PixelRegion box = pixel_box(size, h.x0, h.y0, h.x1, h.y1);
    if (box.empty()) return std::nullopt;
    const std::int64_t w = box.width;
    const std::int64_t hh = box.height;
    const std::int64_t width = size.width;
    const std::int64_t height = size.height;
    const std::int64_t s = std::min<std::int64_t>(std::max(width, height), 2 * std::max(w, hh));
    // The floor of 512 comes after the limit, so a 300x200 picture still gets a window of 512 and
    // is overhung on both axes.
    const std::int64_t m = std::max<std::int64_t>(s, 512);
    const auto corner = [m](std::int64_t at, std::int64_t extent, std::int64_t picture) {
        // A picture axis shorter than the window is centred in it: 5000 over 4000 pixels puts the
        // corner at -500. Past this branch picture - m is not negative, which clamp needs. In the
        // example above x is 100 + 500 - 1000 = -400, held to 0, and y is 1800 + 150 - 1000 = 950.
        if (m > picture) return -((m - picture) / 2);
        return std::clamp<std::int64_t>(at + extent / 2 - m / 2, 0, picture - m);
    };
    RemovalWindow window;
    window.x = corner(box.x, w, width);
    window.y = corner(box.y, hh, height);
    window.size = static_cast<std::uint32_t>(m);
    window.analysis = static_cast<std::uint32_t>(std::min<std::int64_t>(m, k_largest_analysis));
    // The choice depends on s: at s = 700 the analysis side is 700 but the model side is 1024, so
    // the analysis can be smaller than the model's plane.
    const std::int64_t n = s <= 512 ? 512 : 1024;
    window.model = static_cast<std::uint32_t>(n);
    // Scales the box's near edge to model samples and steps one sample outward. For x = 100, d is
    // 102400 and d / 2000 is 51, so left is 50. The test on d keeps the step from going below zero
    // ahead of the unsigned cast.
    const auto low = [&](std::int64_t at, std::int64_t corner_at) {
        const std::int64_t d = (at - corner_at) * n;
        return static_cast<std::uint32_t>(d < m ? 0 : d / m - 1);
    };
    // Steps outward at the far edge, giving an exclusive end no greater than n: 1100 * 1024 / 2000
    // rounds up to 564, and one more makes right 565.
    const auto high = [&](std::int64_t end, std::int64_t corner_at) {
        return static_cast<std::uint32_t>(std::min(n, ceil_div((end - corner_at) * n, m) + 1));
    };
    window.left = low(box.x, window.x);
    window.top = low(box.y, window.y);
    window.right = high(box.x + w, window.x);
    window.bottom = high(box.y + hh, window.y);
    return window;
}

Result<pipeline::NodeId> add_removal_analysis(pipeline::Graph& graph, pipeline::NodeId picture,
                                              const RetouchData& data,
                                              const RemovalWindow& window) {
    PALOMIR_CHECK(removes(data), "the spot was checked and removes");
    std::int64_t extent = 1;
    // Blocks can differ in length, since 2000 pixels do not divide evenly into 1024 blocks. The
    // tile count and the reduction are sized for the longest one.
    for (std::int64_t u = 0; u < window.analysis; ++u) {
        extent = std::max(extent, block_start(u + 1, window.size, window.analysis) -
                                      block_start(u, window.size, window.analysis));
    }
    const auto tiles = static_cast<std::uint32_t>(ceil_div(extent, kernels::removal::k_cell));
    const pipeline::NodeId inputs[] = {picture};
    Result<pipeline::NodeId> partials =
        graph.add(std::make_shared<RemovalAnalysisPartialsNode>(data, window, tiles), inputs);
    if (!partials) return partials;
    const Result<detail::PartialReduction> reduced = detail::add_partial_reduction(
        graph, *partials, static_cast<std::uint32_t>(extent), detail::PartialFold::sum_maximum);
    if (!reduced) return reduced.error();
    const pipeline::NodeId cells[] = {reduced->node};
    return graph.add(std::make_shared<RemovalAnalysisNode>(window, reduced->grid_width), cells);
}

// Here d is window pixels per model sample. With 2000 / 1024 = 1.953125, left = 50 lies at pixel
// 97.65625 of 6000, a fraction of about 0.0163. Being fractions, the edges also fit the picture at
// another size. They can fall slightly outside 0 to 1 where the window overhangs the picture.
std::array<double, 4> removal_box(const RemovalWindow& window, pipeline::ImageSize size) {
    const double d = static_cast<double>(window.size) / window.model;
    const double w = size.width;
    const double h = size.height;
    return {(d * window.left + static_cast<double>(window.x)) / w,
            (d * window.top + static_cast<double>(window.y)) / h,
            (d * window.right + static_cast<double>(window.x)) / w,
            (d * window.bottom + static_cast<double>(window.y)) / h};
}

}  // namespace palomir::operators
