/*
 * Works out how much heap a segment needs before anything is recorded, and which packed boundary
 * images can skip the heap. Each image kept in the heap becomes a request with a size, an
 * alignment and the first and last step it is in use, and plan_memory turns the requests into
 * offsets and a total. When a segment runs with chains, unpacked_in_chains has to edit them first,
 * because the planning reads their unpacked lists to tell band memory from heap. The planning
 * makes the same choices as run_segment when it places textures, so the two must change together.
 */
#include "palomir/pipeline/segment_memory.hpp"

#include <algorithm>
#include <optional>

#include "cell_packing.hpp"
#include "executor_impl.hpp"
#include "palomir/pipeline/tile_plan.hpp"

namespace palomir::pipeline {

namespace {

bool listed_in_memory(std::span<const NodeId> ids, std::uint32_t value) {
    return std::ranges::find(ids, NodeId{value}) != ids.end();
}

// Whether a boundary image read from the node cache is assembled in the heap:
// when it spans several cells, or when its one cell is packed and so cannot
// be read in place.
bool assembled(const gpu::Device& device, const Graph& graph, NodeId node,
               const PixelRegion& region, std::uint32_t tile_size) {
    // Must agree with in_place in run_segment: an image reported here as not assembled gets no
    // texture, so it has to be readable from its single unpacked cell.
    const std::vector<PixelRegion> pieces = tile_grid(region, tile_size);
    if (pieces.size() > 1) return true;
    const PixelRegion cell = tile_cell(graph.descriptor(node).size, tile_size, region.x, region.y);
    return packs_cell(graph, node, cell, device.info().max_texture_size);
}

}  // namespace

// Steps number the computed nodes in id order from 1, leaving 0 for the assembly of boundary
// images and steps + 1 for the copy-out. With an empty chains span the result describes the
// segment run node by node, which is how budgets are judged.
Result<SegmentMemory> plan_segment_memory(const gpu::Device& device, const Graph& graph,
                                          const SegmentPlan& plan, bool output_has_texture,
                                          std::uint32_t tile_size,
                                          std::span<const PixelChain> chains) {
    const std::uint32_t target = plan.target.value;
    std::vector<std::uint32_t> step(std::size_t{target} + 1, 0);
    std::uint32_t steps = 0;
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (plan.computed[id]) step[id] = ++steps;
    }
    std::vector<std::uint32_t> last_use(std::size_t{target} + 1, 0);
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.computed[id]) continue;
        for (const NodeId input : graph.inputs(NodeId{id})) {
            last_use[input.value] = std::max(last_use[input.value], step[id]);
        }
    }

    // A chain's nodes run band by band side by side, so every image the chain
    // touches is in use for all of its steps; its transients live in band
    // memory.
    std::vector<bool> transient(std::size_t{target} + 1, false);
    // These defaults are neutral in the min and max below, so an image no chain touches keeps its
    // own lifetime.
    std::vector<std::uint32_t> pass_first(std::size_t{target} + 1, ~std::uint32_t{0});
    std::vector<std::uint32_t> pass_last(std::size_t{target} + 1, 0);
    for (const PixelChain& chain : chains) {
        for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
            transient[chain.nodes[i].value] = chain.transient[i];
        }
        for (const NodeId image : chain.unpacked) transient[image.value] = true;
        const std::uint32_t first = step[chain.nodes.front().value];
        const std::uint32_t last = step[chain.nodes.back().value];
        // For a chain over steps 2 to 4, an image read only at step 2 is held until 4, and one
        // written at step 3 is reserved from 2. An image touched by two chains is held from the
        // start of the earlier to the end of the later.
        const auto widen = [&](NodeId image) {
            pass_first[image.value] = std::min(pass_first[image.value], first);
            pass_last[image.value] = std::max(pass_last[image.value], last);
        };
        for (const NodeId node : chain.nodes) {
            widen(node);
            for (const NodeId input : graph.inputs(node)) widen(input);
        }
    }

    SegmentMemory memory;
    // Provided images have textures of their own outside the heap, so their bytes are summed apart
    // from the plan and callers add the two.
    for (const NodeId id : plan.provided) {
        Result<gpu::HeapAllocation> allocation = device.heap_texture_allocation(
            image_texture_descriptor(graph, id, plan.regions[id.value]));
        if (!allocation) return std::move(allocation).error();
        memory.provided_bytes += allocation->size;
    }
    for (std::uint32_t id = 0; id <= target; ++id) {
        MemoryRequest request;
        if (plan.boundary[id] && !listed_in_memory(plan.provided, id) &&
            assembled(device, graph, NodeId{id}, plan.regions[id], tile_size)) {
            // Assembled from its cells before the first node runs.
            request.first_step = 0;
            request.last_step = last_use[id];
        } else if (plan.computed[id] && id != target) {
            request.first_step = step[id];
            request.last_step = last_use[id];
        } else if (id == target && !output_has_texture) {
            // Lives until the copy-out after the last node.
            request.first_step = step[id];
            // With three computed nodes the target is written at step 3 and held through step 4.
            request.last_step = steps + 1;
        } else {
            // Takes no heap: a provided image, a cell read in place, a target written straight to
            // the output's texture, or an image the segment does not use.
            continue;
        }
        Result<gpu::HeapAllocation> allocation = device.heap_texture_allocation(
            image_texture_descriptor(graph, NodeId{id}, plan.regions[id]));
        if (!allocation) return std::move(allocation).error();
        if (transient[id]) {
            memory.transients.push_back(NodeId{id});
            // The largest size, not the sum, because run_segment creates every transient at offset
            // 0 of one heap: transients of 4 and 6 MiB need 6.
            memory.transient_size = std::max(memory.transient_size, allocation->size);
            continue;
        }
        request.first_step = std::min(request.first_step, pass_first[id]);
        request.last_step = std::max(request.last_step, pass_last[id]);
        request.size = allocation->size;
        request.alignment = allocation->alignment;
        // requests and nodes grow together, since run_segment pairs entry i of both with offset i
        // of the plan.
        memory.requests.push_back(request);
        memory.nodes.push_back(NodeId{id});
    }
    memory.plan = plan_memory(memory.requests);
    return memory;
}

// Finds boundary images whose cells are all packed and lets the chains that read them unpack them
// band by band. An image qualifies only as a whole: once listed in one chain it counts as
// transient for the entire segment, so a reader outside any pass would have no heap texture to
// read. With lone_readers set, a reader without a chain is given one of its own.
void unpacked_in_chains(const gpu::Device& device, const Graph& graph, const SegmentPlan& plan,
                        std::uint32_t tile_size, std::vector<PixelChain>& chains,
                        bool lone_readers) {
    const std::uint32_t target = plan.target.value;
    const auto chain_holding = [&](NodeId node) -> PixelChain* {
        const auto in = std::ranges::find_if(chains, [&](const PixelChain& chain) {
            return std::ranges::find(chain.nodes, node) != chain.nodes.end();
        });
        return in == chains.end() ? nullptr : &*in;
    };
    struct Read {
        NodeId reader;
        std::size_t index;
    };
    std::vector<Read> reads;
    for (std::uint32_t id = 0; id < target; ++id) {
        if (!plan.boundary[id] || listed_in_memory(plan.provided, id)) continue;
        const NodeId image{id};
        const ImageSize size = graph.descriptor(image).size;
        const bool all_packed = std::ranges::all_of(
            tile_grid(plan.regions[id], tile_size), [&](const PixelRegion& piece) {
                return packs_cell(graph, image, tile_cell(size, tile_size, piece.x, piece.y),
                                  device.info().max_texture_size);
            });
        if (!all_packed) continue;
        // Its readers, when every one reads it only in the rows of the pixels
        // it writes and is in a chain or may have one of its own.
        reads.clear();
        bool within_rows = true;
        bool in_passes = true;
        for (std::uint32_t reader = id + 1; reader <= target && within_rows; ++reader) {
            if (!plan.computed[reader]) continue;
            const Node& node = graph.node(NodeId{reader});
            const std::span<const NodeId> inputs = graph.inputs(NodeId{reader});
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                if (inputs[i] != image) continue;
                within_rows = within_rows && (node.reads_own_pixel(i) || node.reads_own_row(i));
                in_passes = in_passes && (lone_readers || chain_holding(NodeId{reader}) != nullptr);
                // A node that takes the image as two inputs is recorded twice, as each input may
                // need a different region.
                reads.push_back({NodeId{reader}, i});
            }
        }
        if (!within_rows || !in_passes || reads.empty()) continue;
        for (const Read& read : reads) {
            if (chain_holding(read.reader) != nullptr) continue;
            // A pass of the node alone unpacks the image a band at a time;
            // the node's own image is read outside the pass.
            const auto later = std::ranges::find_if(chains, [&](const PixelChain& chain) {
                return chain.nodes.front().value > read.reader.value;
            });
            // Inserting before the first chain that starts later keeps chains in node order, which
            // run_segment relies on when it looks for the target in the last one. The single false
            // keeps the node's own image in the heap.
            chains.insert(later, PixelChain{{read.reader}, {false}, {}, {}});
        }
        for (const Read& read : reads) {
            // Looked up again for each read, because the insertions above may have moved the
            // chains.
            PixelChain& chain = *chain_holding(read.reader);
            const PixelRegion needed =
                intersect(graph.node(read.reader)
                              .input_region(read.index, plan.regions[read.reader.value],
                                            graph.input_descriptors(read.reader)),
                          bounds(size));
            // One entry per image and chain: later reads widen its region, which stays at the same
            // index as the image.
            const auto listed = std::ranges::find(chain.unpacked, image);
            if (listed == chain.unpacked.end()) {
                chain.unpacked.push_back(image);
                chain.unpacked_regions.push_back(needed);
            } else {
                PixelRegion& region = chain.unpacked_regions[static_cast<std::size_t>(
                    listed - chain.unpacked.begin())];
                region = unite(region, needed);
            }
        }
    }
}

// Bytes for rendering the region of one node as a separate segment, with nothing provided, no
// chains and the target counted in the heap because the result is copied out.
Result<std::uint64_t> segment_bytes(const gpu::Device& device, const Graph& graph, NodeId node,
                                    const PixelRegion& region, std::uint32_t tile_size) {
    const SegmentPlan plan = plan_segment(graph, node, region, CheckpointHandling::stop, {});
    Result<SegmentMemory> memory = plan_segment_memory(device, graph, plan, false, tile_size);
    if (!memory) return std::move(memory).error();
    return memory->plan.size + memory->provided_bytes;
}

}  // namespace palomir::pipeline
