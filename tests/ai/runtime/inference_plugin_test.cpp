// Finding and opening the inference plugin: where it is looked for, and the
// reasons a plugin that is missing, does not load or is no plugin gives.

#include "palomir/ai/inference_plugin.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_dir.hpp"

namespace palomir::ai::detail {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? "<absent>" : std::get<std::string>(found->second);
}

// A real shared library that holds no plugin table: the C library's.
std::filesystem::path c_library() {
    Dl_info info{};
    EXPECT_NE(::dladdr(reinterpret_cast<const void*>(&::getpid), &info), 0);
    return info.dli_fname;
}

TEST(InferencePlugin, IsLookedForBesideTheProgramThenWhereTheBuildPutIt) {
    const auto candidates = inference_plugin_candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].parent_path(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(candidates[0].filename(), candidates[1].filename());
    EXPECT_TRUE(std::filesystem::is_regular_file(candidates[1]));

    // A place that holds no plugin is passed over.
    const TempDir dir;
    const auto opened =
        open_inference_plugin({dir / candidates[1].filename().string(), candidates[1]});
    ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    EXPECT_EQ(opened.value(), inference_plugin().value());
}

TEST(InferencePlugin, APluginThatIsMissingOrDoesNotLoadFailsWithTheReason) {
    const TempDir dir;
    const auto name = inference_plugin_candidates().back().filename().string();
    write_text_file(dir / "garbage" / name, "not a shared object");
    const auto c_library_path = c_library();

    struct Case {
        std::vector<std::filesystem::path> candidates;
        std::string reason;  // its start
    };
    const Case cases[] = {
        {{dir / "empty" / name, dir / "other" / name},
         "the inference plugin is missing (looked for " + (dir / "empty" / name).string() + ", " +
             (dir / "other" / name).string() + ")"},
        {{dir / "garbage" / name},
         "the inference plugin " + (dir / "garbage" / name).string() + " does not load: "},
        {{c_library_path}, c_library_path.string() + " is no inference plugin: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto opened = open_inference_plugin(c.candidates);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code(), ErrorCode::model_load_failed);
        EXPECT_EQ(opened.error().message(), "the inference plugin could not be loaded");
        EXPECT_EQ(reason_of(opened.error()).rfind(c.reason, 0), 0u) << reason_of(opened.error());
    }
}

}  // namespace
}  // namespace palomir::ai::detail
