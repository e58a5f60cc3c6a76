/*
 * Creates the executor, submits its recordings one at a time and waits for each, and manages the
 * GPU memory held between them: cached cells, retired images, pooled textures and two heaps.
 * Images that leave the cache here go to `retired`; release_retired takes them out of the
 * residency set, then hands their textures to the pool or lets them go. The pool lives in the room
 * that the cache budget and cells_peak leave beside the cells, so set_cache_budget and
 * release_cached_cells trim it first and restart that peak afterwards. Changes to the residency
 * set take effect at a commit, which submit makes when one is pending.
 */
#include "palomir/pipeline/gpu_executor.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "executor_impl.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/pipeline/tile_plan.hpp"

namespace palomir::pipeline {

namespace {

// The default pixel limit of one segment on devices that ask for one.
constexpr std::uint64_t k_flagged_segment_pixel_limit = std::uint64_t{1} << 23;

}  // namespace

Error cancelled_error() { return Error(ErrorCode::cancelled, "the render was cancelled"); }

gpu::TextureDescriptor image_texture_descriptor(const Graph& graph, NodeId node,
                                                const PixelRegion& region) {
    return gpu::TextureDescriptor{
        .width = region.width,
        .height = region.height,
        .format = texture_format(graph.descriptor(node).layout),
        .storage = gpu::StorageMode::gpu_private,
        .usage = gpu::TextureUsage::shader_read_write,
        // Every image of every segment is named: the format is compiled so
        // that naming costs no parsing.
        .name = fmt::format(FMT_COMPILE("{} #{} ({}x{} at {}, {})"), graph.node(node).name(),
                            node.value, region.width, region.height, region.x, region.y),
    };
}

// Buffers are told apart by address, so one that several nodes use enters the set once and is
// removed once. The list holds bare pointers: a buffer must stay alive until remove_all has run.
void NodeBufferResidency::add(const gpu::Buffer& buffer) {
    if (std::ranges::find(buffers_, &buffer) != buffers_.end()) return;
    residency_->add(buffer);
    buffers_.push_back(&buffer);
}

void NodeBufferResidency::remove_all() {
    for (const gpu::Buffer* buffer : buffers_) residency_->remove(*buffer);
    buffers_.clear();
}

// node_buffers is built from the member: the parameter `residency` has been moved from by then,
// and the address it keeps must be the member's. That address is also why an Impl must never move,
// and why the executor holds it through a pointer.
GpuExecutor::Impl::Impl(gpu::Device& device, KernelCache& kernels, GpuExecutorOptions options,
                        gpu::ResidencySet residency, gpu::CommandQueue queue,
                        gpu::CommandList commands)
    : device(device),
      kernels(kernels),
      options(options),
      residency(std::move(residency)),
      queue(std::move(queue)),
      commands(std::move(commands)),
      cache(this->options.cache_budget),
      node_buffers(this->residency) {
    this->queue.add_residency_set(this->residency);
}

GpuExecutor::Impl::~Impl() {
    // The cached images and the heap go first; the members then go in reverse
    // order, the queue (which detaches the set) before the residency set.
    cache = NodeCache(0);
    pool.trim(0);
    heap.reset();
    transient_heap.reset();
}

// The token is looked at only before the recording is handed over; work already submitted runs to
// its end. A cancelled recording is discarded and not counted, while a failed submission counts in
// `submissions` but adds no time.
Status GpuExecutor::Impl::submit(const CancellationToken& token, std::string_view type) {
    if (token.is_cancelled()) {
        commands.discard();
        return cancelled_error();
    }
    // Textures, buffers and heaps added while recording become resident only by this commit, so it
    // must come before the work that uses them.
    if (residency.has_uncommitted_changes()) residency.commit();
    Result<gpu::SubmissionTiming> timing = queue.submit_and_wait(commands);
    ++statistics.submissions;
    if (!timing) return std::move(timing).error();
    const double seconds = timing->gpu_end - timing->gpu_start;
    statistics.gpu_seconds += seconds;
    if (options.profile) {
        PALOMIR_CHECK(!type.empty(), "every profiled submission holds the work of a node type");
        // The same time is booked twice: in the statistics, and in the totals over the executor's
        // whole life.
        for (std::vector<ProfileRecord>* records : {&statistics.profile, &profile_totals}) {
            auto record = std::ranges::find(*records, type, &ProfileRecord::type);
            if (record == records->end()) {
                records->push_back(ProfileRecord{std::string(type), 0, 0.0});
                // push_back may have moved the records, so the iterator is taken anew.
                record = records->end() - 1;
            }
            ++record->submissions;
            record->gpu_seconds += seconds;
        }
    }
    return {};
}

Status GpuExecutor::Impl::submit_writing(const CancellationToken& token, std::string_view type,
                                         const SegmentOutput& output) {
    if (output.into_render && before_writing != nullptr) {
        // Cleared before the call, so later segments of the same render find null and the callback
        // runs at most once. It runs before submit looks at the token, so a render cancelled right
        // here has already made the call.
        const std::function<void()>* call = std::exchange(before_writing, nullptr);
        (*call)();
    }
    return submit(token, type);
}

// Works in separate passes because the order matters: all removals from the residency set, one
// commit, then the textures. With `all`, an image that someone else still holds leaves the set and
// the list too, but its texture stays with that holder.
void GpuExecutor::Impl::release_retired(bool all, bool keep) {
    const auto releasable = [all](const NodeCache::Image& image) {
        return all || image.use_count() == 1;
    };
    bool released = false;
    for (const NodeCache::Image& image : retired) {
        if (!releasable(image)) continue;
        residency.remove(image->texture);
        released = true;
    }
    if (!released) return;
    // Committed before any texture is pooled or destroyed, so that the set in force never names
    // one that is gone.
    residency.commit();
    for (NodeCache::Image& image : retired) {
        if (!keep) break;
        // An image someone else still holds keeps its texture.
        if (!releasable(image) || image.use_count() != 1) continue;
        // The room is asked for anew each time. Taking the texture out of a const image is allowed
        // because the object was made mutable and this list is its one holder.
        pool.keep(std::move(const_cast<CachedImage&>(*image).texture), pool_room());
    }
    // Without `keep`, this is where the textures are freed, with the last reference to their
    // images.
    std::erase_if(retired, releasable);
}

std::uint64_t GpuExecutor::Impl::pool_room() const {
    const std::uint64_t limit = std::min(cache.budget(), cells_peak);
    // With a budget of 1000, a peak of 800 and 600 bytes of cells, the room is 200. Cells above
    // the limit give 0 where the unsigned subtraction would wrap.
    return limit > cache.used() ? limit - cache.used() : 0;
}

// Afterwards the pool's room is just what it holds, the budget permitting: with no cells and 300
// bytes pooled, both peak and room are 300.
void GpuExecutor::Impl::restart_cells_peak() { cells_peak = cache.used() + pool.bytes(); }

Result<gpu::Texture> GpuExecutor::Impl::image_texture(const gpu::TextureDescriptor& descriptor) {
    if (std::optional<gpu::Texture> kept = pool.take(descriptor)) {
        ++statistics.reused_textures;
        return std::move(*kept);
    }
    // The pool and the cells together stay within pool_room's limits, the
    // new texture counted among them.
    const std::uint64_t bytes = std::uint64_t{gpu::bytes_per_pixel(descriptor.format)} *
                                descriptor.width * descriptor.height;
    const std::uint64_t room = pool_room();
    // Trimmed before the new texture is made, so the two do not add up: a room of 100 and a
    // texture of 30 leave the pool 70. A texture larger than the room empties the pool but is
    // still created.
    pool.trim(room > bytes ? room - bytes : 0);
    return device.create_texture(descriptor);
}

Result<GpuExecutor> GpuExecutor::create(gpu::Device& device, KernelCache& kernels,
                                        GpuExecutorOptions options) {
    Result<gpu::ResidencySet> residency =
        device.create_residency_set("pipeline executor residency");
    if (!residency) return std::move(residency).error();
    Result<gpu::CommandQueue> queue = device.create_command_queue("pipeline executor queue");
    if (!queue) return std::move(queue).error();
    Result<gpu::CommandList> commands = device.create_command_list("pipeline executor commands");
    if (!commands) return std::move(commands).error();
    if (!options.segment_pixel_limit) {
        // An unset limit becomes 8,388,608 pixels (4096 x 2048, say) on flagged devices and 0 on
        // others.
        options.segment_pixel_limit = device.info().flag ? k_flagged_segment_pixel_limit : 0;
    }
    return GpuExecutor(
        std::make_unique<Impl>(device, kernels, options, std::move(residency).value(),
                               std::move(queue).value(), std::move(commands).value()));
}

GpuExecutor::GpuExecutor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is a complete type, as unique_ptr
// requires to delete it. A moved-from executor holds null, which the checks below catch.
GpuExecutor::GpuExecutor(GpuExecutor&& other) noexcept = default;
GpuExecutor& GpuExecutor::operator=(GpuExecutor&& other) noexcept = default;
GpuExecutor::~GpuExecutor() = default;

void GpuExecutor::set_cache_budget(std::uint64_t bytes) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    for (NodeCache::Image& image : impl_->cache.set_budget(bytes)) {
        impl_->retired.push_back(std::move(image));
    }
    impl_->release_retired(true);
    // A smaller budget narrows the pool's room even when no cell had to go, a case in which
    // release_retired may leave the pool untouched.
    impl_->pool.trim(impl_->pool_room());
    impl_->restart_cells_peak();
}

void GpuExecutor::release_cached_cells(std::uint64_t kept) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    const std::uint64_t budget = impl_->cache.budget();
    // A budget of 0 makes the cache hand back its cells; the budget is set again below.
    for (NodeCache::Image& image : impl_->cache.set_budget(0)) {
        impl_->retired.push_back(std::move(image));
    }
    // Back to its budget before the images go, so that the pool may keep them.
    (void)impl_->cache.set_budget(budget);
    impl_->release_retired(true);
    // `kept` bounds the bytes of textures that stay for image_texture to reuse; 0 empties the
    // pool.
    impl_->pool.trim(kept);
    impl_->restart_cells_peak();
}

// A first pass collects the keys of the cells a render of `region` reads, a second removes the
// other cells of the sink's checkpoints. Say the sink reads checkpoint B, itself made from
// checkpoint A: B's cells outside the region go at once, A's only when every cell needed of B is
// cached.
void GpuExecutor::release_cells_outside(const Graph& graph, NodeId sink, const PixelRegion& region,
                                        const RenderOptions& options) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    PALOMIR_CHECK(sink.value < graph.size(), "the sink is a node of the graph");
    PALOMIR_CHECK(options.tile_size > 0, "the tile size is positive");
    // The regions a render of `region` reads of every checkpoint its tiles stop at.
    const SegmentPlan plan = plan_segment(graph, sink, region, CheckpointHandling::stop, {});
    const bool sink_cached = graph.node(sink).cache_policy() == CachePolicy::checkpoint;
    // The target is never a boundary node of its own plan, so a sink that is itself a checkpoint
    // is added by hand.
    const auto read = [&](std::uint32_t id) {
        return plan.boundary[id] || (id == sink.value && sink_cached);
    };
    // The sink's ancestry: the checkpoints behind those the tiles stop at are
    // read only to make the cells of those.
    std::vector<bool> ancestor(std::size_t{sink.value} + 1, false);
    ancestor[sink.value] = true;
    // Walks from the sink down to 0, which works because inputs have lower ids than their readers:
    // a node is marked before its turn comes.
    for (std::uint32_t id = sink.value + 1; id-- > 0;) {
        if (!ancestor[id]) continue;
        for (const NodeId input : graph.inputs(NodeId{id})) ancestor[input.value] = true;
    }
    const auto cells_of = [&](std::uint32_t id) {
        // The grid spans the whole image and its rectangles become part of the keys, so a cell cut
        // differently, with another tile size, is not found.
        return tile_grid(bounds(graph.descriptor(NodeId{id}).size), options.tile_size);
    };
    // Nodes of equal hashes share their cells: a cell any of them reads stays.
    std::vector<Hash128> kept;
    bool all_cached = true;
    for (std::uint32_t id = 0; id <= sink.value; ++id) {
        if (!read(id)) continue;
        for (const PixelRegion& cell : cells_of(id)) {
            if (!intersect(cell, plan.regions[id]).empty()) {
                kept.push_back(cache_key(graph.hash(NodeId{id}), cell));
                all_cached = all_cached && impl_->cache.contains(kept.back());
            }
        }
    }
    // Behind them, cells go only once every cell the rest reads is made: a
    // cell still to be made would make their cells again.
    for (std::uint32_t id = 0; id <= sink.value; ++id) {
        if (!ancestor[id] || graph.node(NodeId{id}).cache_policy() != CachePolicy::checkpoint ||
            (!read(id) && !all_cached)) {
            continue;
        }
        for (const PixelRegion& cell : cells_of(id)) {
            const Hash128 key = cache_key(graph.hash(NodeId{id}), cell);
            if (std::ranges::find(kept, key) != kept.end()) continue;
            if (NodeCache::Image image = impl_->cache.remove(key)) {
                impl_->retired.push_back(std::move(image));
            }
        }
    }
    // The caller lets these go to hold less memory while it renders on: they
    // go back to the system, not into the pool.
    impl_->release_retired(true, false);
}

void GpuExecutor::set_segment_budget(std::uint64_t bytes) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    impl_->options.segment_budget = bytes;
}

std::uint64_t GpuExecutor::segment_budget() const {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    return impl_->options.segment_budget;
}

void GpuExecutor::set_heap_target(std::uint64_t bytes) {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    impl_->options.heap_target = bytes;
}

std::uint64_t GpuExecutor::heap_target() const {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    return impl_->options.heap_target;
}

// Plans without allocating anything. The target counts as having its own texture, so neither it
// nor the transient images of chains are in the result, only what the tile heap must hold.
Result<std::uint64_t> GpuExecutor::segment_heap_bytes(const Graph& graph, NodeId node,
                                                      const PixelRegion& region,
                                                      std::uint32_t tile_size) const {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    const SegmentPlan plan = plan_segment(graph, node, region, CheckpointHandling::stop, {});
    Result<SegmentMemory> memory = impl_->memory_as_run(graph, plan, true, tile_size);
    if (!memory) return std::move(memory).error();
    return memory->plan.size;
}

Result<SegmentMemory> GpuExecutor::Impl::memory_as_run(const Graph& graph, const SegmentPlan& plan,
                                                       bool output_has_texture,
                                                       std::uint32_t tile_size) const {
    std::vector<PixelChain> chains = chains_of(graph, plan);
    // Must run before the memory is planned: it marks the images that chains unpack for
    // themselves, and adds chains of lone readers, and those images then take no heap memory.
    unpacked_in_chains(device, graph, plan, tile_size, chains, fuses_pixel_chains());
    return plan_segment_memory(device, graph, plan, output_has_texture, tile_size, chains);
}

void GpuExecutor::Impl::drop_heap() {
    if (!heap) return;
    residency.remove(*heap);
    residency.commit();
    heap.reset();
    heap_used = 0;
}

std::uint64_t GpuExecutor::Impl::heap_capacity(std::uint64_t bytes) const {
    constexpr std::uint64_t k_growth = 4;
    const std::uint64_t room = bytes > ~std::uint64_t{0} / k_growth ? bytes : k_growth * bytes;
    // The limits bound only the extra room, never the need. With a budget of 300 MiB and a larger
    // heap limit, a need of 100 MiB gets 300, not 400, and a need of 350 MiB still gets 350.
    return std::max(bytes, std::min({room, options.segment_budget, options.heap_limit}));
}

void GpuExecutor::release_heap() {
    PALOMIR_CHECK(impl_ != nullptr, "an executor is used only while it has not been moved from");
    impl_->drop_heap();
    if (impl_->transient_heap) {
        impl_->residency.remove(*impl_->transient_heap);
        impl_->residency.commit();
        impl_->transient_heap.reset();
    }
}

std::vector<PixelChain> GpuExecutor::Impl::chains_of(const Graph& graph,
                                                     const SegmentPlan& plan) const {
    if (!fuses_pixel_chains()) return {};
    return plan_pixel_chains(graph, plan);
}

// The heap only grows: holding 64 MiB, a request for 32 returns at once and one for 96 replaces
// it. The old heap goes before the new one is made, so both never take memory together; if
// creation fails there is none, and the next call tries again.
Status GpuExecutor::Impl::reserve_transient_heap(std::uint64_t bytes) {
    if (bytes == 0 || (transient_heap && transient_heap->size() >= bytes)) return {};
    if (transient_heap) {
        residency.remove(*transient_heap);
        transient_heap.reset();
    }
    Result<gpu::Heap> created = device.create_heap({bytes, "pipeline transient heap"});
    if (!created) return std::move(created).error();
    transient_heap = std::make_unique<gpu::Heap>(std::move(created).value());
    // Left uncommitted: the next submit commits it ahead of the work that needs the heap.
    residency.add(*transient_heap);
    return {};
}

const ExecutorStatistics& GpuExecutor::statistics() const { return impl_->statistics; }

const std::vector<ProfileRecord>& GpuExecutor::profile_totals() const {
    return impl_->profile_totals;
}

NodeCache& GpuExecutor::node_cache() { return impl_->cache; }

// Reports the bytes segments have used, not the heap's capacity, which heap_capacity may have made
// up to four times larger.
std::uint64_t GpuExecutor::heap_size() const { return impl_->heap ? impl_->heap_used : 0; }

std::uint64_t GpuExecutor::kept_texture_bytes() const { return impl_->pool.bytes(); }

}  // namespace palomir::pipeline
