#pragma once

// The GPU executor: renders a region of one node (the sink) of a pipeline
// graph. It cuts the region along the global tile grid, plans one segment of
// the graph per tile, lets the segment's nodes record their kernels into one
// command list and submits it through one queue, waiting each time. Images
// passed between nodes live in one reusable tile heap; images of checkpoint
// nodes are rendered per grid cell and kept in the node cache (packed, three
// floats a pixel, when their alpha is declared to be 1). Segments that
// exceed the texture-size limit or the memory and pixel budgets are halved, or
// one of their nodes is rendered ahead as a provided image. Chains of
// per-pixel nodes run as one pass, band by band, and the images only their
// chain reads never reach memory. The heap grows to
// the largest need and stays, except after a one-pixel segment above the
// budget, which no halving could help: its heap goes with it. A new heap is
// made with room to grow into that only a later, larger need touches. The textures
// of released cells and provided images are kept for the next images of their
// size and format (a photo rendered after another lands on memory already
// touched), as many as the cache's budget leaves room for beside its cells,
// and never more than the cells held at their most since the cache was last
// emptied: with the kept textures the cells take no more memory than without.
//
// Ownership: the engine owns one executor. It refers to the device and the
// kernel cache it was created with, which must outlive it, and owns its queue,
// command list, residency set, tile heap and node cache. Textures handed to
// render_into are borrowed for the call.
// Threads: one thread at a time (the engine's render thread); no lock of its
// own. render and render_into block until the work has finished. A
// GpuNodeContext is valid only during the encode_gpu call it is passed to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/objects.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/image.hpp"
#include "palomir/pipeline/node_cache.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

class KernelCache;

struct GpuExecutorOptions {
    // Soft limit of one segment's GPU memory (tile heap plus provided images),
    // in bytes: a segment above it is halved when halving saves enough.
    std::uint64_t segment_budget = 0;
    // Hard limit of one segment's tile heap, in bytes.
    std::uint64_t heap_limit = 0;
    // Soft limit of the tile heap a segment takes as it runs, passes
    // included, in bytes; 0 means none. A segment above it is halved when
    // halving saves enough. The budget judges segments as they would run node
    // by node, so a segment that passes do not bring as low as they bring the
    // render's largest one (a whole-image measurement beside a picture's
    // pieces) would otherwise grow the heap past what those need.
    std::uint64_t heap_target = 0;
    // The node cache's initial budget, in bytes.
    std::uint64_t cache_budget = 0;
    // Limit of one segment's pixel cost; 0 means none. Absent: 2^23 when the
    // device information's flag is set, else none.
    std::optional<std::uint64_t> segment_pixel_limit;
    // Measures GPU time per node type, submitting after every node.
    bool profile = false;
    // Runs each chain of per-pixel nodes of a segment (pixel_chains.hpp) as
    // one pass, band by band, its images passed along the chain in band
    // memory. Without it (and while profiling) every node is its own
    // dispatch over the whole segment: the reference the passes compute
    // exactly alike.
    bool fuse_pixel_chains = true;
};

struct ProfileRecord {
    std::string type;  // a node's name or "executor.copy"
    std::uint32_t submissions = 0;
    double gpu_seconds = 0.0;
};

// What the most recent render_into did.
struct ExecutorStatistics {
    std::uint32_t tiles = 0;
    std::uint32_t encoded_nodes = 0;
    std::uint32_t cache_hits = 0;
    std::uint32_t submissions = 0;  // failed ones included
    double gpu_seconds = 0.0;       // of the successful submissions
    std::uint64_t peak_heap_bytes = 0;
    std::uint64_t peak_segment_pixels = 0;
    std::uint32_t splits = 0;
    std::uint32_t provided_nodes = 0;
    std::uint32_t unsplit_segments = 0;
    // Cell and provided images rendered into a texture the executor kept
    // from an image it had let go of, instead of a new one.
    std::uint32_t reused_textures = 0;
    // Tile heaps made (a segment that needs more than the heap holds
    // replaces it).
    std::uint32_t heaps_made = 0;
    // Nodes run inside passes of per-pixel chains.
    std::uint32_t fused_nodes = 0;
    std::vector<ProfileRecord> profile;  // one per label, in order of first appearance
};

// One input image of a node: a texture holding `region` of the input's image,
// its texel (0, 0) being the region's top-left pixel. The region contains the
// part of what the node asked for that lies within the input image, and may be
// larger.
struct GpuImage {
    const gpu::Texture* texture = nullptr;
    PixelRegion region;
    const ImageDescriptor* descriptor = nullptr;
};

// Makes a node's own GPU buffers (lookup tables and the like) resident for the
// current render. Nodes call add before recording a dispatch that binds one;
// adding a buffer twice is harmless.
class NodeResidency {
  public:
    virtual ~NodeResidency() = default;
    virtual void add(const gpu::Buffer& buffer) = 0;
};

// Everything a node may use while it records its GPU work.
struct GpuNodeContext {
    gpu::CommandList& commands;  // the open recording
    NodeResidency& residency;
    KernelCache& kernels;
    std::span<const GpuImage> inputs;  // in input order
    gpu::Texture& output;              // holds exactly output_region
    PixelRegion output_region;
    const ImageDescriptor& output_descriptor;
};

struct RenderOptions {
    std::uint32_t tile_size = 0;  // the side of the square tiles, positive
};

class GpuExecutor {
  public:
    struct Impl;

    // Creates the executor's residency set, queue and command list; the first
    // creation error is returned.
    static Result<GpuExecutor> create(gpu::Device& device, KernelCache& kernels,
                                      GpuExecutorOptions options);

    explicit GpuExecutor(std::unique_ptr<Impl> impl);
    GpuExecutor(GpuExecutor&& other) noexcept;
    GpuExecutor& operator=(GpuExecutor&& other) noexcept;
    ~GpuExecutor();

    // Renders `region` of `sink` into a new shared texture of the region's size.
    // Errors: INVALID_ARGUMENT for an empty region or one outside the image;
    // those of texture creation and of render_into.
    Result<gpu::Texture> render(const Graph& graph, NodeId sink, const PixelRegion& region,
                                const RenderOptions& options, const CancellationToken& token);
    // Renders `region` of `sink` into `destination`, a texture of exactly the
    // region's size with the image's channel count and kernel-writable usage.
    // Errors: INVALID_ARGUMENT for a bad region or destination; CANCELLED;
    // GPU_MEMORY_BUDGET_EXCEEDED for a tile that needs more heap than the limit;
    // and those of texture, heap and pipeline creation, node encodings and
    // submissions, unchanged. After a failure the destination's contents are
    // undefined.
    Status render_into(const Graph& graph, NodeId sink, const PixelRegion& region,
                       gpu::Texture& destination, const RenderOptions& options,
                       const CancellationToken& token);
    // The same, calling `before_writing` once before the first submission
    // that writes the destination, after the images the render makes first
    // (its cells, say) and the recording of that submission: a caller still
    // reading the destination's previous contents on other threads finishes
    // there. A render that fails before writing it does not call it.
    Status render_into(const Graph& graph, NodeId sink, const PixelRegion& region,
                       gpu::Texture& destination, const RenderOptions& options,
                       const CancellationToken& token, const std::function<void()>& before_writing);

    // Sets the node cache's budget, releasing what it evicts.
    void set_cache_budget(std::uint64_t bytes);
    // Releases every cached cell, keeping the budget; of the textures kept
    // for the next images, at most `kept` bytes stay.
    void release_cached_cells(std::uint64_t kept = ~std::uint64_t{0});
    // Releases the cached cells of the checkpoints of `sink`'s ancestry that a
    // render of `region` of it with `options` would not read: of those a
    // tile's segment stops at (and the sink itself when it is one), the cells
    // outside what they read; of the checkpoints behind them, which such a
    // render reaches only through them, every cell, once every cell it reads
    // of those is cached. A cell that a node of the same hash reads stays. A
    // caller that renders an image once, part after part in an order it knows
    // (a picture from the top), calls it with what is left to render, so that
    // cells behind it hold no memory (their textures are not kept for later
    // images: the memory goes back at once). Contracts: `sink` is a node of the
    // graph, the tile size is positive, and `region` is not empty and lies
    // within the sink's image.
    void release_cells_outside(const Graph& graph, NodeId sink, const PixelRegion& region,
                               const RenderOptions& options);
    // Takes effect when the next segment is planned.
    void set_segment_budget(std::uint64_t bytes);
    std::uint64_t segment_budget() const;
    // GpuExecutorOptions::heap_target; takes effect when the next segment is
    // planned.
    void set_heap_target(std::uint64_t bytes);
    std::uint64_t heap_target() const;
    // The tile heap one unsplit segment over `region` of `node` takes as this
    // executor runs it (in passes or node by node), its result written into
    // the caller's texture. The region must be non-empty and within the
    // node's image (contract checks). Errors: those of the texture
    // footprints.
    Result<std::uint64_t> segment_heap_bytes(const Graph& graph, NodeId node,
                                             const PixelRegion& region,
                                             std::uint32_t tile_size) const;
    // Destroys the tile heap; the next segment that needs one creates it anew.
    void release_heap();

    const ExecutorStatistics& statistics() const;
    // With GpuExecutorOptions::profile, every render's profile added up since
    // the executor was made, one record per label in order of first
    // appearance; empty without it.
    const std::vector<ProfileRecord>& profile_totals() const;
    NodeCache& node_cache();
    // The most bytes of the tile heap one segment has used since the heap
    // was made; 0 without a heap.
    std::uint64_t heap_size() const;
    // The bytes of the textures kept from released images for the next ones.
    std::uint64_t kept_texture_bytes() const;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::pipeline
