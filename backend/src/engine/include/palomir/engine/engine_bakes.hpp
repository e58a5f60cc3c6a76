#pragma once

// The engine's single holder of baked results: the store of results and the
// baker that computes them, and the lookups through which planning reads
// stored results as the inputs operators expect (instance masks, a model
// change, a removal fill), each backed by a GPU buffer over the result's own
// memory and kept in a small cache of recent ones.
//
// Threads: every member may be called from any thread (see Bakes). The
// caches' mutex is held only to search and insert; store reads and buffer
// creation run without it, so two callers missing the same key both build an
// object and the later insertion is found first.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "palomir/engine/baked_results.hpp"
#include "palomir/engine/baker.hpp"
#include "palomir/engine/bakes.hpp"
#include "palomir/gpu/device.hpp"

namespace palomir::engine::detail {

class EngineBakes final : public Bakes {
  public:
    static constexpr std::size_t k_masks_cached = 16;
    static constexpr std::size_t k_changes_cached = 2;
    static constexpr std::size_t k_fills_cached = 16;

    // Throws std::system_error when the baker's threads cannot be started.
    EngineBakes(gpu::Device& device, pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
                pipeline::RenderOptions options, BakedResultStore::Options store,
                std::shared_ptr<const ai::ModelStore> models, std::filesystem::path carried_models,
                BakerClock clock = {});

    BakedResults results() override;
    std::shared_ptr<const BakedImage> find(Hash128 key) override;
    void request_all(std::span<const PendingBake> bakes, RenderPriority priority,
                     Completion completion, std::stop_token stop) override;
    void trim_memory(std::uint64_t bytes) override;
    std::uint64_t clear() override;
    // The render sessions' single requests, a bake's known failure and its
    // progress, from the baker.
    void request(const PendingBake& bake, RenderPriority priority, Completion completion,
                 std::stop_token stop) override;
    std::optional<Error> require_models(const PendingBake& bake) override;
    std::optional<double> progress(Hash128 key) override;
    std::optional<Error> compiled_model(const ai::ModelManifest& model) override;
    void release_models() override;
    void stop() override;

    BakedResultStore& store() { return store_; }
    Baker& baker() { return baker_; }

  private:
    struct BakedBuffer {
        std::shared_ptr<const BakedImage> image;
        gpu::Buffer buffer;
    };
    template <typename T>
    using Cache = std::list<std::pair<Hash128, std::shared_ptr<const T>>>;

    // The stored result of `key` over a GPU buffer, when it has the expected
    // format and, when given, channel count; nothing when none is stored.
    Result<std::optional<BakedBuffer>> baked_buffer(const Hash128& key, BakedFormat format,
                                                    std::optional<std::uint32_t> channels,
                                                    std::string_view label);

    Result<std::shared_ptr<const operators::MaskRaster>> masks(const Hash128& key);
    Result<std::shared_ptr<const operators::ModelChange>> change(const Hash128& key);
    Result<std::shared_ptr<const operators::RemovalFill>> removal_fill(const Hash128& key,
                                                                       double left, double top,
                                                                       double right, double bottom);

    template <typename T>
    std::shared_ptr<const T> cached(Cache<T>& cache, const Hash128& key);
    template <typename T>
    void remember(Cache<T>& cache, const Hash128& key, std::shared_ptr<const T> value,
                  std::size_t limit);

    gpu::Device& device_;
    BakedResultStore store_;
    std::mutex cache_mutex_;
    Cache<operators::MaskRaster> masks_cache_;
    Cache<operators::ModelChange> change_cache_;
    Cache<operators::RemovalFill> fill_cache_;
    Baker baker_;
};

}  // namespace palomir::engine::detail
