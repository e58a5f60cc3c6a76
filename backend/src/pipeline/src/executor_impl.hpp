#pragma once

// The executor's implementation object, shared by its sources: creation and
// submission (gpu_executor.cpp), the entry points and the tile loop
// (render.cpp) and the execution of one segment (segment_execution.cpp).
// Everything here runs on the executor's one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/kernel_cache.hpp"
#include "palomir/pipeline/memory_plan.hpp"
#include "palomir/pipeline/node_cache.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/segment_memory.hpp"
#include "palomir/pipeline/segment_plan.hpp"
#include "texture_pool.hpp"

namespace palomir::pipeline {

// Where a segment's target image goes: straight into `texture`, which holds
// exactly the segment region, or, when that is null, into a heap texture that
// is then copied into `destination` at (destination_x, destination_y); with
// `packed`, the destination is a packed cell (cell_packing.hpp) and the
// position is a pixel of it. `into_render` marks the segments that write the
// texture render_into was given (directly, through a view, or by the copy).
struct SegmentOutput {
    gpu::Texture* texture = nullptr;
    gpu::Texture* destination = nullptr;
    std::uint32_t destination_x = 0;
    std::uint32_t destination_y = 0;
    bool packed = false;
    bool into_render = false;
};

// The buffers nodes made resident during the current render.
class NodeBufferResidency final : public NodeResidency {
  public:
    explicit NodeBufferResidency(gpu::ResidencySet& residency) : residency_(&residency) {}

    void add(const gpu::Buffer& buffer) override;
    // Takes every listed buffer out of the set and empties the list.
    void remove_all();

  private:
    gpu::ResidencySet* residency_;
    std::vector<const gpu::Buffer*> buffers_;
};

struct GpuExecutor::Impl {
    Impl(gpu::Device& device, KernelCache& kernels, GpuExecutorOptions options,
         gpu::ResidencySet residency, gpu::CommandQueue queue, gpu::CommandList commands);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Submits the open recording with `type` as its profiling label.
    Status submit(const CancellationToken& token, std::string_view type);
    // submit, first calling the render's before_writing when the recording
    // writes the render's destination and it has not been called yet.
    Status submit_writing(const CancellationToken& token, std::string_view type,
                          const SegmentOutput& output);
    // Releases the retired images: all of them, or only those nobody else
    // holds; their textures go to the pool when `keep`, else to the system.
    void release_retired(bool all, bool keep = true);
    // Takes the tile heap out of the residency set and destroys it, when there is one.
    void drop_heap();
    // The size of a new tile heap for a segment that needs `bytes`: room for
    // the segments after it to need more, up to four times as much within the
    // segment budget and the heap limit. Segments place their images from the
    // heap's start, so its bytes beyond the largest need are never touched
    // and take no memory; without the room, each segment needing a little
    // more than the last would make a new heap whose every page is faulted
    // in (and zeroed) again.
    std::uint64_t heap_capacity(std::uint64_t bytes) const;
    // The most the texture pool may hold: what the node cache's budget, and
    // the most its cells held at once, leave beside its cells.
    std::uint64_t pool_room() const;
    // Sets cells_peak to what the cells and the pool hold now.
    void restart_cells_peak();
    // A texture of `descriptor` for an image to render: a kept one when one
    // fits, else a new one, for which the pool first makes room.
    Result<gpu::Texture> image_texture(const gpu::TextureDescriptor& descriptor);

    Status render_tile(const Graph& graph, NodeId sink, const PixelRegion& region,
                       const PixelRegion& tile, gpu::Texture& destination, std::uint32_t tile_size,
                       const CancellationToken& token);

    // The chains of per-pixel nodes the segment runs as passes: none unless
    // fusing, and none while profiling (which times every node on its own).
    std::vector<PixelChain> chains_of(const Graph& graph, const SegmentPlan& plan) const;
    bool fuses_pixel_chains() const { return options.fuse_pixel_chains && !options.profile; }
    // The heap memory of `plan` as run_segment runs it unsplit: its chains as
    // passes, unpacking what they may.
    Result<SegmentMemory> memory_as_run(const Graph& graph, const SegmentPlan& plan,
                                        bool output_has_texture, std::uint32_t tile_size) const;
    // Makes the transient heap hold at least `bytes`.
    Status reserve_transient_heap(std::uint64_t bytes);

    Status run_segment(const Graph& graph, const SegmentPlan& plan, const SegmentOutput& output,
                       std::uint32_t tile_size, const CancellationToken& token);
    Result<NodeCache::Image> cached_image(const Graph& graph, NodeId node, const PixelRegion& cell,
                                          std::uint32_t tile_size, const CancellationToken& token);
    Result<NodeCache::Image> provided_image(const Graph& graph, NodeId node,
                                            const PixelRegion& region, std::uint32_t tile_size,
                                            const CancellationToken& token);
    // Record into the open recording. copy_rectangle dispatches one of the
    // rectangle copies of copy_convert.hpp ("pipeline_copy_convert",
    // "pipeline_pack_rgb", "pipeline_unpack_rgb"); positions are pixels.
    Status copy_rectangle(std::string_view kernel, const gpu::Texture& source,
                          const gpu::TextureRegion& source_region, gpu::Texture& destination,
                          std::uint32_t destination_x, std::uint32_t destination_y);
    Status copy_or_convert(const gpu::Texture& source, const gpu::TextureRegion& source_region,
                           gpu::Texture& destination, std::uint32_t destination_x,
                           std::uint32_t destination_y);
    // A rectangle of a cached image, unpacked when it is packed, into a
    // four-channel destination of any format.
    Status copy_from_cell(const CachedImage& image, const gpu::TextureRegion& source_region,
                          gpu::Texture& destination, std::uint32_t destination_x,
                          std::uint32_t destination_y);

    // A new texture for `node`'s image over `region`, rendered by one segment;
    // the texture is resident when it returns successfully. A cell the cache
    // keeps packed (`cell`, and packs_cell) is rendered packed.
    Result<std::shared_ptr<CachedImage>> render_image(const Graph& graph, NodeId node,
                                                      const PixelRegion& region, bool cell,
                                                      std::uint32_t tile_size,
                                                      const CancellationToken& token);
    // Runs the two halves of a segment one after the other.
    Status run_halves(const Graph& graph, const SegmentPlan& first_plan, const SegmentPlan& whole,
                      const SegmentOutput& output, const PixelRegion& second,
                      std::uint32_t tile_size, const CancellationToken& token);

    gpu::Device& device;
    KernelCache& kernels;
    GpuExecutorOptions options;
    gpu::ResidencySet residency;
    gpu::CommandQueue queue;
    gpu::CommandList commands;
    NodeCache cache;
    std::unique_ptr<gpu::Heap> heap;
    // The most bytes of the heap one segment has used since it was made: the
    // heap's size as callers see it (GpuExecutor::heap_size).
    std::uint64_t heap_used = 0;
    // Where the transient images of per-pixel chains are placed, all at its
    // start: their kernels keep them in band memory, so these bytes are never
    // touched (never backed by memory) and may be shared.
    std::unique_ptr<gpu::Heap> transient_heap;
    std::vector<NodeCache::Image> retired;
    // Every image in `retired` was made by render_image, as a mutable object:
    // its one holder may take its texture for the pool.
    TexturePool pool;
    // The most the cells held at once since the cache was last emptied, the
    // textures kept then counted: with the pool beside them, the cells never
    // take more memory than they would without it.
    std::uint64_t cells_peak = 0;
    NodeBufferResidency node_buffers;
    ExecutorStatistics statistics;
    // The current render_into's before_writing until it is called, else null.
    const std::function<void()>* before_writing = nullptr;
    // The profile of every render since the executor was made.
    std::vector<ProfileRecord> profile_totals;
};

// The descriptor of every texture the executor makes for a node's image.
gpu::TextureDescriptor image_texture_descriptor(const Graph& graph, NodeId node,
                                                const PixelRegion& region);

// CANCELLED "the render was cancelled".
Error cancelled_error();

}  // namespace palomir::pipeline
