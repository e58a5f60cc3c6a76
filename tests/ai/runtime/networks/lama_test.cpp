#include "networks/lama.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "networks/network_registry.hpp"
#include "reference.hpp"
#include "temp_dir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::plugin {
namespace {

constexpr std::string_view k_member = "big-lama/models/best.ckpt";

WeightMap without_generator_prefix(const WeightMap& weights) {
    constexpr std::string_view prefix = "generator.";
    WeightMap generator;
    for (const auto& [name, tensor] : weights) {
        if (name.starts_with(prefix)) generator.emplace(name.substr(prefix.size()), tensor);
    }
    return generator;
}

// Our generator of `options` on the reference's weights, run on its input,
// and the reference's output.
std::pair<torch::Tensor, torch::Tensor> lama_outputs(const LamaOptions& options,
                                                     const WeightMap& weights,
                                                     const std::filesystem::path& folder) {
    Lama network(options);
    EXPECT_EQ(assign_weights(*network, without_generator_prefix(weights)), "");
    network->eval();
    const auto reference = read_weights((folder / "reference.safetensors").string()).weights;
    const c10::InferenceMode inference;
    return {network->forward(reference.at("input")), reference.at("output")};
}

TEST(Lama, ASmallGeneratorGivesItsUpstreamOutputFromTheSafetensorsAndTheLightningArchive) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    // A generator of the same design, narrower and with two blocks, on a
    // picture that is not square; the archive holds the checkpoint deflated.
    ASSERT_TRUE(test::make_reference(folder.path(), "lama",
                                     R"(--config '{"ngf":16,"n_blocks":2}' --size 40 56 )"
                                     "--gain 0.7 --lightning deflated"));
    const LamaOptions options{.features = 16, .blocks = 2};
    const auto safetensors = read_weights((folder.path() / "weights.safetensors").string());
    ASSERT_EQ(safetensors.problem, "");
    const auto [ours, expected] = lama_outputs(options, safetensors.weights, folder.path());
    EXPECT_EQ(expected.sizes(), (std::vector<std::int64_t>{1, 3, 40, 56}));
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);

    // The checkpoint in the archive holds the same tensors under "state_dict",
    // beside another module of the training and the settings and callbacks
    // Lightning pickles.
    const auto archive =
        read_weights((folder.path() / "big-lama.zip").string(), "state_dict", k_member);
    ASSERT_EQ(archive.problem, "");
    EXPECT_EQ(archive.weights.size(), safetensors.weights.size() + 1);
    EXPECT_TRUE(archive.weights.contains("val_evaluator.scores.ssim.weight"));
    for (const auto& [name, tensor] : safetensors.weights) {
        ASSERT_TRUE(archive.weights.contains(name)) << name;
        EXPECT_TRUE(torch::equal(archive.weights.at(name), tensor)) << name;
    }
    const auto [from_archive, again] = lama_outputs(options, archive.weights, folder.path());
    EXPECT_LT(test::largest_difference(from_archive, expected), 1e-4);

    // A byte changed inside the deflated checkpoint is caught before any of
    // it is read.
    const auto zip = folder.path() / "big-lama.zip";
    {
        std::fstream file(zip, std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(std::filesystem::file_size(zip) / 2);
        char byte = 0;
        file.seekg(middle);
        file.read(&byte, 1);
        byte = static_cast<char>(byte ^ 0x20);
        file.seekp(middle);
        file.write(&byte, 1);
    }
    const auto damaged = read_weights(zip.string(), "state_dict", k_member);
    EXPECT_TRUE(damaged.problem.find("CRC-32") != std::string::npos ||
                damaged.problem.find("does not inflate") != std::string::npos)
        << damaged.problem;
    EXPECT_TRUE(damaged.weights.empty());
}

TEST(Lama, ThePublishedConfigurationReadsItsArchiveAndGivesItsUpstreamOutput) {
    PALOMIR_NEEDS_REFERENCE();
    const testing::TempDir folder;
    // The archive stores the checkpoint as it is: it is read in place.
    ASSERT_TRUE(
        test::make_reference(folder.path(), "lama", "--size 64 48 --gain 0.7 --lightning stored"));
    const auto reference = read_weights((folder.path() / "reference.safetensors").string());
    const torch::Tensor& input = reference.weights.at("input");
    const torch::Tensor& expected = reference.weights.at("output");

    // The catalogue's model, from the archive as its authors publish it.
    const networks::NetworkBuilder* builder = networks::find_network_builder("big-lama");
    ASSERT_NE(builder, nullptr);
    auto archive = read_weights((folder.path() / "big-lama.zip").string(), builder->weights_entry,
                                builder->archive_member);
    ASSERT_EQ(archive.problem, "");
    const auto model = builder->build(archive.weights);
    const c10::InferenceMode inference;
    const torch::Tensor ours = model->forward(input);
    EXPECT_LT(test::largest_difference(ours, expected), 1e-4);
    // Only the masked part is painted.
    const torch::Tensor kept = input.narrow(1, 3, 1) == 0;
    EXPECT_TRUE(torch::equal(ours.masked_select(kept.expand_as(ours)),
                             input.narrow(1, 0, 3).masked_select(kept.expand_as(ours))));

    // The self-test tensors the tool makes from a published archive (here the
    // seeded one) are what our network gives for them.
    const auto self_test = folder.path() / "self-test";
    ASSERT_TRUE(test::make_reference(
        self_test, "lama",
        "--published '" + (folder.path() / "big-lama.zip").string() + "' --size 48 40"));
    const auto tensors = read_weights((self_test / "reference.safetensors").string());
    ASSERT_EQ(tensors.problem, "");
    EXPECT_TRUE(std::filesystem::exists(self_test / "input.f32"));
    EXPECT_EQ(std::filesystem::file_size(self_test / "reference.f32"), 3U * 48 * 40 * 4);
    EXPECT_LT(test::largest_difference(model->forward(tensors.weights.at("input")),
                                       tensors.weights.at("output")),
              1e-4);
}

TEST(Lama, AnArchiveWithoutTheCheckpointOrNotAnArchiveIsRefusedSayingWhy) {
    const testing::TempDir folder;
    const auto not_zip = folder.path() / "big-lama.zip";
    std::ofstream(not_zip, std::ios::binary) << std::string(100, 'x');
    const auto read = read_weights(not_zip.string(), "state_dict", k_member);
    EXPECT_NE(read.problem.find("is not a zip archive"), std::string::npos) << read.problem;

    // A zip archive (a checkpoint is one) without the member.
    const auto other = folder.path() / "other.zip";
    torch::save(torch::zeros({2}), other.string());
    const auto missing = read_weights(other.string(), "state_dict", k_member);
    EXPECT_NE(missing.problem.find("holds no big-lama/models/best.ckpt"), std::string::npos)
        << missing.problem;
}

TEST(Lama, ThePublishedConfigurationHasTheParametersOfBigLama) {
    // No reference needed: the names and shapes of big-lama's generator.
    Lama network(LamaOptions{});
    const auto parameters = network->named_parameters();
    EXPECT_EQ(parameters.size(), 533U);
    EXPECT_EQ(network->named_buffers().size(), 456U);
    EXPECT_EQ(parameters["model.1.ffc.convl2l.weight"].sizes(),
              (std::vector<std::int64_t>{64, 4, 7, 7}));
    EXPECT_EQ(parameters["model.4.ffc.convl2g.weight"].sizes(),
              (std::vector<std::int64_t>{384, 256, 3, 3}));
    EXPECT_EQ(parameters["model.22.conv2.ffc.convg2g.fu.conv_layer.weight"].sizes(),
              (std::vector<std::int64_t>{384, 384, 1, 1}));
    EXPECT_EQ(parameters["model.5.conv1.ffc.convg2g.conv1.1.weight"].sizes(),
              (std::vector<std::int64_t>{192}));
    EXPECT_EQ(parameters["model.30.weight"].sizes(), (std::vector<std::int64_t>{128, 64, 3, 3}));
    EXPECT_EQ(parameters["model.34.weight"].sizes(), (std::vector<std::int64_t>{3, 64, 7, 7}));
    std::int64_t count = 0;
    for (const auto& item : parameters) count += item.value().numel();
    EXPECT_EQ(count, 50'975'875);
}

}  // namespace
}  // namespace palomir::ai::plugin
