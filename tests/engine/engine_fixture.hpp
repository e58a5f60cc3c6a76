#pragma once

// An engine for the tests of its render operations, over baked results of
// which none is at hand, and pictures written for it to open.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"

namespace palomir::testing {

// Nothing is baked. Computing fails with INTERNAL "the test baker failed";
// every model runs unless `models_missing` is set.
class FailingBakes final : public engine::detail::Bakes {
  public:
    engine::BakedResults results() override { return {}; }
    std::shared_ptr<const engine::BakedImage> find(Hash128) override { return nullptr; }
    void request_all(std::span<const engine::PendingBake> bakes, engine::RenderPriority,
                     Completion completion, std::stop_token) override {
        requests += bakes.size();
        completion(Error(ErrorCode::internal, "the test baker failed"));
    }
    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override {
        if (!models_missing) return std::nullopt;
        return Error(ErrorCode::model_not_installed, "the model is not installed");
    }
    void release_models() override {}
    void stop() override {}

    bool models_missing = false;
    std::size_t requests = 0;  // bakes asked for
};

struct EngineRig {
    std::unique_ptr<engine::Engine> engine;
    FailingBakes* bakes = nullptr;
};

// An engine over the real kernel library with bands and tiles of `tile_size`;
// without `fuse_pixel_chains`, its executor runs every node on its own.
EngineRig make_engine(std::uint32_t tile_size = 256, bool fuse_pixel_chains = true);

// An 8-bit sRGB PNG of a colour ramp of that size at `path`.
void write_ramp_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

}  // namespace palomir::testing
