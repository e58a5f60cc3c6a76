// LaMa installed as its authors publish it, end to end: an archive of seeded
// weights shaped as big-lama.zip (its Lightning checkpoint inside), made by
// spandrel's LaMa with the self-test tensors the tool makes from such an
// archive (tools/models/reference_network.py --published), is installed from a
// file: mirror, checked by its self-test through the inference plugin, and
// then loaded and run as the baker runs it. Skipped by name without the
// reference environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "model_test_support.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/network_self_test.hpp"
#include "palomir/ai/sha256.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::array<SelfTestTensor, 2> k_lama_self_test = {{
    {.file = "input.f32", .shape = {1, 4, 48, 40}},
    {.file = "reference.f32", .shape = {1, 3, 48, 40}},
}};

bool run_lama_reference(const std::string& arguments) {
    const std::string command = std::string("PYTHONWARNINGS=ignore '") + PALOMIR_REFERENCE_PYTHON +
                                "' '" + PALOMIR_REFERENCE_SCRIPT + "' lama " + arguments;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

TEST(LamaSelfTest, ThePublishedArchiveInstallsByItsSelfTestAndRunsAsTheBakerRunsIt) {
    if (!fs::exists(PALOMIR_REFERENCE_PYTHON)) {
        GTEST_SKIP() << "skipped: no reference environment at " PALOMIR_REFERENCE_PYTHON
                        " (scripts/python-packages builds it)";
    }
    const palomir::testing::TempDir dir;
    const testing::ScopedEnvironment cache_home{"XDG_CACHE_HOME", dir / "cache"};
    const fs::path made = dir / "made";
    ASSERT_TRUE(
        run_lama_reference("'" + made.string() + "' --size 48 40 --gain 0.7 --lightning stored"));
    const fs::path self_tests = dir / "self-test";
    ASSERT_TRUE(run_lama_reference("'" + (self_tests / "big-lama").string() + "' --published '" +
                                   (made / "big-lama.zip").string() + "' --size 48 40"));

    const ModelManifest& lama = *find_model("big-lama");
    const fs::path mirrored =
        dir / "mirror" / lama.id / "1" / lama.compiled_folder / "big-lama.zip";
    fs::create_directories(mirrored.parent_path());
    fs::copy_file(made / "big-lama.zip", mirrored);
    const std::string digest = file_sha256(mirrored).value();
    const std::array<ModelFile, 1> files{
        {{.path = "big-lama.zip", .url = {}, .sha256 = digest, .bytes = fs::file_size(mirrored)}}};
    ModelManifest manifest = lama;
    manifest.sources = files;
    manifest.files = files;
    manifest.package_sha256 = digest;
    manifest.self_test = k_lama_self_test;
    manifest.tolerances = {1e-4, 1e-5, 0, 0};

    ModelStore store(dir / "models", false);
    store.set_network_check(network_self_test(self_tests));
    const CancellationToken token;
    const Status installed =
        store.install(manifest, "file://" + (dir / "mirror").string(), token, {});
    ASSERT_TRUE(installed.ok()) << describe_error(installed.error());
    EXPECT_EQ(store.installation_problem(manifest), "");

    // The removal's prediction: the picture and the mask in, the painted
    // picture out, on the network built from the installed archive.
    Result<CoreMLModel> loaded =
        CoreMLModel::load(manifest, store.compiled_model(manifest).value(), "tile_512");
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    const Tensor input{.shape = {1, 4, 48, 40},
                       .values = testing::read_floats(self_tests / "big-lama" / "input.f32")};
    const Result<Tensor> output = loaded->predict("image", input, "fill");
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    EXPECT_EQ(output->shape, (std::vector<std::int64_t>{1, 3, 48, 40}));
    const std::vector<float> reference =
        testing::read_floats(self_tests / "big-lama" / "reference.f32");
    ASSERT_EQ(output->values.size(), reference.size());
    double largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        largest = std::max(largest, double(std::abs(output->values[i] - reference[i])));
    }
    EXPECT_LT(largest, 1e-4);
}

}  // namespace
}  // namespace palomir::ai
