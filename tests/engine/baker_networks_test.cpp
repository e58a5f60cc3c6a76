// The baker on installed weights: an installed model holds its published
// weights, not a TorchScript module, and the baker runs them on the network
// the inference plugin builds for the model's id. The scene model's weights
// are seeded ones of a small configuration, made by transformers' UperNet in
// the reference environment (tools/models/upernet_reference.py); the tests
// that need them skip by name without it.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bake_rig.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;
using testing::BakeRig;
using testing::catalogue_model;
using testing::Outcomes;

// One tile of 64 pixels with a margin of 8, so that the small pictures of
// these tests run one small tile.
constexpr std::array<std::uint32_t, 1> k_small_tiles = {64};

class InstalledWeights : public BakeRig {
  protected:
    // `base` installed with the one file `weights` (copied in as `name`), its
    // manifest naming that file at its size.
    const ai::ModelManifest& install(const ai::ModelManifest& base, std::string_view name,
                                     const fs::path& weights) {
        const fs::path package = models_folder() / base.id / base.compiled_folder;
        fs::create_directories(package);
        fs::copy_file(weights, package / name);
        files_[0] = ai::ModelFile{
            .path = name, .url = {}, .sha256 = {}, .bytes = fs::file_size(package / name)};
        manifest_ = base;
        manifest_.files = files_;
        manifest_.input.tile_sizes = k_small_tiles;
        manifest_.tiles = {.tile_size = 64, .overlap = 8};
        palomir::testing::write_text_file(models_folder() / base.id / "install.txt",
                                          ai::install_record(manifest_));
        return manifest_;
    }

    Status bake(const ai::ModelManifest& model, std::uint64_t key) {
        const PendingBake pending = bake_of(model, 40, 24, key);
        key_ = pending.key;
        Outcomes outcomes;
        baker().request(pending, RenderPriority::analysis, outcomes.completion("bake"), {});
        return outcomes.wait_for(1)[0].status;
    }

    std::array<ai::ModelFile, 1> files_;
    ai::ModelManifest manifest_;
    Hash128 key_;
};

TEST_F(InstalledWeights, TheSceneModelsWeightsRunOnItsNetworkAndGiveItsTwoPlanes) {
    if (!fs::exists(PALOMIR_REFERENCE_PYTHON)) {
        GTEST_SKIP() << "skipped: no reference environment at " PALOMIR_REFERENCE_PYTHON
                        " (scripts/python-packages builds it)";
    }
    const fs::path made = dir_ / "made";
    const std::string command = std::string("'") + PALOMIR_REFERENCE_PYTHON + "' '" +
                                PALOMIR_UPERNET_REFERENCE_SCRIPT +
                                "' --config small --size 64 --self-test '" + made.string() + "' '" +
                                (dir_ / "all.safetensors").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ai::ModelManifest& scene = install(catalogue_model("upernet-convnext-tiny-scene"),
                                             "model.safetensors", made / "model.safetensors");

    const Status done = bake(scene, 0x5ce);
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    const std::shared_ptr<const BakedImage> masks = bakes_->find(key_);
    ASSERT_NE(masks, nullptr);
    ASSERT_EQ(masks->channels, 2U);
    ASSERT_EQ(masks->width, 40U);
    ASSERT_EQ(masks->height, 24U);
    // The planes are probabilities of disjoint classes of one softmax: the sky
    // and the ground never add up to more than the whole (one byte of
    // rounding each), and a network of seeded weights is sure of neither.
    const auto* sky = reinterpret_cast<const std::uint8_t*>(masks->samples.data());
    const std::uint8_t* ground = sky + std::size_t{40} * 24;
    int largest = 0;
    for (std::size_t i = 0; i < std::size_t{40} * 24; ++i) {
        EXPECT_LE(int{sky[i]} + int{ground[i]}, 256) << i;
        largest = std::max({largest, int{sky[i]}, int{ground[i]}});
    }
    EXPECT_LT(largest, 255);

    // The network runs every function of its model: another function's load
    // shares it rather than reading the weights again (here they are gone).
    const Result<const ai::CoreMLModel*> first = baker().loaded_model(scene, "");
    ASSERT_TRUE(first.ok());
    fs::remove(models_folder() / scene.id / scene.compiled_folder / "model.safetensors");
    const Result<const ai::CoreMLModel*> other = baker().loaded_model(scene, "tile_512");
    ASSERT_TRUE(other.ok()) << describe_error(other.error());
    EXPECT_NE(*other, *first);
    const Result<ai::Tensor> output = (*other)->predict(
        "image", ai::Tensor{.shape = {1, 3, 64, 64}, .values = std::vector<float>(3 * 64 * 64)},
        "regions");
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    EXPECT_EQ(output->shape, (std::vector<std::int64_t>{1, 2, 64, 64}));
}

TEST_F(InstalledWeights, AModelWithoutANetworkFailsToLoadSayingSo) {
    const fs::path weights = dir_ / "weights.safetensors";
    palomir::testing::write_text_file(weights, std::string(64, 'x'));
    ai::ModelManifest unknown = catalogue_model("scunet-color-real");
    unknown.id = "scunet-color-unknown";
    const ai::ModelManifest& installed = install(unknown, "weights.safetensors", weights);

    const Status done = bake(installed, 0xdead);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::model_load_failed);
    EXPECT_EQ(palomir::testing::text_detail(done.error(), "reason"),
              "no network is built for the model scunet-color-unknown");
}

TEST_F(InstalledWeights, WeightsThatCannotBeReadFailToLoadSayingWhy) {
    const fs::path weights = dir_ / "weights.safetensors";
    palomir::testing::write_text_file(weights, std::string(64, 'x'));
    const ai::ModelManifest& installed =
        install(catalogue_model("scunet-color-real"), "weights.safetensors", weights);

    const Status done = bake(installed, 0xbad);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::model_load_failed);
    EXPECT_NE(palomir::testing::text_detail(done.error(), "reason").find("weights.safetensors"),
              std::string::npos)
        << palomir::testing::text_detail(done.error(), "reason");
}

}  // namespace
}  // namespace palomir::engine
