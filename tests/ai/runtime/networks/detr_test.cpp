// The detector behind the subject and person masks against its upstream implementation:
// transformers' DetrForObjectDetection with timm's ResNet-50, run by
// tools/models/detr_reference.py on seeded weights (saved with the picture and its outputs)
// and on the published weights of facebook/detr-resnet-50, downloaded from the model hub as a
// user would; ours loads those weights by their upstream names and must give the same class
// logits and boxes.

#include "networks/detr.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fetched_file.hpp"
#include "networks/network_registry.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::networks {
namespace {

// Runs the detector's reference script with `arguments` (quoted for the shell) and reads
// what it saved.
NamedTensors detr_reference(const std::filesystem::path& file, const std::string& arguments) {
    torch::set_num_threads(2);
    const std::string command = std::string("PYTHONWARNINGS=ignore '") + PALOMIR_REFERENCE_PYTHON +
                                "' '" + PALOMIR_DETR_REFERENCE_SCRIPT + "' " + arguments + " '" +
                                file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    plugin::WeightsRead read = plugin::read_weights(file.string());
    EXPECT_EQ(read.problem, "");
    return std::move(read.weights);
}

TEST(Detr, GivesTheUpstreamLogitsAndBoxesOnSeededWeights) {
    PALOMIR_NEEDS_REFERENCE();
    const palomir::testing::TempDir folder;
    // An odd grid of features (2 x 3 after the stride of 32) checks the order of rows and
    // columns in the position embedding.
    const NamedTensors tensors =
        detr_reference(folder.path() / "seeded.safetensors", "--size 64 --width 80");
    ASSERT_TRUE(tensors.count("input") && tensors.count("logits") && tensors.count("boxes"));
    const std::unique_ptr<Detr> detr = make_detr(tensors);
    const c10::InferenceMode inference;
    const torch::Tensor mean = torch::tensor({0.485F, 0.456F, 0.406F}).view({1, 3, 1, 1});
    const torch::Tensor deviation = torch::tensor({0.229F, 0.224F, 0.225F}).view({1, 3, 1, 1});
    const DetrOutputs outputs = detr->detect((tensors.at("input") - mean) / deviation);
    EXPECT_EQ(outputs.logits.sizes(), (std::vector<std::int64_t>{1, 100, 92}));
    EXPECT_LT(plugin::test::largest_difference(outputs.logits, tensors.at("logits")), 1e-4);
    EXPECT_LT(plugin::test::largest_difference(outputs.boxes, tensors.at("boxes")), 1e-4);

    // The registry's network: class probabilities then boxes, per query.
    const std::unique_ptr<Network> network = build_network("detr-resnet-50", tensors);
    const torch::Tensor detections = network->forward(tensors.at("input"));
    ASSERT_EQ(detections.sizes(), (std::vector<std::int64_t>{1, 1, 100, 96}));
    const torch::Tensor expected =
        torch::cat({torch::softmax(tensors.at("logits"), -1), tensors.at("boxes")}, -1)
            .unsqueeze(0);
    EXPECT_LT(plugin::test::largest_difference(detections, expected), 1e-5);
}

TEST(Detr, WeightsThatDoNotFitAreRefusedByName) {
    PALOMIR_NEEDS_REFERENCE();
    const palomir::testing::TempDir folder;
    const NamedTensors tensors = detr_reference(folder.path() / "seeded.safetensors", "--size 64");
    NamedTensors missing = tensors;
    missing.erase("model.backbone.conv_encoder.model.layer3.2.bn2.running_var");
    try {
        (void)make_detr(missing);
        ADD_FAILURE() << "built without a tensor";
    } catch (const NetworkError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the weights lack the tensor "
                  "model.backbone.conv_encoder.model.layer3.2.bn2.running_var");
    }
    NamedTensors misshapen = tensors;
    misshapen["model.decoder.layers.4.fc2.weight"] = torch::zeros({256, 1024});
    EXPECT_THROW((void)make_detr(misshapen), NetworkError);
    EXPECT_THROW((void)make_detr({}), NetworkError);
}

torch::Tensor read_f32(const std::filesystem::path& path, const std::vector<std::int64_t>& shape) {
    torch::Tensor values = torch::empty(shape, torch::kFloat32);
    std::ifstream stream(path, std::ios::binary);
    stream.read(reinterpret_cast<char*>(values.data_ptr<float>()),
                static_cast<std::streamsize>(values.numel() * sizeof(float)));
    EXPECT_TRUE(stream.good()) << path;
    return values;
}

TEST(DetrHub, ThePublishedWeightsGiveTheUpstreamDetectionsOfARealPicture) {
    PALOMIR_NEEDS_REFERENCE();
    const std::string weights =
        palomir::testing::fetched_file(PALOMIR_REFERENCE_PYTHON, PALOMIR_DETR_REFERENCE_SCRIPT);
    if (weights.empty()) {
        GTEST_SKIP() << "skipped: facebook/detr-resnet-50 could not be downloaded from the "
                        "model hub";
    }
    // The catalogue's self-test picture: a portrait of one person, 96 x 96.
    const std::filesystem::path self_test =
        std::filesystem::path(PALOMIR_SELF_TEST_SOURCE) / "detr-resnet-50";
    const palomir::testing::TempDir folder;
    const NamedTensors upstream =
        detr_reference(folder.path() / "published.safetensors",
                       "--weights '" + weights + "' --picture '" +
                           (self_test / "input.f32").string() + "' --size 96");
    ASSERT_TRUE(upstream.count("logits") && upstream.count("boxes"));

    plugin::WeightsRead read = plugin::read_weights(weights);
    ASSERT_EQ(read.problem, "");
    const std::unique_ptr<Detr> detr = make_detr(read.weights);
    const c10::InferenceMode inference;
    const torch::Tensor picture = read_f32(self_test / "input.f32", {1, 3, 96, 96});
    const torch::Tensor mean = torch::tensor({0.485F, 0.456F, 0.406F}).view({1, 3, 1, 1});
    const torch::Tensor deviation = torch::tensor({0.229F, 0.224F, 0.225F}).view({1, 3, 1, 1});
    const DetrOutputs ours = detr->detect((picture - mean) / deviation);
    EXPECT_LT(plugin::test::largest_difference(ours.logits, upstream.at("logits")), 1e-3);
    EXPECT_LT(plugin::test::largest_difference(ours.boxes, upstream.at("boxes")), 1e-4);

    // The person is found, and the catalogue's stored reference is what our network gives.
    const torch::Tensor probabilities = torch::softmax(ours.logits, -1);
    EXPECT_GT(probabilities.index({0, torch::indexing::Slice(), k_coco_person}).max().item<float>(),
              0.8F);
    const std::unique_ptr<Network> network = build_network("detr-resnet-50", read.weights);
    const torch::Tensor stored = read_f32(self_test / "reference.f32", {1, 1, 100, 96});
    EXPECT_LT(plugin::test::largest_difference(network->forward(picture), stored), 1e-4);
}

}  // namespace
}  // namespace palomir::ai::networks
