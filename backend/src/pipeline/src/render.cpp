// The executor's entry points: the checks of a render request, the tile loop,
// and the residency bookkeeping around it.

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "executor_impl.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/tile_plan.hpp"

namespace palomir::pipeline {

namespace {

// Emptiness is tested first because contains() accepts every empty region.
Status check_region(ImageSize image, const PixelRegion& region) {
    if (region.empty()) {
        return invalid_argument("region", "empty", "the render region is empty");
    }
    if (!bounds(image).contains(region)) {
        return invalid_argument("region", "outside the image",
                                fmt::format("the render region {}x{} at ({}, {}) exceeds the "
                                            "image ({}x{})",
                                            region.width, region.height, region.x, region.y,
                                            image.width, image.height));
    }
    return {};
}

// Four channels may also be half floats, since render_tile fills such a destination by conversion.
// A single channel has no such alternative.
bool holds_channels(gpu::PixelFormat format, PixelLayout layout) {
    switch (layout) {
        case PixelLayout::four_channel:
            return format == gpu::PixelFormat::rgba32_float ||
                   format == gpu::PixelFormat::rgba16_float;
        case PixelLayout::single_channel:
            return format == gpu::PixelFormat::r32_float;
    }
    return false;
}

// The destination covers exactly the region, so its pixel (0, 0) is the region's top left corner
// and not the image's.
Status check_destination(const gpu::Texture& destination, const ImageDescriptor& image,
                         const PixelRegion& region) {
    const gpu::TextureDescriptor& texture = destination.descriptor();
    if (texture.width != region.width || texture.height != region.height) {
        return invalid_argument(
            "destination", "another size than the region",
            fmt::format("the destination is {}x{} and the region {}x{}", texture.width,
                        texture.height, region.width, region.height));
    }
    if (!holds_channels(texture.format, image.layout)) {
        return invalid_argument("destination", "another channel count than the image",
                                "the destination does not hold the image's channels");
    }
    if (texture.usage == gpu::TextureUsage::shader_read) {
        return invalid_argument("destination", "usage without shader_write",
                                "the destination cannot be written by a kernel");
    }
    return {};
}

}  // namespace

Result<gpu::Texture> GpuExecutor::render(const Graph& graph, NodeId sink, const PixelRegion& region,
                                         const RenderOptions& options,
                                         const CancellationToken& token) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    PALOMIR_CHECK(sink.value < graph.size(), "the sink is a node of the graph");
    const ImageDescriptor& image = graph.descriptor(sink);
    // render_into makes the same check, but here it has to come before the texture is created with
    // the region's size. The statistics are cleared by hand on this path and the next, because
    // render_into, which otherwise clears them, is not reached.
    if (Status checked = check_region(image.size, region); !checked) {
        impl_->statistics = {};
        return std::move(checked).error();
    }
    // The format is the one kernels write for this layout, so render_tile can write into the
    // texture without a conversion.
    Result<gpu::Texture> texture = impl_->device.create_texture(gpu::TextureDescriptor{
        .width = region.width,
        .height = region.height,
        .format = texture_format(image.layout),
        .storage = gpu::StorageMode::shared,
        .usage = gpu::TextureUsage::shader_read_write,
        .name = "render result",
    });
    if (!texture) {
        impl_->statistics = {};
        return std::move(texture).error();
    }
    if (Status rendered = render_into(graph, sink, region, *texture, options, token); !rendered) {
        return std::move(rendered).error();
    }
    return std::move(texture).value();
}

Status GpuExecutor::render_into(const Graph& graph, NodeId sink, const PixelRegion& region,
                                gpu::Texture& destination, const RenderOptions& options,
                                const CancellationToken& token) {
    // The empty function becomes a null before_writing pointer in the overload below.
    return render_into(graph, sink, region, destination, options, token, {});
}

Status GpuExecutor::render_into(const Graph& graph, NodeId sink, const PixelRegion& region,
                                gpu::Texture& destination, const RenderOptions& options,
                                const CancellationToken& token,
                                const std::function<void()>& before_writing) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    Impl& self = *impl_;
    // Cleared ahead of the checks, so a refused request doesn't leave the numbers of the previous
    // render behind.
    self.statistics = {};
    PALOMIR_CHECK(sink.value < graph.size(), "the sink is a node of the graph");
    PALOMIR_CHECK(options.tile_size > 0, "the tile size is positive");
    const ImageDescriptor& image = graph.descriptor(sink);
    if (Status checked = check_region(image.size, region); !checked) return checked;
    if (Status checked = check_destination(destination, image, region); !checked) return checked;

    // From here on the function has a single way out, through the cleanup after the loop. A check
    // that returns early belongs above this line, or the destination would stay in the residency
    // set.
    self.residency.add(destination);
    // Points at the caller's function without copying it, so it holds only during this call and is
    // reset after the loop.
    self.before_writing = before_writing ? &before_writing : nullptr;
    Status result;
    for (const PixelRegion& tile : tile_grid(region, options.tile_size)) {
        result = self.render_tile(graph, sink, region, tile, destination, options.tile_size, token);
        // The first tile that fails or is cancelled ends the loop, and its status is returned once
        // the cleanup has run.
        if (!result) break;
    }
    self.before_writing = nullptr;
    // The cleanup is the same for success and failure. The commit follows the removal of the
    // destination so that it covers that change.
    self.residency.remove(destination);
    self.node_buffers.remove_all();
    self.residency.commit();
    self.release_retired(true);
    return result;
}

// Fills one tile of the destination in one of two ways. A sink with the checkpoint policy is
// fetched as a cached cell and copied, while any other sink is computed by a segment that writes
// the tile itself.
Status GpuExecutor::Impl::render_tile(const Graph& graph, NodeId sink, const PixelRegion& region,
                                      const PixelRegion& tile, gpu::Texture& destination,
                                      std::uint32_t tile_size, const CancellationToken& token) {
    ++statistics.tiles;
    if (graph.node(sink).cache_policy() == CachePolicy::checkpoint) {
        // The image is requested for the whole cell and not just for the tile, so other tiles and
        // later renders that fall into this cell can use the same image.
        const PixelRegion cell = tile_cell(graph.descriptor(sink).size, tile_size, tile.x, tile.y);
        Result<NodeCache::Image> image = cached_image(graph, sink, cell, tile_size, token);
        if (!image) return std::move(image).error();
        // Begun only once the cell's image is at hand, so the error return above has no commands
        // to discard. After this line a failure must discard them.
        commands.begin();
        // The source offset counts from the cell and the target offset from the region. With a
        // cell at (512, 0), a tile at (512, 10) and a region at (300, 10), the copy reads from (0,
        // 10) and writes to (212, 0).
        Status copied =
            copy_from_cell(**image, {tile.x - cell.x, tile.y - cell.y, tile.width, tile.height},
                           destination, tile.x - region.x, tile.y - region.y);
        if (!copied) {
            commands.discard();
            return copied;
        }
        return submit_writing(token, "executor.copy", SegmentOutput{.into_render = true});
    }
    SegmentOutput output{.into_render = true};
    // Kernels write their own output format; a destination of another format
    // (a half-float frame) is filled by conversion instead. One of the same
    // format is written in place, through a view of the tile's rectangle when
    // the region holds several tiles, so no copy of the tile is made.
    const bool same_format =
        destination.descriptor().format == texture_format(graph.descriptor(sink).layout);
    // Declared outside the branches because output.texture may point into it until run_segment
    // returns.
    std::optional<gpu::Texture> in_place;
    // A tile equal to the region covers the whole destination, so no view is needed.
    if (tile == region && same_format) {
        output.texture = &destination;
    } else if (same_format) {
        // The view is placed relative to the region: for a region starting at x = 100, a tile at x
        // = 356 begins at column 256 of the destination.
        in_place.emplace(
            destination.view(tile.x - region.x, tile.y - region.y, tile.width, tile.height));
        output.texture = &*in_place;
    } else {
        // output.texture stays unset here. The destination and the tile's offset in it are passed
        // on instead, for the conversion.
        output.destination = &destination;
        output.destination_x = tile.x - region.x;
        output.destination_y = tile.y - region.y;
    }
    const SegmentPlan plan = plan_segment(graph, sink, tile, CheckpointHandling::stop, {});
    return run_segment(graph, plan, output, tile_size, token);
}

}  // namespace palomir::pipeline
