#pragma once

// What the baker's tests share: an engine whose bakes are the real ones over a
// store folder, a models folder and a folder of carried models that the test
// fills with tiny TorchScript models, a steady clock the test moves by hand,
// bakes of a picture of any size, and a job that holds the render thread.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model_test_support.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/model_store.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_bakes.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/operators/picture_source.hpp"
#include "plan_fixture.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::engine::testing {

namespace fs = std::filesystem;

// A steady clock that moves only when the test says so.
class ManualClock {
  public:
    void advance(std::chrono::seconds by) {
        offset_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
    }
    detail::BakerClock clock() {
        return detail::BakerClock{
            .now = [this] { return base_ + std::chrono::nanoseconds(offset_.load()); },
            .longest_sleep = std::chrono::milliseconds(2),
        };
    }

  private:
    const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset_{0};
};

// A model package compiled by the test, under the id and folder name of
// `base`, with a manifest whose files are the package's as written. Neither
// copied nor moved: the manifest points into it.
class TestPackage {
  public:
    TestPackage(const ai::ModelManifest& base, std::string_view source,
                std::string_view description,
                const std::vector<ai::testing::TestParameter>& parameters = {})
        : manifest_(base) {
        const palomir::testing::TempDir scratch;
        ai::testing::write_test_model(scratch / "package", source, description, parameters);
        for (std::size_t i = 0; i < contents_.size(); ++i) {
            contents_[i] = palomir::testing::read_text_file(
                scratch / "package" / std::string(ai::k_model_package_files[i]));
            files_[i] = ai::ModelFile{.path = ai::k_model_package_files[i],
                                      .url = {},
                                      .sha256 = {},
                                      .bytes = contents_[i].size()};
        }
        manifest_.files = files_;
    }
    TestPackage(const TestPackage&) = delete;
    TestPackage& operator=(const TestPackage&) = delete;

    const ai::ModelManifest& manifest() const { return manifest_; }
    ai::ModelManifest& manifest() { return manifest_; }

    // Installs the package into a models folder, with its installation record,
    // or for a carried model into the folder of carried models.
    void install(const fs::path& folder) const {
        const fs::path package = folder / manifest_.id / manifest_.compiled_folder;
        for (std::size_t i = 0; i < contents_.size(); ++i) {
            palomir::testing::write_text_file(package / std::string(ai::k_model_package_files[i]),
                                              contents_[i]);
        }
        if (manifest_.backend == ai::ModelBackend::coreml) {
            palomir::testing::write_text_file(folder / manifest_.id / "install.txt",
                                              ai::install_record(manifest_));
        }
    }
    // The module replaced by bytes of the same length that do not load.
    void damage(const fs::path& folder) const {
        palomir::testing::write_text_file(
            folder / manifest_.id / manifest_.compiled_folder / "model.pt",
            std::string(contents_[0].size(), 'x'));
    }
    void remove(const fs::path& folder) const { fs::remove_all(folder / manifest_.id); }

  private:
    ai::ModelManifest manifest_;
    std::array<std::string, 2> contents_;
    std::array<ai::ModelFile, 2> files_;
};

// An input of [1, channels, h, w] for any h and w, and one output.
inline std::string image_description(std::string_view output, std::uint32_t channels = 3) {
    return ai::testing::image_description("image", channels, output);
}

class BakeRig : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(models_folder());
        models_ = std::make_shared<ai::ModelStore>(models_folder(), false);
        EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.budgets = memory_budgets(std::uint64_t{8} << 30);
        options.render_options.tile_size = 64;
        Result<std::unique_ptr<Engine>> made = detail::create_engine(
            options,
            [this](gpu::Device& device, pipeline::GpuExecutor& executor, RenderScheduler& scheduler,
                   const EngineOptions& given,
                   const MemoryBudgets&) -> Result<std::unique_ptr<detail::Bakes>> {
                auto owned = std::make_unique<detail::EngineBakes>(
                    device, executor, scheduler, given.render_options,
                    BakedResultStore::Options{.folder = dir_ / "baked",
                                              .memory_budget = std::uint64_t{1} << 28,
                                              .disk_budget = std::uint64_t{1} << 30},
                    models_, dir_ / "carried", clock_.clock());
                bakes_ = owned.get();
                return std::unique_ptr<detail::Bakes>(std::move(owned));
            });
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        engine_ = std::move(made).value();
    }
    void TearDown() override {
        release_render_thread();
        if (engine_ != nullptr) {
            engine_->stop();
        }
        engine_.reset();
    }

    fs::path models_folder() const { return dir_ / "models"; }
    fs::path carried_folder() const { return dir_ / "carried"; }
    detail::Baker& baker() { return bakes_->baker(); }
    RenderScheduler& scheduler() { return *engine_->impl().scheduler; }

    // The bake of a `width` x `height` colour ramp (red across, green down,
    // blue 0.25, as half floats) by `model`, under a key made of `key`.
    PendingBake bake_of(const ai::ModelManifest& model, std::uint32_t width, std::uint32_t height,
                        std::uint64_t key) {
        const Source source = palomir::testing::picture_source(engine_->device(), width, height);
        pipeline::Graph graph;
        const auto node = std::make_shared<operators::PictureSourceNode>(std::get<1>(source));
        const Result<pipeline::NodeId> picture = graph.add(node, {});
        EXPECT_TRUE(picture.ok());
        return make_pending_bake(graph, model, picture.value(), Hash128{.high = 0xba4e, .low = key},
                                 "test", "");
    }

    std::uint64_t renders() { return scheduler().statistics().completed; }

    // Holds the render thread until release() (or the end of the test).
    void hold_render_thread() {
        held_ = std::make_shared<Holder>();
        std::shared_ptr<Holder> holder = held_;
        scheduler().submit(RenderJob{
            .priority = RenderPriority::interactive,
            .key = 0,
            .interrupt = false,
            .work =
                [holder](const CancellationToken&) {
                    holder->started.raise();
                    holder->released.wait();
                    return Status();
                },
            .completion = {},
            .cancellation = {},
        });
        holder->started.wait();
    }
    void release_render_thread() {
        if (held_ != nullptr) {
            held_->released.raise();
        }
    }

    struct Holder {
        Signal started;
        Signal released;
    };

    palomir::testing::TempDir dir_;
    ai::testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "caches"};
    ManualClock clock_;
    std::shared_ptr<ai::ModelStore> models_;
    std::unique_ptr<Engine> engine_;
    detail::EngineBakes* bakes_ = nullptr;
    std::shared_ptr<Holder> held_;
};

// Tiny models of the catalogue's kinds.
inline constexpr std::string_view k_identity = "def forward(self, image):\n    return image\n";
inline constexpr std::string_view k_doubling =
    "def forward(self, image):\n"
    "    return image.repeat_interleave(2, dim=2).repeat_interleave(2, dim=3)\n";

inline const ai::ModelManifest& catalogue_model(std::string_view id) {
    const ai::ModelManifest* model = ai::find_model(id);
    EXPECT_NE(model, nullptr) << id;
    return *model;
}

}  // namespace palomir::engine::testing
