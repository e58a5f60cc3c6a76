// The models the program carries: where they are looked for and when one counts
// as present.

#include "palomir/ai/carried_models.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

TEST(CarriedModels, AreLookedForBesideTheBinaryThatHoldsTheBackend) {
    // Linked statically into this test, the code's binary is the executable.
    const auto executable = std::filesystem::canonical("/proc/self/exe");
    // Two parent_path calls drop the file name and then its directory, so a test at /a/bin/test
    // expects /a/share/palomir/models.
    EXPECT_EQ(carried_models_directory(),
              executable.parent_path().parent_path() / "share" / "palomir" / "models");
}

TEST(CarriedModels, APackageCountsOnlyWithAllItsFiles) {
    TempDir dir;
    const ModelManifest& person = *find_model("vision-person-instances");
    const auto package = dir / "vision-person-instances" / "PersonInstances.ptmodel";

    const Result<std::filesystem::path> absent = carried_model(person, dir.path());
    // An assertion that stops the test, because error() is read next and needs a failed result.
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().code(), ErrorCode::model_not_installed);
    EXPECT_EQ(absent.error().message(), "the model vision-person-instances is not installed");
    EXPECT_EQ(std::get<std::string>(absent.error().details().at("reason")),
              "the program's copy lacks model.pt");

    write_text_file(package / "model.pt", "module");
    const Result<std::filesystem::path> partial = carried_model(person, dir.path());
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(std::get<std::string>(partial.error().details().at("reason")),
              "the program's copy lacks model.json");

    // "module" and "{}" are enough for success, so these checks turn on the files being there.
    write_text_file(package / "model.json", "{}");
    const Result<std::filesystem::path> found = carried_model(person, dir.path());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, package);

    // With no directory given the lookup fails, though the complete package still exists under
    // dir.
    EXPECT_FALSE(carried_model(person, {}).ok());
}

}  // namespace
}  // namespace palomir::ai
