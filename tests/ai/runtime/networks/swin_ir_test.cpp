/*
 * Compares SwinIr with the output its upstream implementation saved, for a small and for the
 * published configuration, and checks that weights of the wrong configuration are refused. Each
 * configuration exists twice, as JSON for the script and as SwinIrOptions for our network, and the
 * two have to agree. The script fills a folder, outputs loads its weights and runs its input, and
 * the results are compared element by element.
 */
#include "networks/swin_ir.hpp"

#include <gtest/gtest.h>

#include "networks/network_registry.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::plugin {
namespace {

// The real-world ×2 configuration of the published SwinIR-M weights, as the
// reference's configuration.
constexpr const char* k_published =
    R"('{"img_size":64,"window_size":8,"embed_dim":180,"depths":[6,6,6,6,6,6],)"
    R"("num_heads":[6,6,6,6,6,6],"mlp_ratio":2,"upscale":2,"img_range":1.0,)"
    R"("upsampler":"nearest+conv","resi_connection":"1conv"}')";

// The single quotes are part of the string: they keep the JSON one shell argument. The stages have
// different head counts, and both divide the 12 channels: 6 a head for 2 heads, 4 for 3.
constexpr const char* k_small =
    R"('{"img_size":16,"window_size":4,"embed_dim":12,"depths":[2,2],"num_heads":[2,3],)"
    R"("mlp_ratio":2,"upscale":2,"img_range":1.0,"upsampler":"nearest+conv",)"
    R"("resi_connection":"1conv"}')";

// Mirrors k_small. Its other settings, such as the MLP ratio and the scale, are not set here and
// so rest on the defaults of SwinIrOptions.
const SwinIrOptions k_small_options{
    .image_size = 16, .embed_dim = 12, .depths = {2, 2}, .heads = {2, 3}, .window = 4};

// Our network's output and the reference's for the reference's input.
std::pair<torch::Tensor, torch::Tensor> outputs(const SwinIrOptions& options,
                                                const std::filesystem::path& folder) {
    SwinIr network(options);
    const auto read = read_weights((folder / "weights.safetensors").string());
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(assign_weights(*network, read.weights), "");
    network->eval();
    const auto reference = read_weights((folder / "reference.safetensors").string()).weights;
    const c10::InferenceMode inference;
    return {network->forward(reference.at("input")), reference.at("output")};
}

TEST(SwinIr, ASmallNetworkGivesItsUpstreamOutput) {
    PALOMIR_NEEDS_REFERENCE();
    struct Case {
        const char* size;
        std::vector<std::int64_t> output;
    };
    // The training size, whose shifted-window masks come from the weights;
    // and an odd size padded to the window, with masks made for it.
    for (const auto& [size, shape] :
         {Case{"16 16", {1, 3, 32, 32}}, Case{"18 13", {1, 3, 36, 26}}}) {
        // A new folder for each size, so that the second round cannot read files left by the
        // first.
        const testing::TempDir folder;
        ASSERT_TRUE(test::make_reference(folder.path(), "swinir",
                                         std::string("--config ") + k_small + " --size " + size));
        const auto [ours, expected] = outputs(k_small_options, folder.path());
        // Twice the input and not twice the padded size: 18 x 13 fills windows of 4 as 20 x 16,
        // which uncropped would give 40 x 32.
        EXPECT_EQ(expected.sizes(), shape);
        EXPECT_LT(test::largest_difference(ours, expected), 1e-4) << size;
    }
}

TEST(SwinIr, ThePublishedConfigurationReadsTheUpstreamNamesAndGivesItsOutput) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    ASSERT_TRUE(test::make_reference(folder.path(), "swinir",
                                     std::string("--config ") + k_published + " --size 16 16"));
    const auto [ours, expected] = outputs(SwinIrOptions{}, folder.path());
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);

    // The catalogue's model.
    auto weights = read_weights((folder.path() / "weights.safetensors").string());
    const auto model = networks::build_network("swinir-real-x2", std::move(weights.weights));
    const auto input = read_weights((folder.path() / "reference.safetensors").string());
    const c10::InferenceMode inference;
    EXPECT_LT(test::largest_difference(model->forward(input.weights.at("input")), expected), 1e-4);

    // Weights of another configuration are refused, naming what does not fit.
    const testing::TempDir other;
    // These weights are sound in themselves but have 12 channels where the published configuration
    // has 180.
    ASSERT_TRUE(test::make_reference(other.path(), "swinir",
                                     std::string("--config ") + k_small + " --size 16 16"));
    auto small = read_weights((other.path() / "weights.safetensors").string());
    // Caught by hand and not with EXPECT_THROW, because the message is checked as well. An
    // exception of another type leaves the test and fails it.
    try {
        networks::build_network("swinir-real-x2", std::move(small.weights));
        ADD_FAILURE() << "the small configuration's weights were taken";
    } catch (const networks::NetworkError& error) {
        EXPECT_NE(std::string(error.what()).find("conv_first.weight"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace palomir::ai::plugin
