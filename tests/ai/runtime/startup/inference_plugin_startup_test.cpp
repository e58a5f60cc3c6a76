// This program links the runtime and nothing that links LibTorch, as every
// program of the engine does: LibTorch, which costs half a second and 165 MB
// to load, must come into the process only when the inference plugin opens.

#include <gtest/gtest.h>
#include <link.h>

#include <string_view>

#include "palomir/ai/inference_plugin.hpp"

namespace palomir::ai::detail {
namespace {

using palomir::ai::InferenceThreads;

bool libtorch_is_loaded() {
    bool loaded = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (std::string_view(info->dlpi_name).find("libtorch_cpu.so") !=
                std::string_view::npos) {
                *static_cast<bool*>(found) = true;
            }
            return 0;
        },
        &loaded);
    return loaded;
}

TEST(InferencePluginStartup, LibTorchIsLoadedOnlyWhenThePluginOpens) {
    EXPECT_FALSE(libtorch_is_loaded());
    const auto plugin = inference_plugin();
    ASSERT_TRUE(plugin.ok()) << describe_error(plugin.error());
    EXPECT_TRUE(libtorch_is_loaded());
}

TEST(InferencePluginStartup, LibTorchRunsOnTheThreadsTheRuntimeGivesIt) {
    // The counts are given once, when the plugin opens: alone in its process
    // this test chooses them, after the test above it finds the default's.
    InferenceThreads given = default_inference_threads();
    if (!libtorch_is_loaded()) {
        given = {.intra_op = 3, .inter_op = 2};
        ASSERT_TRUE(set_inference_threads(given));
    }
    const auto threads = inference_library_threads();
    ASSERT_TRUE(threads.ok()) << describe_error(threads.error());
    EXPECT_EQ(threads.value(), given);
    // Too late once the library runs: refused, and nothing changes.
    EXPECT_FALSE(set_inference_threads({.intra_op = 5, .inter_op = 5}));
    EXPECT_EQ(inference_threads(), given);
    EXPECT_EQ(inference_library_threads().value(), given);
}

}  // namespace
}  // namespace palomir::ai::detail
