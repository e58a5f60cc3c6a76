// This program links the runtime and nothing that links LibTorch, as every
// program of the engine does: LibTorch, which costs half a second and 165 MB
// to load, must come into the process only when the inference plugin opens.

#include <gtest/gtest.h>
#include <link.h>

#include <string_view>

#include "palomir/ai/inference_plugin.hpp"

namespace palomir::ai::detail {
namespace {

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

}  // namespace
}  // namespace palomir::ai::detail
