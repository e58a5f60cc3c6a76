#pragma once

// Which cells the node cache keeps packed, and the texture of a packed cell.
// The cell of a checkpoint whose every alpha is 1 (alpha_is_one: its node
// declares it, or copies the alpha of such an input) is kept as
// three floats a pixel (a quarter less memory) in a single-channel texture
// three times as wide; the executor packs it when the cell is rendered and
// unpacks it, alpha 1 again, wherever it is read, so a packed cell reads back
// bit for bit as the cell rendered. A cell whose packed width would exceed
// the texture-size limit stays as rendered.
//
// Pure functions of the graph; any thread.

#include <cstdint>

#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

// Whether `cell` of `node` is kept packed on a device whose textures are at
// most `max_texture_size` pixels across.
bool packs_cell(const Graph& graph, NodeId node, const PixelRegion& cell,
                std::uint32_t max_texture_size);

// The single-channel texture that holds `cell` of `node` packed.
gpu::TextureDescriptor packed_cell_descriptor(const Graph& graph, NodeId node,
                                              const PixelRegion& cell);

}  // namespace palomir::pipeline
