// Running one segment: keeping it within the texture-size limit and the
// budgets (halving, provided nodes), gathering its boundary images, placing its
// images in the tile heap, recording every node, copying the result out and
// submitting. Cell and provided images are segments of their own, so these
// operations call one another recursively; each nested segment finishes before
// the outer one touches the heap or begins recording.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cell_packing.hpp"
#include "executor_impl.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/copy_convert.hpp"
#include "palomir/pipeline/tile_plan.hpp"

namespace palomir::pipeline {

namespace {

using Wide = unsigned __int128;

std::uint32_t longer_side(const PixelRegion& region) {
    return std::max(region.width, region.height);
}

// Halves always copy out: into the whole's texture, or on into its destination.
SegmentOutput half_output(const SegmentOutput& output, const PixelRegion& whole,
                          const PixelRegion& half) {
    const std::uint32_t dx = half.x - whole.x;
    const std::uint32_t dy = half.y - whole.y;
    if (output.texture != nullptr) {
        return SegmentOutput{nullptr, output.texture, dx, dy, false, output.into_render};
    }
    return SegmentOutput{
        nullptr,       output.destination, output.destination_x + dx, output.destination_y + dy,
        output.packed, output.into_render};
}

bool listed(std::span<const NodeId> ids, std::uint32_t value) {
    return std::ranges::find(ids, NodeId{value}) != ids.end();
}

// Halving pays when the first half needs at most 60 % of the whole (bytes or
// pixels): the one rule run_segment halves by and fits_when_halved foresees.
bool halving_pays(std::uint64_t first, std::uint64_t whole) {
    return Wide{5} * first <= Wide{3} * whole;
}

// How many times over an image a one-pixel segment provides may be halved to
// fit the budget: into sixteen regions at most.
constexpr int k_provision_halvings = 4;

// Whether the segments of `region` of `node` fit `budget` node by node, the
// region halved where halving pays as run_segment halves it, at most `depth`
// times over.
Result<bool> fits_when_halved(const gpu::Device& device, const Graph& graph, NodeId node,
                              const PixelRegion& region, std::uint32_t tile_size,
                              std::uint64_t budget, int depth) {
    Result<std::uint64_t> bytes = segment_bytes(device, graph, node, region, tile_size);
    if (!bytes) return std::move(bytes).error();
    if (*bytes <= budget) return true;
    if (depth == 0 || longer_side(region) < 2) return false;
    const Halves halves = halve(region);
    Result<std::uint64_t> first = segment_bytes(device, graph, node, halves.first, tile_size);
    if (!first) return std::move(first).error();
    if (!halving_pays(*first, *bytes)) return false;
    for (const PixelRegion& half : {halves.first, halves.second}) {
        Result<bool> fits =
            fits_when_halved(device, graph, node, half, tile_size, budget, depth - 1);
        if (!fits || !*fits) return fits;
    }
    return true;
}

// The plan of a one-pixel segment whose heap, node by node, is over `budget`
// with one of its computed images provided instead: the image whose
// provision leaves the smallest heap (the first such image on a tie), when
// that heap fits the budget and the image's own segments do too. Nothing
// when no image does both.
Result<std::optional<SegmentPlan>> provision_within(const gpu::Device& device, const Graph& graph,
                                                    const SegmentPlan& plan,
                                                    bool output_has_texture,
                                                    std::uint32_t tile_size, std::uint64_t budget) {
    std::optional<SegmentPlan> best;
    std::uint64_t best_bytes = 0;
    for (std::uint32_t id = 0; id < plan.target.value; ++id) {
        if (!plan.computed[id]) continue;
        std::vector<NodeId> available = plan.provided;
        available.push_back(NodeId{id});
        SegmentPlan replanned =
            plan_segment(graph, plan.target, plan.region, CheckpointHandling::stop, available);
        Result<SegmentMemory> memory =
            plan_segment_memory(device, graph, replanned, output_has_texture, tile_size);
        if (!memory) return std::move(memory).error();
        const std::uint64_t bytes = memory->plan.size;
        if (bytes > budget || (best && bytes >= best_bytes)) continue;
        Result<bool> alone = fits_when_halved(device, graph, NodeId{id}, replanned.regions[id],
                                              tile_size, budget, k_provision_halvings);
        if (!alone) return std::move(alone).error();
        if (!*alone) continue;
        best = std::move(replanned);
        best_bytes = bytes;
    }
    return best;
}

}  // namespace

Status GpuExecutor::Impl::run_halves(const Graph& graph, const SegmentPlan& first_plan,
                                     const SegmentPlan& whole, const SegmentOutput& output,
                                     const PixelRegion& second, std::uint32_t tile_size,
                                     const CancellationToken& token) {
    if (Status first =
            run_segment(graph, first_plan, half_output(output, whole.region, first_plan.region),
                        tile_size, token);
        !first) {
        return first;
    }
    const SegmentPlan second_plan =
        plan_segment(graph, whole.target, second, CheckpointHandling::stop, whole.provided);
    return run_segment(graph, second_plan, half_output(output, whole.region, second), tile_size,
                       token);
}

Status GpuExecutor::Impl::run_segment(const Graph& graph, const SegmentPlan& plan,
                                      const SegmentOutput& output, std::uint32_t tile_size,
                                      const CancellationToken& token) {
    if (token.is_cancelled()) return cancelled_error();
    const std::uint32_t target = plan.target.value;

    // Every image must fit in one texture.
    const std::uint32_t max_side = device.info().max_texture_size;
    bool too_large = false;
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.computed[id] && !plan.boundary[id]) continue;
        too_large =
            too_large || plan.regions[id].width > max_side || plan.regions[id].height > max_side;
    }
    if (too_large && longer_side(plan.region) >= 2) {
        const Halves halves = halve(plan.region);
        ++statistics.splits;
        const SegmentPlan first =
            plan_segment(graph, plan.target, halves.first, CheckpointHandling::stop, plan.provided);
        return run_halves(graph, first, plan, output, halves.second, tile_size, token);
    }

    std::vector<PixelChain> chains = chains_of(graph, plan);
    unpacked_in_chains(device, graph, plan, tile_size, chains, fuses_pixel_chains());
    Result<SegmentMemory> memory =
        plan_segment_memory(device, graph, plan, output.texture != nullptr, tile_size, chains);
    if (!memory) return std::move(memory).error();
    // Budgets judge the segment as it would run node by node, so passes cut
    // a render into the same segments and only ever need less of the heap:
    // a segment that passes bring within the budget would otherwise grow the
    // heap to the budget instead of halving.
    Result<SegmentMemory> judged =
        chains.empty()
            ? memory
            : plan_segment_memory(device, graph, plan, output.texture != nullptr, tile_size);
    if (!judged) return std::move(judged).error();

    const std::uint64_t cost = segment_pixels(plan);
    const std::uint64_t required = judged->plan.size + judged->provided_bytes;
    const std::uint64_t budget = std::min(options.segment_budget, options.heap_limit);
    const std::uint64_t pixel_limit = options.segment_pixel_limit.value_or(0);
    const bool over_pixels = pixel_limit != 0 && pixel_limit < cost;

    if ((required > budget || over_pixels) && longer_side(plan.region) >= 2) {
        const Halves halves = halve(plan.region);
        const SegmentPlan first =
            plan_segment(graph, plan.target, halves.first, CheckpointHandling::stop, plan.provided);
        Result<SegmentMemory> first_memory =
            plan_segment_memory(device, graph, first, false, tile_size);
        if (!first_memory) return std::move(first_memory).error();
        const std::uint64_t first_required = first_memory->plan.size + first_memory->provided_bytes;
        const bool saves_bytes = required > budget && halving_pays(first_required, required);
        const bool saves_pixels = over_pixels && halving_pays(segment_pixels(first), cost);
        if (saves_bytes || saves_pixels) {
            ++statistics.splits;
            return run_halves(graph, first, plan, output, halves.second, tile_size, token);
        }
    }

    // A segment whose heap, as it runs, exceeds the heap target is halved
    // the same way, where halving saves enough of that heap.
    if (options.heap_target != 0 && memory->plan.size > options.heap_target &&
        longer_side(plan.region) >= 2) {
        const Halves halves = halve(plan.region);
        const SegmentPlan first =
            plan_segment(graph, plan.target, halves.first, CheckpointHandling::stop, plan.provided);
        Result<SegmentMemory> first_memory = memory_as_run(graph, first, false, tile_size);
        if (!first_memory) return std::move(first_memory).error();
        if (halving_pays(first_memory->plan.size, memory->plan.size)) {
            ++statistics.splits;
            return run_halves(graph, first, plan, output, halves.second, tile_size, token);
        }
    }

    // A one-pixel segment that no halving brings within the budget (a
    // reduction over the whole image) would map a heap far larger than the
    // render's, touched once and dropped. When providing one of its images
    // brings its heap within the budget, that image is rendered as a segment
    // of its own and the segment runs in the render's heap.
    if (judged->plan.size > budget && longer_side(plan.region) < 2 && !over_pixels) {
        Result<std::optional<SegmentPlan>> provided =
            provision_within(device, graph, plan, output.texture != nullptr, tile_size, budget);
        if (!provided) return std::move(provided).error();
        if (*provided) {
            ++statistics.provided_nodes;
            return run_segment(graph, **provided, output, tile_size, token);
        }
    }

    if (over_pixels) {
        if (const std::optional<NodeId> candidate = split_candidate(graph, plan)) {
            ++statistics.provided_nodes;
            std::vector<NodeId> available = plan.provided;
            available.push_back(*candidate);
            const SegmentPlan replanned =
                plan_segment(graph, plan.target, plan.region, CheckpointHandling::stop, available);
            return run_segment(graph, replanned, output, tile_size, token);
        }
        ++statistics.unsplit_segments;
    }

    // A packed copy-out of a target that ends a chain is packed band by band
    // in that chain's pass, right after the target's rows are computed: the
    // target then lives in band memory instead of the heap. Decided after
    // the halvings above, which judge the segment as it runs without it.
    const bool packs_in_pass = output.packed && output.texture == nullptr && !chains.empty() &&
                               chains.back().nodes.back() == plan.target;
    if (packs_in_pass) {
        chains.back().transient.back() = true;
        memory = plan_segment_memory(device, graph, plan, false, tile_size, chains);
        if (!memory) return std::move(memory).error();
    }

    const std::uint64_t heap_bytes = memory->plan.size;
    statistics.peak_heap_bytes = std::max(statistics.peak_heap_bytes, heap_bytes);
    statistics.peak_segment_pixels = std::max(statistics.peak_segment_pixels, cost);
    if (heap_bytes > options.heap_limit) {
        return Error(ErrorCode::gpu_memory_budget_exceeded,
                     fmt::format("a tile needs {} bytes of GPU memory, more than the budget of {} "
                                 "bytes",
                                 heap_bytes, options.heap_limit))
            .with_detail("required_bytes", static_cast<std::int64_t>(heap_bytes))
            .with_detail("budget_bytes", static_cast<std::int64_t>(options.heap_limit))
            .with_detail("tile_size", static_cast<std::int64_t>(tile_size));
    }

    // Boundary images: cell by cell from the node cache, or rendered ahead.
    using Piece = std::pair<NodeCache::Image, PixelRegion>;
    std::vector<std::vector<Piece>> pieces(std::size_t{target} + 1);
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.boundary[id]) continue;
        const PixelRegion& needed = plan.regions[id];
        if (!listed(plan.provided, id)) {
            const ImageSize size = graph.descriptor(NodeId{id}).size;
            for (const PixelRegion& piece : tile_grid(needed, tile_size)) {
                const PixelRegion cell = tile_cell(size, tile_size, piece.x, piece.y);
                Result<NodeCache::Image> image =
                    cached_image(graph, NodeId{id}, cell, tile_size, token);
                if (!image) return std::move(image).error();
                pieces[id].emplace_back(std::move(image).value(), piece);
            }
        } else {
            Result<NodeCache::Image> image =
                provided_image(graph, NodeId{id}, needed, tile_size, token);
            if (!image) return std::move(image).error();
            pieces[id].emplace_back(std::move(image).value(), needed);
        }
    }

    // The tile heap: kept while segments fit, replaced when one does not by
    // one with room to grow (heap_capacity).
    if (heap_bytes > 0 && (!heap || heap->size() < heap_bytes)) {
        if (heap) {
            residency.remove(*heap);
            heap.reset();
        }
        Result<gpu::Heap> created =
            device.create_heap({heap_capacity(heap_bytes), "pipeline tile heap"});
        if (!created) return std::move(created).error();
        heap = std::make_unique<gpu::Heap>(std::move(created).value());
        residency.add(*heap);
        heap_used = 0;
        ++statistics.heaps_made;
    }
    heap_used = std::max(heap_used, heap_bytes);

    std::vector<std::optional<gpu::Texture>> placed(std::size_t{target} + 1);
    for (std::size_t i = 0; i < memory->requests.size(); ++i) {
        const NodeId node = memory->nodes[i];
        Result<gpu::Texture> texture =
            heap->create_texture(image_texture_descriptor(graph, node, plan.regions[node.value]),
                                 memory->plan.offsets[i]);
        if (!texture) return std::move(texture).error();
        placed[node.value].emplace(std::move(texture).value());
    }
    if (Status reserved = reserve_transient_heap(memory->transient_size); !reserved) {
        return reserved;
    }
    for (const NodeId node : memory->transients) {
        Result<gpu::Texture> texture = transient_heap->create_texture(
            image_texture_descriptor(graph, node, plan.regions[node.value]), 0);
        if (!texture) return std::move(texture).error();
        placed[node.value].emplace(std::move(texture).value());
    }
    // Which chain each node belongs to, for the passes the recording opens
    // and closes around them.
    std::vector<const PixelChain*> chain_of(std::size_t{target} + 1, nullptr);
    std::vector<bool> unpacked(std::size_t{target} + 1, false);
    for (const PixelChain& chain : chains) {
        for (const NodeId node : chain.nodes) chain_of[node.value] = &chain;
        for (const NodeId image : chain.unpacked) unpacked[image.value] = true;
    }
    std::vector<std::int64_t> pass_origins;
    std::vector<gpu::RowPassTexture> pass_transients;
    // Which of the open pass's unpacked images it has unpacked so far.
    std::vector<bool> pass_unpacked;

    // A boundary image of one unpacked piece is read where it is; the others
    // were given a heap texture to be assembled in.
    const auto in_place = [&](std::uint32_t id) {
        return plan.boundary[id] && pieces[id].size() == 1 && !pieces[id].front().first->packed;
    };
    const auto image_of = [&](std::uint32_t id) -> GpuImage {
        const ImageDescriptor* descriptor = &graph.descriptor(NodeId{id});
        if (in_place(id)) {
            const CachedImage& image = *pieces[id].front().first;
            return {&image.texture, image.region, descriptor};
        }
        if (id == target && output.texture != nullptr) {
            return {output.texture, plan.region, descriptor};
        }
        PALOMIR_CHECK(placed[id].has_value(),
                      "every image a segment reads or writes has a texture");
        return {&*placed[id], plan.regions[id], descriptor};
    };

    commands.begin();
    std::string_view label;

    // The target's pixels of the segment's region into the output's
    // destination, packed or converted as the destination needs.
    const auto copy_out = [&]() -> Status {
        const GpuImage source = image_of(target);
        const gpu::TextureRegion rectangle{plan.region.x - source.region.x,
                                           plan.region.y - source.region.y, plan.region.width,
                                           plan.region.height};
        return output.packed
                   ? copy_rectangle("pipeline_pack_rgb", *source.texture, rectangle,
                                    *output.destination, output.destination_x, output.destination_y)
                   : copy_or_convert(*source.texture, rectangle, *output.destination,
                                     output.destination_x, output.destination_y);
    };

    // Boundary images spread over several cells or packed are assembled in
    // the heap.
    // Those chains unpack are assembled inside each chain's pass instead,
    // over the region `within` that its nodes read, each cell's rectangle at
    // the rows of the picture it holds.
    const auto assemble = [&](std::uint32_t id, const PixelRegion* within) -> Status {
        PALOMIR_CHECK(placed[id].has_value(),
                      "every image a segment reads or writes has a texture");
        const PixelRegion& assembled = plan.regions[id];
        bool unpacked_any = false;
        for (const auto& [image, held] : pieces[id]) {
            const PixelRegion area = within != nullptr ? intersect(held, *within) : held;
            if (area.empty()) continue;
            Status copied = copy_from_cell(
                *image,
                {area.x - image->region.x, area.y - image->region.y, area.width, area.height},
                *placed[id], area.x - assembled.x, area.y - assembled.y);
            if (!copied) return copied;
            if (within != nullptr) pass_origins.push_back(area.y);
            unpacked_any = true;
        }
        if (within != nullptr && unpacked_any) {
            pass_transients.push_back({&*placed[id], assembled.y});
        }
        return {};
    };
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.boundary[id] || in_place(id) || unpacked[id]) continue;
        label = "executor.copy";
        if (Status copied = assemble(id, nullptr); !copied) {
            commands.discard();
            return copied;
        }
    }

    std::vector<GpuImage> inputs;
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.computed[id]) continue;
        const NodeId node_id{id};
        const Node& node = graph.node(node_id);
        if (options.profile && !label.empty()) {
            if (Status submitted = submit_writing(token, label, output); !submitted)
                return submitted;
            commands.begin();
        }
        label = node.name();
        inputs.clear();
        for (const NodeId input : graph.inputs(node_id)) inputs.push_back(image_of(input.value));
        const GpuImage own = image_of(id);
        // The image of a computed node is either the output texture or a
        // placed one; both are writable.
        gpu::Texture& output_texture =
            id == target && output.texture != nullptr ? *output.texture : *placed[id];
        GpuNodeContext context{commands,
                               node_buffers,
                               kernels,
                               inputs,
                               output_texture,
                               own.region,
                               graph.descriptor(node_id)};
        const PixelChain* chain = chain_of[id];
        if (chain != nullptr && chain->nodes.front() == node_id) {
            commands.begin_row_pass();
            pass_origins.clear();
            pass_transients.clear();
            pass_unpacked.assign(chain->unpacked.size(), false);
        }
        // The images the pass unpacks are unpacked just before the first of
        // its nodes that reads them: their rows in band memory then live only
        // from there on, and may take the band memory of rows the pass has
        // finished with.
        for (std::size_t i = 0; chain != nullptr && i < chain->unpacked.size(); ++i) {
            if (pass_unpacked[i] || !listed(graph.inputs(node_id), chain->unpacked[i].value)) {
                continue;
            }
            pass_unpacked[i] = true;
            if (Status copied = assemble(chain->unpacked[i].value, &chain->unpacked_regions[i]);
                !copied) {
                commands.discard();
                return copied;
            }
        }
        if (Status encoded = node.encode_gpu(context); !encoded) {
            commands.discard();
            return encoded;
        }
        ++statistics.encoded_nodes;
        if (chain != nullptr) {
            // Every image of a chain lies in the same picture rows.
            pass_origins.push_back(own.region.y);
            const auto position = std::ranges::find(chain->nodes, node_id) - chain->nodes.begin();
            if (chain->transient[static_cast<std::size_t>(position)]) {
                pass_transients.push_back({&output_texture, own.region.y});
            }
            ++statistics.fused_nodes;
            if (chain->nodes.back() == node_id) {
                if (packs_in_pass && id == target) {
                    if (Status copied = copy_out(); !copied) {
                        commands.discard();
                        return copied;
                    }
                    pass_origins.push_back(plan.region.y);
                }
                commands.end_row_pass(pass_origins, pass_transients);
            }
        }
    }

    if (output.texture == nullptr && !packs_in_pass) {
        if (options.profile && !label.empty()) {
            if (Status submitted = submit_writing(token, label, output); !submitted)
                return submitted;
            commands.begin();
        }
        label = "executor.copy";
        if (Status copied = copy_out(); !copied) {
            commands.discard();
            return copied;
        }
    }

    if (Status submitted = submit_writing(token, label, output); !submitted) return submitted;
    pieces.clear();
    // A segment that no halving can bring within the budget (one pixel of a
    // reduction over the whole image) may need a heap far larger than every
    // other segment; that heap goes with it instead of staying on top of the
    // memory of everything rendered after it.
    if (heap_bytes > budget && longer_side(plan.region) < 2) {
        placed.clear();
        drop_heap();
    }
    release_retired(false);
    return {};
}

Result<std::shared_ptr<CachedImage>> GpuExecutor::Impl::render_image(
    const Graph& graph, NodeId node, const PixelRegion& region, bool cell, std::uint32_t tile_size,
    const CancellationToken& token) {
    // A packed cell is rendered in the heap and packed as it is copied out.
    const bool packed = cell && packs_cell(graph, node, region, device.info().max_texture_size);
    Result<gpu::Texture> texture =
        image_texture(packed ? packed_cell_descriptor(graph, node, region)
                             : image_texture_descriptor(graph, node, region));
    if (!texture) return std::move(texture).error();
    const SegmentPlan plan = plan_segment(graph, node, region, CheckpointHandling::stop, {});
    auto image = std::make_shared<CachedImage>(
        CachedImage{std::move(texture).value(), region, segment_pixels(plan), packed});
    residency.add(image->texture);
    const SegmentOutput output = packed ? SegmentOutput{nullptr, &image->texture, 0, 0, true}
                                        : SegmentOutput{&image->texture};
    if (Status rendered = run_segment(graph, plan, output, tile_size, token); !rendered) {
        residency.remove(image->texture);
        return std::move(rendered).error();
    }
    return image;
}

Result<NodeCache::Image> GpuExecutor::Impl::cached_image(const Graph& graph, NodeId node,
                                                         const PixelRegion& cell,
                                                         std::uint32_t tile_size,
                                                         const CancellationToken& token) {
    const Hash128 key = cache_key(graph.hash(node), cell);
    if (NodeCache::Image found = cache.find(key)) {
        ++statistics.cache_hits;
        return found;
    }
    Result<std::shared_ptr<CachedImage>> rendered =
        render_image(graph, node, cell, true, tile_size, token);
    if (!rendered) return std::move(rendered).error();
    NodeCache::Image image = std::move(rendered).value();
    for (NodeCache::Image& released : cache.insert(key, image)) {
        retired.push_back(std::move(released));
    }
    // The new cell takes room the pool may have had.
    cells_peak = std::max(cells_peak, cache.used());
    pool.trim(pool_room());
    return image;
}

Result<NodeCache::Image> GpuExecutor::Impl::provided_image(const Graph& graph, NodeId node,
                                                           const PixelRegion& region,
                                                           std::uint32_t tile_size,
                                                           const CancellationToken& token) {
    Result<std::shared_ptr<CachedImage>> rendered =
        render_image(graph, node, region, false, tile_size, token);
    if (!rendered) return std::move(rendered).error();
    NodeCache::Image image = std::move(rendered).value();
    // Leaves the residency set once the segments reading it have finished.
    retired.push_back(image);
    return image;
}

Status GpuExecutor::Impl::copy_rectangle(std::string_view kernel, const gpu::Texture& source,
                                         const gpu::TextureRegion& source_region,
                                         gpu::Texture& destination, std::uint32_t destination_x,
                                         std::uint32_t destination_y) {
    Result<const gpu::ComputePipeline*> pipeline = kernels.pipeline({std::string(kernel), {}});
    if (!pipeline) return std::move(pipeline).error();
    const kernels::CopyConvertRegion constants{source_region.x,     source_region.y,
                                               destination_x,       destination_y,
                                               source_region.width, source_region.height};
    const std::array textures{gpu::TextureBinding{0, &source},
                              gpu::TextureBinding{1, &destination}};
    const std::array bytes{gpu::BytesBinding{0, std::as_bytes(std::span(&constants, 1))}};
    return commands.dispatch(**pipeline, {textures, {}, bytes},
                             {source_region.width, source_region.height, 1});
}

Status GpuExecutor::Impl::copy_or_convert(const gpu::Texture& source,
                                          const gpu::TextureRegion& source_region,
                                          gpu::Texture& destination, std::uint32_t destination_x,
                                          std::uint32_t destination_y) {
    if (source.descriptor().format == destination.descriptor().format) {
        commands.copy(source, source_region, destination, destination_x, destination_y);
        return {};
    }
    return copy_rectangle("pipeline_copy_convert", source, source_region, destination,
                          destination_x, destination_y);
}

Status GpuExecutor::Impl::copy_from_cell(const CachedImage& image,
                                         const gpu::TextureRegion& source_region,
                                         gpu::Texture& destination, std::uint32_t destination_x,
                                         std::uint32_t destination_y) {
    if (image.packed) {
        return copy_rectangle("pipeline_unpack_rgb", image.texture, source_region, destination,
                              destination_x, destination_y);
    }
    return copy_or_convert(image.texture, source_region, destination, destination_x, destination_y);
}

}  // namespace palomir::pipeline
