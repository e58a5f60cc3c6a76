/*
 * Compares Scunet with the output its upstream implementation saved, for a small configuration and
 * for the published one. Each test has the script write weights, input and output into a folder of
 * its own, and outputs then loads those weights strictly by name and runs the network on that
 * input. The published weights also go through build_network, which picks the configuration from
 * the model id instead of from options.
 */
#include "networks/scunet.hpp"

#include <gtest/gtest.h>

#include "networks/network_registry.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::plugin {
namespace {

std::pair<torch::Tensor, torch::Tensor> outputs(const ScunetOptions& options,
                                                const std::filesystem::path& folder) {
    Scunet network(options);
    const auto read = read_weights((folder / "weights.safetensors").string());
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(assign_weights(*network, read.weights), "");
    network->eval();
    const auto reference = read_weights((folder / "reference.safetensors").string()).weights;
    const c10::InferenceMode inference;
    // Ours first, the reference's second; the callers' bindings rely on this order. The guard
    // above lasts until both are made, so the forward pass records no gradients.
    return {network->forward(reference.at("input")), reference.at("output")};
}

TEST(Scunet, ASmallNetworkGivesItsUpstreamOutputOnAnOddSizedPicture) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    // Padded to 64 x 64: the body then sees one shifted window.
    ASSERT_TRUE(
        test::make_reference(folder.path(), "scunet",
                             R"(--config '{"config":[2,2,2,2,2,2,2]}' --size 40 50 --gain 0.5)"));
    const auto [ours, expected] =
        outputs(ScunetOptions{.config = {2, 2, 2, 2, 2, 2, 2}}, folder.path());
    // The size of the input, not of the padded 64 x 64: the padding has to be cropped off again.
    EXPECT_EQ(expected.sizes(), (std::vector<std::int64_t>{1, 3, 40, 50}));
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);
}

TEST(Scunet, ThePublishedConfigurationReadsTheUpstreamNamesAndGivesItsOutput) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    // scunet_color_real_psnr: four blocks a stage, 64 channels.
    ASSERT_TRUE(test::make_reference(folder.path(), "scunet", "--size 64 64 --gain 0.5"));
    const auto [ours, expected] = outputs(ScunetOptions{}, folder.path());
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);

    // The catalogue's model.
    auto weights = read_weights((folder.path() / "weights.safetensors").string());
    // Takes the weights by move, so the map read above is not to be used after this line.
    const auto model = networks::build_network("scunet-color-real", std::move(weights.weights));
    const auto input = read_weights((folder.path() / "reference.safetensors").string());
    const c10::InferenceMode inference;
    EXPECT_LT(test::largest_difference(model->forward(input.weights.at("input")), expected), 1e-4);
}

}  // namespace
}  // namespace palomir::ai::plugin
