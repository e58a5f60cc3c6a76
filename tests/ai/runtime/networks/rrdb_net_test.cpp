/*
 * Compares RrdbNet with the output its upstream implementation saved, for a small configuration
 * and for the published one. run_ours builds a network from the given options, loads the
 * reference's weights into it by name and runs it on the saved input; the tests hold the result
 * against the saved output. The options have to describe the configuration given to the script, or
 * the weights do not fit the network. The last test runs no script and checks names, shapes and
 * the parameter count alone.
 */
#include "networks/rrdb_net.hpp"

#include <gtest/gtest.h>

#include "networks/network_registry.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::plugin {
namespace {

// Our network given the reference's weights, run on its input.
torch::Tensor run_ours(const RrdbOptions& options, const std::filesystem::path& weights) {
    RrdbNet network(options);
    const auto read = read_weights(weights.string(), "params_ema");
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they compile only
    // in functions that return void.
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(assign_weights(*network, read.weights), "");
    network->eval();
    const auto reference = read_weights((weights.parent_path() / "reference.safetensors").string());
    const c10::InferenceMode inference;
    return network->forward(reference.weights.at("input"));
}

torch::Tensor reference_output(const std::filesystem::path& folder) {
    return read_weights((folder / "reference.safetensors").string()).weights.at("output");
}

TEST(RrdbNet, ASmallNetworkGivesItsUpstreamOutputOnAnOddSizedPicture) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    // An odd size: the fold into four channels pads the picture and the
    // output is cropped back to twice the input.
    ASSERT_TRUE(test::make_reference(folder.path(), "rrdb",
                                     R"(--config '{"num_block":2,"num_feat":16}' )"
                                     "--size 23 17 --gain 1.4 --checkpoint"));
    const RrdbOptions options{.features = 16, .blocks = 2};
    const torch::Tensor expected = reference_output(folder.path());
    // Twice 23 x 17. Padded to the even 24 x 18 and left uncropped, the output would be 48 x 36.
    ASSERT_EQ(expected.sizes(), (std::vector<std::int64_t>{1, 3, 46, 34}));
    // Both as safetensors and as the checkpoint Python writes.
    for (const char* file : {"weights.safetensors", "weights.pth"}) {
        const torch::Tensor ours = run_ours(options, folder.path() / file);
        EXPECT_LT(test::largest_difference(ours, expected), 1e-4) << file;
    }
}

TEST(RrdbNet, ThePublishedConfigurationReadsTheUpstreamNamesAndGivesItsOutput) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    ASSERT_TRUE(
        test::make_reference(folder.path(), "rrdb", "--size 16 16 --gain 0.6 --checkpoint"));
    const torch::Tensor expected = reference_output(folder.path());
    const torch::Tensor ours = run_ours(RrdbOptions{}, folder.path() / "weights.safetensors");
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);

    // The catalogue's model, from the whole checkpoint as published
    // ("params_ema" and all).
    auto checkpoint = read_torch_checkpoint((folder.path() / "weights.pth").string());
    // Read without an entry, the names keep their params_ema prefix, so build_network has to find
    // the weights beneath it.
    ASSERT_EQ(checkpoint.problem, "");
    const auto model = networks::build_network("realesrgan-x2", std::move(checkpoint.weights));
    const auto input = read_weights((folder.path() / "reference.safetensors").string());
    const c10::InferenceMode inference;
    EXPECT_LT(test::largest_difference(model->forward(input.weights.at("input")), expected), 1e-4);
}

TEST(RrdbNet, ThePublishedConfigurationHasTheParametersOfRealEsrganX2) {
    // No reference needed: the names and shapes RealESRGAN_x2plus.pth holds.
    RrdbNet network(RrdbOptions{});
    const auto parameters = network->named_parameters();
    // A weight and a bias for each convolution: conv_first, 23 blocks of 3 x 5, and 5 more, so 2 x
    // 351 = 702.
    EXPECT_EQ(parameters.size(), 2U * (1 + 23 * 3 * 5 + 5));
    EXPECT_EQ(parameters["conv_first.weight"].sizes(), (std::vector<std::int64_t>{64, 12, 3, 3}));
    // Blocks count from 0, so 22 is the last of 23. The 192 inputs are the 64 features and four
    // outputs of 32 channels.
    EXPECT_EQ(parameters["body.22.rdb3.conv5.weight"].sizes(),
              (std::vector<std::int64_t>{64, 192, 3, 3}));
    EXPECT_EQ(parameters["body.0.rdb1.conv4.bias"].sizes(), (std::vector<std::int64_t>{32}));
    EXPECT_EQ(parameters["conv_last.weight"].sizes(), (std::vector<std::int64_t>{3, 64, 3, 3}));
    std::int64_t count = 0;
    for (const auto& item : parameters) count += item.value().numel();
    EXPECT_EQ(count, 16'703'171);
}

}  // namespace
}  // namespace palomir::ai::plugin
