// The detector of the catalogue as a user gets it: its published weights downloaded from the
// model hub (the HF_HUB_* variables of the environment reach the download), installed from a
// file: mirror of them with the catalogue's own size, digest and self-test, then run on the
// self-test's portrait. Skipped by name where the hub or the reference environment is
// missing.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fetched_file.hpp"
#include "model_test_support.hpp"
#include "palomir/ai/instance_detection.hpp"
#include "palomir/ai/network_self_test.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

// The self-test's portrait, 96 x 96, as 8-bit pixels.
Rgba8Image portrait() {
    const std::filesystem::path file =
        std::filesystem::path(PALOMIR_SELF_TEST_SOURCE) / "detr-resnet-50" / "input.f32";
    std::vector<float> values(3 * 96 * 96);
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    EXPECT_NE(stream, nullptr) << file;
    if (stream == nullptr) return {};
    EXPECT_EQ(std::fread(values.data(), sizeof(float), values.size(), stream), values.size());
    std::fclose(stream);
    Rgba8Image image{.width = 96, .height = 96, .samples = std::vector<std::uint8_t>(96 * 96 * 4)};
    for (std::size_t i = 0; i < 96 * 96; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            image.samples[4 * i + c] = mask_byte(values[c * 96 * 96 + i]);
        image.samples[4 * i + 3] = 255;
    }
    return image;
}

TEST(DetectorHub, ThePublishedDetectorInstallsWithItsSelfTestAndFindsThePerson) {
    const std::string weights =
        palomir::testing::fetched_file(PALOMIR_REFERENCE_PYTHON, PALOMIR_DETR_REFERENCE_SCRIPT);
    if (weights.empty()) {
        GTEST_SKIP() << "skipped: facebook/detr-resnet-50 could not be downloaded from the "
                        "model hub (or no reference environment at " PALOMIR_REFERENCE_PYTHON ")";
    }
    const palomir::testing::TempDir dir;
    const testing::ScopedEnvironment cache_home{"XDG_CACHE_HOME", dir / "cache"};
    const ModelManifest& detector = instance_detector();
    const std::filesystem::path mirrored =
        dir / "mirror" / detector.id / "1" / detector.compiled_folder / detector.files[0].path;
    std::filesystem::create_directories(mirrored.parent_path());
    std::filesystem::create_symlink(weights, mirrored);

    ModelStore store(dir / "models", false);
    store.set_network_check(network_self_test(PALOMIR_SELF_TEST_SOURCE));
    const CancellationToken token;
    const Status installed =
        store.install(detector, "file://" + (dir / "mirror").string(), token, {});
    ASSERT_TRUE(installed.ok()) << installed.error().message();
    EXPECT_EQ(store.installation_problem(detector), "");

    const Result<std::filesystem::path> package = store.compiled_model(detector);
    ASSERT_TRUE(package.ok());
    const Result<std::vector<DetectedObject>> found =
        detect_objects(detector, package.value(), portrait());
    ASSERT_TRUE(found.ok()) << found.error().message();
    const std::vector<DetectedObject> people = person_instances(found.value());
    ASSERT_FALSE(people.empty());
    EXPECT_GT(people[0].score, 0.8);
    // The astronaut stands in the left half, head to the bottom edge.
    EXPECT_LT(people[0].left, 0.5);
    EXPECT_GT(people[0].bottom, 0.9);
    EXPECT_FALSE(subject_instances(found.value()).empty());
}

}  // namespace
}  // namespace palomir::ai
