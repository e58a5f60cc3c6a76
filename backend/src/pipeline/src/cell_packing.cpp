/*
 * Decides whether a checkpoint's cell is kept as three floats a pixel, and describes its texture.
 * packed_cell_descriptor triples the width without checking it, so it relies on packs_cell having
 * accepted the cell.
 */
#include "cell_packing.hpp"

#include <fmt/format.h>

namespace palomir::pipeline {

bool packs_cell(const Graph& graph, NodeId node, const PixelRegion& cell,
                std::uint32_t max_texture_size) {
    const Node& image = graph.node(node);
    // Widened before tripling so that the product cannot wrap: under a limit of 16384, a width of
    // 5461 (16383) packs, 5462 (16386) does not.
    return image.cache_policy() == CachePolicy::checkpoint && alpha_is_one(graph, node) &&
           std::uint64_t{cell.width} * 3 <= max_texture_size;
}

gpu::TextureDescriptor packed_cell_descriptor(const Graph& graph, NodeId node,
                                              const PixelRegion& cell) {
    return gpu::TextureDescriptor{
        .width = cell.width * 3,
        .height = cell.height,
        .format = gpu::PixelFormat::r32_float,
        .storage = gpu::StorageMode::gpu_private,
        .usage = gpu::TextureUsage::shader_read_write,
        .name = fmt::format("{} #{} packed ({}x{} at {}, {})", graph.node(node).name(), node.value,
                            cell.width, cell.height, cell.x, cell.y),
    };
}

}  // namespace palomir::pipeline
