// The scene model's network against the upstream implementation: transformers'
// UperNetForSemanticSegmentation with a ConvNeXt backbone, built from its
// configuration with seeded weights by tools/models/upernet_reference.py,
// saves its weights, a picture and its logits; ours loads those weights by
// their upstream names and must give the same logits.

#include "networks/upernet_convnext.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "networks/network_registry.hpp"
#include "networks/scene_regions.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::networks {
namespace {

// Runs the reference script; the weights, "input" and "logits" it saved.
NamedTensors reference(const std::filesystem::path& folder, const std::string& config) {
    const std::filesystem::path file = folder / (config + ".safetensors");
    const std::string command = std::string("'") + PALOMIR_REFERENCE_PYTHON + "' '" +
                                PALOMIR_UPERNET_REFERENCE_SCRIPT + "' --config " + config +
                                " --size 64 '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    plugin::WeightsRead read = plugin::read_weights(file.string());
    EXPECT_EQ(read.problem, "");
    return std::move(read.weights);
}

class UperNetConvNextReference : public ::testing::TestWithParam<const char*> {};

// "small" keeps every kind of layer at a few channels; "tiny" is the published
// ConvNeXt-T configuration (depths 3, 3, 9, 3; 96 to 768 channels; 512 head
// channels; 150 classes), so that every shape of the real checkpoint is read.
TEST_P(UperNetConvNextReference, GivesTheUpstreamLogitsOnSeededWeights) {
    PALOMIR_NEEDS_REFERENCE();
    const palomir::testing::TempDir folder;
    NamedTensors tensors = reference(folder.path(), GetParam());
    ASSERT_TRUE(tensors.count("input") && tensors.count("logits"));
    const torch::Tensor input = tensors.at("input");
    const torch::Tensor expected = tensors.at("logits");
    const std::unique_ptr<Network> network = make_upernet_convnext(tensors);
    const c10::InferenceMode inference;
    const torch::Tensor logits = network->forward(input);
    ASSERT_EQ(logits.sizes(), expected.sizes());
    EXPECT_LT(plugin::test::largest_difference(logits, expected), 1e-4) << GetParam();

    if (std::string(GetParam()) == "tiny") {
        const UperNetConvNextShape shape = upernet_convnext_shape(tensors);
        EXPECT_EQ(shape.depths, (std::vector<std::int64_t>{3, 3, 9, 3}));
        EXPECT_EQ(shape.hidden_sizes, (std::vector<std::int64_t>{96, 192, 384, 768}));
        EXPECT_EQ(shape.head_channels, 512);
        EXPECT_EQ(shape.classes, 150);
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, UperNetConvNextReference,
                         ::testing::Values("small", "tiny"));

TEST(UperNetConvNext, WeightsOfAnotherShapeAreRefusedByName) {
    PALOMIR_NEEDS_REFERENCE();
    const palomir::testing::TempDir folder;
    NamedTensors tensors = reference(folder.path(), "small");
    NamedTensors missing = tensors;
    missing.erase("decode_head.fpn_bottleneck.conv.weight");
    try {
        (void)make_upernet_convnext(missing);
        ADD_FAILURE() << "built without a tensor";
    } catch (const NetworkError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the weights lack the tensor decode_head.fpn_bottleneck.conv.weight");
    }
    NamedTensors misshapen = tensors;
    misshapen["backbone.encoder.stages.1.layers.0.pwconv1.weight"] = torch::zeros({64, 15});
    EXPECT_THROW((void)make_upernet_convnext(misshapen), NetworkError);
    // Weights of 150 classes are needed for the scene's planes.
    NamedTensors other_classes = tensors;
    other_classes["decode_head.classifier.weight"] = torch::zeros({19, 16, 1, 1});
    other_classes["decode_head.classifier.bias"] = torch::zeros({19});
    EXPECT_THROW((void)make_scene_regions(other_classes), NetworkError);
}

// The scene's two planes are the probabilities of the sky class and the sum
// over the ground classes.
TEST(SceneRegions, AreTheSkyAndGroundProbabilitiesOfTheClasses) {
    torch::Tensor logits = torch::zeros({1, 150, 1, 3});
    logits.index_put_({0, k_ade20k_sky, 0, 0}, 10.0F);  // sky
    logits.index_put_({0, 9, 0, 1}, 10.0F);             // grass
    logits.index_put_({0, 3, 0, 1}, 10.0F);             // and floor
    logits.index_put_({0, 21, 0, 2}, 10.0F);            // water: neither
    const torch::Tensor planes = scene_regions(logits);
    ASSERT_EQ(planes.sizes(), (std::vector<std::int64_t>{1, 2, 1, 3}));
    // In double precision: float's softmax is itself a few millionths off.
    const torch::Tensor probabilities = torch::softmax(logits.to(torch::kFloat64), 1);
    EXPECT_NEAR(planes[0][0][0][0].item<float>(), probabilities[0][2][0][0].item<double>(), 1e-6);
    // Grass and floor, and the ten other ground classes at a logit of 0.
    const double ground = probabilities[0][9][0][1].item<double>() +
                          probabilities[0][3][0][1].item<double>() +
                          10 * probabilities[0][0][0][1].item<double>();
    EXPECT_NEAR(planes[0][1][0][1].item<float>(), ground, 1e-6);
    EXPECT_GT(planes[0][0][0][0].item<float>(), 0.99F);
    EXPECT_GT(planes[0][1][0][1].item<float>(), 0.99F);
    EXPECT_LT(planes[0][0][0][2].item<float>(), 0.01F);
    EXPECT_LT(planes[0][1][0][2].item<float>(), 0.01F);
}

TEST(NetworkRegistry, BuildsNetworksByTheirModelIdOnly) {
    EXPECT_NE(find_network_builder("upernet-convnext-tiny-scene"), nullptr);
    EXPECT_EQ(find_network_builder("upernet"), nullptr);
    try {
        (void)build_network("vision-person-instances", {});
        ADD_FAILURE() << "built a network that has no builder";
    } catch (const NetworkError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "no network is built for the model vision-person-instances");
    }
}

}  // namespace
}  // namespace palomir::ai::networks
