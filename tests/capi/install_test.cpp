// An installation into a prefix of its own, used as a program installed there
// uses it: the backend library loaded from the prefix answers, and the
// kernel library and the inference plugin it needs lie beside it, where the
// program hands over the one and the runtime looks for the other.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "call_log.hpp"
#include "palomir/palomir_backend.h"
#include "temp_dir.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

namespace fs = std::filesystem;

// The symbol's address in a library opened from `path`; null when either is
// missing. The library stays loaded.
void* symbol_of(const fs::path& path, const char* symbol) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_NE(library, nullptr) << path << ": " << ::dlerror();
    return library == nullptr ? nullptr : ::dlsym(library, symbol);
}

TEST(Install, APrefixHoldsTheLibraryWithTheKernelsAndThePluginBesideIt) {
    const TempDir prefix;
    const std::string command = std::string("\"") + PALOMIR_CMAKE_COMMAND + "\" --install \"" +
                                PALOMIR_BUILD_DIR + "\" --prefix \"" + prefix.path().string() +
                                "\" --component runtime > \"" + (prefix / "install.log").string() +
                                "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path lib = prefix / PALOMIR_INSTALL_LIBDIR;
    const fs::path backend = lib / PALOMIR_BACKEND_FILE_NAME;
    const fs::path kernels = lib / PALOMIR_KERNELS_FILE_NAME;
    const fs::path plugin = lib / PALOMIR_PLUGIN_FILE_NAME;
    for (const fs::path& file : {backend, kernels, plugin}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }

    EXPECT_NE(symbol_of(kernels, "palomir_kernel_table"), nullptr);
    // The plugin loads with the inference library it links, from the prefix.
    EXPECT_NE(symbol_of(plugin, "palomir_inference_plugin"), nullptr);

    const auto create =
        reinterpret_cast<decltype(&::palomir_host_create)>(symbol_of(backend, "palomir_host_create"));
    const auto call = reinterpret_cast<decltype(&::palomir_call)>(symbol_of(backend, "palomir_call"));
    const auto destroy =
        reinterpret_cast<decltype(&::palomir_host_destroy)>(symbol_of(backend, "palomir_host_destroy"));
    ASSERT_TRUE(create != nullptr && call != nullptr && destroy != nullptr);
    const TempDir home;
    const std::string kernel_library = kernels.string();
    const std::string home_path = home.path().string();
    palomir_host_options options{};
    options.kernel_library = kernel_library.c_str();
    options.home = home_path.c_str();
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    palomir_host* host = create(&options, &error, &error_length);
    ASSERT_NE(host, nullptr) << std::string(reinterpret_cast<const char*>(error), error_length);
    CallLog log;
    const std::uint64_t id = call(host, "palomir.v1.SystemService/GetInfo", nullptr, 0,
                                  &CallLog::on_completion, &log);
    ASSERT_TRUE(log.wait_for_completion(id));
    const std::optional<CallLog::Entry> completion = log.completion_of(id);
    ASSERT_TRUE(completion.has_value());
    EXPECT_FALSE(completion->failed);
    const auto response = parse_message("palomir.v1.GetInfoResponse", completion->bytes);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetReflection()->GetString(
                  *response, response->GetDescriptor()->FindFieldByName("backend_version")),
              PALOMIR_PROJECT_VERSION);
    destroy(host);
}

}  // namespace
}  // namespace palomir::testing
