#pragma once

// A file that a reference tool fetches by name (a model's published weights
// from the model hub, as a user downloads them: the HF_HUB_* variables of the
// environment reach the download): the tool prints the local path. Empty where
// the tool or the hub cannot be reached, so that the test skips.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace palomir::testing {

inline std::string fetched_file(const std::string& python, const std::string& script) {
    if (!std::filesystem::exists(python)) return {};
    const std::string command =
        "PYTHONWARNINGS=ignore '" + python + "' '" + script + "' --fetch 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string path;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) path += buffer.data();
    if (::pclose(pipe) != 0) return {};
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return std::filesystem::is_regular_file(path) ? path : std::string();
}

}  // namespace palomir::testing
