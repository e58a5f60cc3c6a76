#pragma once

// The host's one rendering engine, made when a request first needs it: making
// it loads the kernel library and starts the engine's threads, and many hosts
// never render. Every service that renders asks the holder and hands its error
// back to its own caller.
//
// Threads: the host queue only (no lock).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "palomir/engine/engine.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {
class ModelStore;
}  // namespace palomir::ai

namespace palomir::service::detail {

class EngineHolder {
  public:
    // An empty kernel library makes every engine request fail; `memory` 0
    // lets the engine size its budgets from the machine.
    EngineHolder(std::filesystem::path kernel_library, std::filesystem::path baked_results_folder,
                 std::shared_ptr<ai::ModelStore> model_store, std::uint64_t memory);
    EngineHolder(const EngineHolder&) = delete;
    EngineHolder& operator=(const EngineHolder&) = delete;

    // The engine, made on the first call. Errors: INVALID_ARGUMENT "the request
    // cannot be carried out" (argument "kernel_library") without a kernel
    // library; those of making the engine, which are not remembered: the next
    // call tries again.
    Result<std::reference_wrapper<engine::Engine>> engine();

    // Makes the engine with these baked results instead of the models' own:
    // tests stand in for models with it. Contract: no engine was made yet.
    void use_bakes(engine::detail::BakesFactory make_bakes);

    // Stops the engine's threads when there is an engine; makes none.
    void stop();

    // Whether an engine was made.
    bool has_engine() const { return engine_ != nullptr; }

    // Where the engine keeps its baked results; empty: in memory only.
    const std::filesystem::path& baked_results_folder() const { return baked_results_folder_; }

  private:
    const std::filesystem::path kernel_library_;
    const std::filesystem::path baked_results_folder_;
    const std::shared_ptr<ai::ModelStore> model_store_;
    const std::uint64_t memory_;
    engine::detail::BakesFactory make_bakes_;
    std::unique_ptr<engine::Engine> engine_;
};

// What the holder gives Engine::create.
engine::EngineOptions engine_options(const std::filesystem::path& kernel_library,
                                     const std::filesystem::path& baked_results_folder,
                                     std::shared_ptr<ai::ModelStore> model_store,
                                     std::uint64_t memory);

}  // namespace palomir::service::detail
