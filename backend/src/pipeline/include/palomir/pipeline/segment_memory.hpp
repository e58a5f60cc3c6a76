#pragma once

// The tile-heap placement of one segment's images: which images the heap
// holds, from which step to which, and at which offsets. The executor places
// every segment it runs so; callers size a memory budget from what a segment
// needs.
//
// Pure functions over the graph and the device's texture footprints: any
// thread.

#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/memory_plan.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/region.hpp"
#include "palomir/pipeline/segment_plan.hpp"

namespace palomir::pipeline {

struct SegmentMemory {
    std::vector<MemoryRequest> requests;
    std::vector<NodeId> nodes;  // the node of each request
    MemoryPlan plan;
    std::uint64_t provided_bytes = 0;  // the provided images, counted as heap textures
    // The images of the chains that live in band memory only: they take no
    // heap memory, and the most bytes one of them would take.
    std::vector<NodeId> transients;
    std::uint64_t transient_size = 0;
};

// The heap images of `plan`: boundary images assembled from their cells
// (several, or one packed cell), computed images, and the target unless
// `output_has_texture` (it is then written straight into the caller's
// texture). With `chains`, each chain runs as one pass: every image it reads
// or writes keeps its bytes from the chain's first node to its last, and its
// transient images (and the images it unpacks) take no heap memory. Errors: those of the texture
// footprints (a region beyond the texture-size limit).
Result<SegmentMemory> plan_segment_memory(const gpu::Device& device, const Graph& graph,
                                          const SegmentPlan& plan, bool output_has_texture,
                                          std::uint32_t tile_size,
                                          std::span<const PixelChain> chains = {});

// Adds to each chain the boundary images it may unpack in its pass
// (PixelChain::unpacked): read from the node cache, every piece a packed
// cell, and read by every node that reads it only in the rows of the pixels
// it writes (at its own pixel or along its row), each such node in a chain.
// With `lone_readers`, a reader outside every chain gets a chain of that node
// alone, which unpacks it. Each chain unpacks the region its own nodes read,
// so an image several chains read never takes heap memory: it is read from
// its cells once per chain instead of being assembled once and read from
// the heap by each.
void unpacked_in_chains(const gpu::Device& device, const Graph& graph, const SegmentPlan& plan,
                        std::uint32_t tile_size, std::vector<PixelChain>& chains,
                        bool lone_readers = false);

// The bytes of one unsplit segment over `region` of `node`, its heap and its
// provided images, as a tile of a band renders it: checkpoints from the node
// cache, the result copied out of the heap. The region must be non-empty and
// within the node's image (contract checks). Errors: those of
// plan_segment_memory.
Result<std::uint64_t> segment_bytes(const gpu::Device& device, const Graph& graph, NodeId node,
                                    const PixelRegion& region, std::uint32_t tile_size);

}  // namespace palomir::pipeline
