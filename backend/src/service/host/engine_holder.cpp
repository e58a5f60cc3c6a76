/*
 * Makes the render engine on the first request that needs it and hands the same one to later
 * requests. engine() turns the paths, model store and memory amount kept since construction into
 * options and creates the engine from them. A failed creation leaves nothing held, so the next
 * call tries again. use_bakes() has to come before the first successful engine() call.
 */
#include "palomir/service/engine_holder.hpp"

#include <utility>

#include "palomir/ai/model_store.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::service::detail {
namespace {

// Renders are tiled and banded by 1024 pixels; the store of baked results may
// keep 8 GiB on disk.
constexpr std::uint32_t k_tile_size = 1024;
// The 64-bit operand matters: 8 << 30 is 8,589,934,592, which does not fit in 32 bits.
constexpr std::uint64_t k_baked_disk_budget = std::uint64_t{8} << 30;

}  // namespace

engine::EngineOptions engine_options(const std::filesystem::path& kernel_library,
                                     const std::filesystem::path& baked_results_folder,
                                     std::shared_ptr<ai::ModelStore> model_store,
                                     std::uint64_t memory) {
    engine::EngineOptions options;
    options.kernel_library = kernel_library;
    // Zero means no amount was chosen, and the budgets EngineOptions starts with stay in place.
    if (memory != 0) {
        options.budgets = engine::memory_budgets(memory);
    }
    options.render_options.tile_size = k_tile_size;
    options.baked_results_folder = baked_results_folder.string();
    options.baked_disk_budget = k_baked_disk_budget;
    options.models = std::move(model_store);
    return options;
}

EngineHolder::EngineHolder(std::filesystem::path kernel_library,
                           std::filesystem::path baked_results_folder,
                           std::shared_ptr<ai::ModelStore> model_store, std::uint64_t memory)
    : kernel_library_(std::move(kernel_library)),
      baked_results_folder_(std::move(baked_results_folder)),
      model_store_(std::move(model_store)),
      memory_(memory) {}

Result<std::reference_wrapper<engine::Engine>> EngineHolder::engine() {
    if (engine_ != nullptr) {
        return std::ref(*engine_);
    }
    // Tested here and not in the constructor, so a holder without a kernel library can exist and
    // only requests for the engine fail.
    if (kernel_library_.empty()) {
        return invalid_argument("kernel_library", "the host was started without a kernel library",
                                "the request cannot be carried out");
    }
    const engine::EngineOptions options =
        engine_options(kernel_library_, baked_results_folder_, model_store_, memory_);
    Result<std::unique_ptr<engine::Engine>> made =
        make_bakes_ ? engine::detail::create_engine(options, make_bakes_)
                    : engine::Engine::create(options);
    if (!made.ok()) {
        return made.error();
    }
    engine_ = std::move(made).value();
    return std::ref(*engine_);
}

void EngineHolder::use_bakes(engine::detail::BakesFactory make_bakes) {
    // The factory is read only while the engine is being made, so one set later would have no
    // effect.
    PALOMIR_CHECK(engine_ == nullptr, "the bakes are chosen before the engine is made");
    make_bakes_ = std::move(make_bakes);
}

// The stopped engine stays held: a later engine() returns it and makes no second one.
void EngineHolder::stop() {
    if (engine_ != nullptr) {
        engine_->stop();
    }
}

}  // namespace palomir::service::detail
