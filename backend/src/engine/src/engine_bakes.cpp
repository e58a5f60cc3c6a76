/*
 * Connects the baker, which makes model results, with the store that holds them, and turns stored
 * images into GPU inputs for rendering. Requests go to the baker, while lookups go through results
 * to masks, change or removal_fill. Each of these tries a small cache of wrapped buffers first and
 * then the store, by way of baked_buffer. The three caches share one mutex and keep their most
 * recently used entry in front. A result that is not baked yet is a null pointer rather than an
 * error.
 */
#include "palomir/engine/engine_bakes.hpp"

#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::engine::detail {
namespace {

// What one request_all waits for: the outcomes still to come and the first error.
struct Join {
    // Guards the other fields, as outcomes may arrive from different threads.
    std::mutex mutex;
    std::size_t remaining = 0;
    std::optional<Error> failure;
    Bakes::Completion done;
};

}  // namespace

// store_ is used to construct baker_, so the class has to declare store_ first: members are
// initialized in the order of their declaration, not in the order of this list.
EngineBakes::EngineBakes(gpu::Device& device, pipeline::GpuExecutor& executor,
                         RenderScheduler& scheduler, pipeline::RenderOptions options,
                         BakedResultStore::Options store,
                         std::shared_ptr<const ai::ModelStore> models,
                         std::filesystem::path carried_models, BakerClock clock)
    : device_(device),
      store_(std::move(store)),
      baker_(executor, scheduler, options, store_, std::move(models), std::move(carried_models),
             std::move(clock)) {}

// The lookups capture this object by pointer, so the returned BakedResults must not be used after
// it is destroyed.
BakedResults EngineBakes::results() {
    return BakedResults{
        .masks = [this](Hash128 key) { return masks(key); },
        .change = [this](Hash128 key) { return change(key); },
        .removal_fill = [this](
                            Hash128 key, double left, double top, double right,
                            double bottom) { return removal_fill(key, left, top, right, bottom); },
    };
}

std::shared_ptr<const BakedImage> EngineBakes::find(Hash128 key) { return store_.find(key); }

// Calls the completion once, after the last outcome, with the first error to arrive, which need
// not belong to the first bake in the list. One failure does not cut the wait short. An empty list
// completes at once, inside this call.
void EngineBakes::request_all(std::span<const PendingBake> bakes, RenderPriority priority,
                              Completion completion, std::stop_token stop) {
    PALOMIR_CHECK(static_cast<bool>(completion), "the outcome is received");
    if (bakes.empty()) {
        completion(Status());
        return;
    }
    auto join = std::make_shared<Join>();
    // The full count is set before the first request, as an outcome may arrive while the loop is
    // still running. Counting up inside the loop could reach zero too early and complete after the
    // first bake.
    join->remaining = bakes.size();
    join->done = std::move(completion);
    for (const PendingBake& bake : bakes) {
        baker_.request(
            bake, priority,
            [join](const Status& outcome) {
                std::unique_lock lock(join->mutex);
                if (!outcome.ok() && !join->failure.has_value()) {
                    join->failure = outcome.error();
                }
                // With three bakes the count goes 3, 2, 1, 0, and only the callback that brings it
                // to 0 continues.
                if (--join->remaining > 0) {
                    return;
                }
                // The completion is moved out under the lock but called after unlocking, so the
                // caller's code never runs while the mutex is held.
                Completion done = std::move(join->done);
                Status final_status = join->failure.has_value() ? Status(*join->failure) : Status();
                lock.unlock();
                done(std::move(final_status));
            },
            stop);
    }
}

void EngineBakes::trim_memory(std::uint64_t bytes) { store_.set_memory_budget(bytes); }

std::uint64_t EngineBakes::clear() { return store_.clear(); }

void EngineBakes::request(const PendingBake& bake, RenderPriority priority, Completion completion,
                          std::stop_token stop) {
    baker_.request(
        bake, priority,
        [completion = std::move(completion)](const Status& outcome) { completion(outcome); },
        std::move(stop));
}

std::optional<Error> EngineBakes::require_models(const PendingBake& bake) {
    return baker_.require_models(bake);
}

std::optional<double> EngineBakes::progress(Hash128 key) { return baker_.progress(key); }

std::optional<Error> EngineBakes::compiled_model(const ai::ModelManifest& model) {
    return baker_.compiled_model(model);
}

void EngineBakes::release_models() { baker_.release_models(); }

void EngineBakes::stop() { baker_.stop(); }

// Has three outcomes: an empty optional when the store has no such result, an error when the
// stored image has the wrong shape, and otherwise the image together with its GPU buffer.
Result<std::optional<EngineBakes::BakedBuffer>> EngineBakes::baked_buffer(
    const Hash128& key, BakedFormat format, std::optional<std::uint32_t> channels,
    std::string_view label) {
    std::shared_ptr<const BakedImage> image = store_.find(key);
    if (image == nullptr) {
        return std::optional<BakedBuffer>();
    }
    // Without a channel count, any number of channels passes. A unorm8 image may be empty, but
    // other formats need a width and height above zero.
    const bool shaped = image->format == format &&
                        (!channels.has_value() || image->channels == *channels) &&
                        (format == BakedFormat::unorm8 || (image->width > 0 && image->height > 0));
    if (!shaped) {
        return Error(ErrorCode::internal,
                     "a baked result does not have the shape of its model's output")
            .with_detail("result", std::string(label))
            .with_detail("channels", std::int64_t{image->channels});
    }
    Result<gpu::Buffer> buffer = [&]() -> Result<gpu::Buffer> {
        if (image->byte_count() > 0) {
            // The buffer keeps the image, and so its samples, alive.
            return device_.wrap_shared_buffer(
                std::shared_ptr<const PageAlignedBuffer>(image, &image->samples),
                std::string(label));
        }
        // An image without samples has no memory to wrap, so a single allocated byte stands in and
        // the caller still receives a buffer. The image's own width and height go on saying that
        // it is empty.
        Result<PageAlignedBuffer> byte = PageAlignedBuffer::allocate(1);
        if (!byte.ok()) {
            return byte.error();
        }
        return device_.wrap_buffer(std::move(byte).value(), std::string(label));
    }();
    if (!buffer.ok()) {
        return buffer.error();
    }
    return std::optional<BakedBuffer>(
        BakedBuffer{.image = std::move(image), .buffer = std::move(buffer).value()});
}

// A linear search in which a hit moves to the front, and that order is what remember relies on to
// evict. splice relinks the list node without copying the entry.
template <typename T>
std::shared_ptr<const T> EngineBakes::cached(Cache<T>& cache, const Hash128& key) {
    const std::lock_guard lock(cache_mutex_);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().second;
        }
    }
    return nullptr;
}

// Drops the entry unused for longest once the limit is passed. With a limit of 2 and entries B, A,
// adding C gives C, B, A and then C, B. One removal is enough, since each call adds one entry.
// Callers that still hold the evicted pointer keep its value alive.
template <typename T>
void EngineBakes::remember(Cache<T>& cache, const Hash128& key, std::shared_ptr<const T> value,
                           std::size_t limit) {
    const std::lock_guard lock(cache_mutex_);
    cache.emplace_front(key, std::move(value));
    if (cache.size() > limit) {
        cache.pop_back();
    }
}

// The null result for masks not baked yet is not cached, so the next call asks the store again and
// finds them once they are there.
Result<std::shared_ptr<const operators::MaskRaster>> EngineBakes::masks(const Hash128& key) {
    if (auto hit = cached(masks_cache_, key)) {
        return hit;
    }
    Result<std::optional<BakedBuffer>> baked =
        baked_buffer(key, BakedFormat::unorm8, std::nullopt, "baked masks");
    if (!baked.ok()) {
        return baked.error();
    }
    if (!baked.value().has_value()) {
        return std::shared_ptr<const operators::MaskRaster>();
    }
    BakedBuffer& found = *baked.value();
    auto raster = std::make_shared<const operators::MaskRaster>(operators::MaskRaster{
        .width = found.image->width,
        .height = found.image->height,
        .channels = found.image->channels,
        .samples = std::make_shared<const gpu::Buffer>(std::move(found.buffer)),
        .identity = key,
    });
    remember(masks_cache_, key, raster, k_masks_cached);
    return raster;
}

// Works as masks does, but accepts only float16 images with exactly three channels and a size
// above zero.
Result<std::shared_ptr<const operators::ModelChange>> EngineBakes::change(const Hash128& key) {
    if (auto hit = cached(change_cache_, key)) {
        return hit;
    }
    Result<std::optional<BakedBuffer>> baked =
        baked_buffer(key, BakedFormat::float16, 3, "baked change");
    if (!baked.ok()) {
        return baked.error();
    }
    if (!baked.value().has_value()) {
        return std::shared_ptr<const operators::ModelChange>();
    }
    BakedBuffer& found = *baked.value();
    auto made = std::make_shared<const operators::ModelChange>(operators::ModelChange{
        .width = found.image->width,
        .height = found.image->height,
        .buffer = std::move(found.buffer),
        .key = key,
    });
    remember(change_cache_, key, made, k_changes_cached);
    return made;
}

// The rectangle is stored with the fill but is not part of the cache key. A hit returns the
// rectangle the entry was made with, so one key must always come with the same rectangle.
Result<std::shared_ptr<const operators::RemovalFill>> EngineBakes::removal_fill(
    const Hash128& key, double left, double top, double right, double bottom) {
    if (auto hit = cached(fill_cache_, key)) {
        return hit;
    }
    Result<std::optional<BakedBuffer>> baked =
        baked_buffer(key, BakedFormat::float16, 3, "baked removal fill");
    if (!baked.ok()) {
        return baked.error();
    }
    if (!baked.value().has_value()) {
        return std::shared_ptr<const operators::RemovalFill>();
    }
    BakedBuffer& found = *baked.value();
    auto fill = std::make_shared<const operators::RemovalFill>(operators::RemovalFill{
        .change =
            operators::ModelChange{
                .width = found.image->width,
                .height = found.image->height,
                .buffer = std::move(found.buffer),
                .key = key,
            },
        .left = left,
        .top = top,
        .right = right,
        .bottom = bottom,
    });
    remember(fill_cache_, key, fill, k_fills_cached);
    return fill;
}

}  // namespace palomir::engine::detail
