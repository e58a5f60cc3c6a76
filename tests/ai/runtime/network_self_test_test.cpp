// An installation's self-test end to end: a scene model of seeded weights
// (transformers' UperNet ConvNeXt at a small size, made by
// tools/models/upernet_reference.py with the output it gives for a picture)
// is installed from a file: mirror into a models folder, its bytes checked and
// then its network built by the inference plugin on them and run against the
// reference. Skipped by name without the reference environment.

#include "palomir/ai/network_self_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "model_test_support.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/sha256.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::TempDir;

// Both tensors share the 64 x 80 picture size; the input has 3 channels and the reference 2. The
// file names must match those SetUp copies into the model's self-test folder.
constexpr std::array<SelfTestTensor, 2> k_scene_self_test = {{
    {.file = "input.f32", .shape = {1, 3, 64, 80}},
    {.file = "reference.f32", .shape = {1, 2, 64, 80}},
}};

// Each test gets its own temporary folder, in which SetUp makes a model, a mirror of it and its
// self-test tensors. Nothing is installed until the test calls install(), so a test can first
// alter what the check will read.
class NetworkSelfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test's body from running, so the bodies can
        // rely on the files made here.
        if (!std::filesystem::exists(PALOMIR_REFERENCE_PYTHON)) {
            GTEST_SKIP() << "skipped: no reference environment at " PALOMIR_REFERENCE_PYTHON
                            " (scripts/python-packages builds it)";
        }
        const std::filesystem::path made = dir_ / "made";
        const std::string command = std::string("'") + PALOMIR_REFERENCE_PYTHON + "' '" +
                                    PALOMIR_UPERNET_REFERENCE_SCRIPT +
                                    "' --config small --size 64 --self-test '" + made.string() +
                                    "' '" + (dir_ / "all.safetensors").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const ModelManifest& scene = *find_model("upernet-convnext-tiny-scene");
        // The mirror is laid out as id, "1", compiled folder, file name. install() passes only the
        // mirror's root, so this path has to agree with the one the store derives from the
        // manifest.
        const std::filesystem::path mirrored =
            dir_ / "mirror" / scene.id / "1" / scene.compiled_folder / "model.safetensors";
        std::filesystem::create_directories(mirrored.parent_path());
        std::filesystem::copy_file(made / "model.safetensors", mirrored);
        std::filesystem::create_directories(self_tests_ / scene.id);
        for (const char* file : {"input.f32", "reference.f32"}) {
            std::filesystem::copy_file(made / file, self_tests_ / scene.id / file);
        }
        // Digest and size are taken from the weights just made, so the byte checks pass and the
        // outcome of an installation turns on the self-test.
        digest_ = file_sha256(mirrored).value();
        files_[0] = ModelFile{.path = "model.safetensors",
                              .url = {},
                              .sha256 = digest_,
                              .bytes = std::filesystem::file_size(mirrored)};
        // The catalogue entry keeps its id and compiled folder, while its files, checksum,
        // self-test and tolerances are replaced to suit the small model. The id has to stay, since
        // it selects the network that is built.
        manifest_ = scene;
        manifest_.sources = files_;
        manifest_.files = files_;
        manifest_.package_sha256 = digest_;
        manifest_.self_test = k_scene_self_test;
        manifest_.tolerances = {1e-4, 1e-5, 0, 0};
        store_.set_network_check(network_self_test(self_tests_));
    }

    Status install() {
        return store_.install(manifest_, "file://" + (dir_ / "mirror").string(), token_, {});
    }

    // Moves one value of the reference by `by`.
    void nudge_reference(float by) {
        const std::filesystem::path path = self_tests_ / manifest_.id / "reference.f32";
        std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
        float value = 0;
        // Byte 4000 is float 1000 of the 10240 in the reference (2 x 64 x 80): first channel, row
        // 12, column 40. The file keeps its length, so only the comparison of values can fail.
        stream.seekg(4000);
        stream.read(reinterpret_cast<char*>(&value), sizeof value);
        value += by;
        // The read moved the position on by four bytes, and a file stream needs repositioning
        // between a read and a write.
        stream.seekp(4000);
        stream.write(reinterpret_cast<const char*>(&value), sizeof value);
    }

    // Declared first because the cache folder, the self-test folder and the store are initialised
    // from it; members are destroyed in reverse, so it also outlives them.
    TempDir dir_;
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "cache"};
    std::filesystem::path self_tests_ = dir_ / "self-test";
    ModelStore store_{dir_ / "models", false};
    CancellationToken token_;
    std::string digest_;
    std::array<ModelFile, 1> files_;
    ModelManifest manifest_;
};

TEST_F(NetworkSelfTest, AModelWhoseNetworkGivesItsReferenceIsInstalled) {
    const Status installed = install();
    ASSERT_TRUE(installed.ok()) << installed.error().message() << ": "
                                << std::get<std::string>(installed.error().details().at("reason"));
    EXPECT_EQ(store_.installation_problem(manifest_), "");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "models" / manifest_.id / manifest_.compiled_folder /
                                        "model.safetensors"));
}

TEST_F(NetworkSelfTest, AModelWhoseNetworkMissesItsReferenceIsNotInstalled) {
    ASSERT_TRUE(install().ok());
    // Within the tolerance still passes; past it, the model is refused and
    // the one installed before stays.
    nudge_reference(5e-5F);
    // Installing the same manifest again runs the self-test again; otherwise the refusals below
    // could not happen.
    ASSERT_TRUE(install().ok());
    // The nudges add up: the value is now about 0.01005 from where it began, which the message's
    // "up to 0.01" still matches.
    nudge_reference(1e-2F);
    const Status refused = install();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::model_checksum_mismatch);
    EXPECT_EQ(refused.error().message(),
              "the model upernet-convnext-tiny-scene fails its self-test");
    const std::string reason = std::get<std::string>(refused.error().details().at("reason"));
    EXPECT_NE(reason.find("differs from the reference by up to 0.01"), std::string::npos) << reason;
    // The manifest is the same for both installations, so an empty problem here shows the refused
    // one left the earlier files whole.
    EXPECT_EQ(store_.installation_problem(manifest_), "");

    // Without its reference, the check fails rather than passes.
    std::filesystem::remove(self_tests_ / manifest_.id / "reference.f32");
    const Status missing = install();
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(std::get<std::string>(missing.error().details().at("reason")).find("reference.f32"),
              std::string::npos);
}

TEST_F(NetworkSelfTest, AnInstalledModelLoadsOnItsNetworkAndPredictsAsUpstream) {
    ASSERT_TRUE(install().ok());
    // The installed folder holds the published weights alone: the model is
    // their network, described by the manifest.
    Result<CoreMLModel> loaded =
        CoreMLModel::load(manifest_, store_.compiled_model(manifest_).value(), /*function=*/"");
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(loaded->input_names(), std::vector<std::string>{"image"});
    EXPECT_EQ(loaded->output_names(), std::vector<std::string>{"regions"});
    const Tensor input{.shape = {1, 3, 64, 80},
                       .values = testing::read_floats(self_tests_ / manifest_.id / "input.f32")};
    const Result<Tensor> output = loaded->predict("image", input, "regions");
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    EXPECT_EQ(output->shape, (std::vector<std::int64_t>{1, 2, 64, 80}));
    const std::vector<float> reference =
        testing::read_floats(self_tests_ / manifest_.id / "reference.f32");
    // Fatal, because the loop below indexes both arrays by the reference's size.
    ASSERT_EQ(output->values.size(), reference.size());
    double largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        largest = std::max(largest, double(std::abs(output->values[i] - reference[i])));
    }
    EXPECT_LT(largest, 1e-4);

    // The manifest's input is checked before the network runs.
    const Result<Tensor> misshapen = loaded->predict(
        "image", Tensor{.shape = {1, 4, 8, 8}, .values = std::vector<float>(256)}, "regions");
    // The 256 values do fill 1 x 4 x 8 x 8, so the tensor is consistent in itself and is refused
    // for its shape alone.
    ASSERT_FALSE(misshapen.ok());
    EXPECT_EQ(misshapen.error().code(), ErrorCode::invalid_argument);
}

TEST_F(NetworkSelfTest, AModelOfAnotherIdHasNoNetwork) {
    ASSERT_TRUE(install().ok());
    // Only the id differs, and the path still comes from the installed manifest, so the weights
    // are present and the failure comes from the lookup by id.
    ModelManifest other = manifest_;
    other.id = "upernet-convnext-unknown";
    const Result<CoreMLModel> loaded =
        CoreMLModel::load(other, store_.compiled_model(manifest_).value(), "");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code(), ErrorCode::model_load_failed);
    EXPECT_EQ(std::get<std::string>(loaded.error().details().at("reason")),
              "no network is built for the model upernet-convnext-unknown");
}

}  // namespace
}  // namespace palomir::ai
