// The containment check of socket clients' export destinations.

#include "palomir/service/export_root.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace palomir::service::detail {
namespace {

Error outside_root() {
    return invalid_argument("destination",
                            "the destination lies outside the folder agents may export into",
                            "the destination lies outside the folder agents may export into");
}

// The real path of `path` (links and "." or ".." resolved); none when it
// does not resolve.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (resolved == nullptr) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

// Whether anything, a dangling link included, has this name.
bool exists_as_entry(const std::filesystem::path& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0;
}

}  // namespace

Status check_export_root(const std::filesystem::path& destination,
                         const std::filesystem::path& root) {
    const std::optional<std::filesystem::path> real_root = real_path(root);
    // A NUL would end the path that the checks below look at early.
    if (!real_root.has_value() || !destination.is_absolute() ||
        destination.native().find('\0') != std::string::npos ||
        root.native().find('\0') != std::string::npos) {
        return outside_root();
    }

    // The names below the root folder "/", an empty one (a trailing
    // separator) left out.
    std::vector<std::filesystem::path> names;
    for (const std::filesystem::path& name : destination.relative_path()) {
        if (!name.empty()) names.push_back(name);
    }
    // The deepest ancestor that exists ("/" always does); the names after it
    // are created by the export and are taken as they are written.
    std::size_t existing = names.size();
    std::filesystem::path ancestor = destination.root_path();
    for (;; --existing) {
        ancestor = destination.root_path();
        for (std::size_t index = 0; index < existing; ++index) ancestor /= names[index];
        if (existing == 0 || exists_as_entry(ancestor)) break;
    }
    std::optional<std::filesystem::path> resolved = real_path(ancestor);
    if (!resolved.has_value()) return outside_root();
    for (std::size_t index = existing; index < names.size(); ++index) {
        if (names[index] == "." || names[index] == "..") return outside_root();
        *resolved /= names[index];
    }

    auto inside = resolved->begin();
    for (const std::filesystem::path& name : *real_root) {
        if (name.empty()) continue;  // a trailing separator's empty name
        if (inside == resolved->end() || *inside != name) return outside_root();
        ++inside;
    }
    return Status();
}

}  // namespace palomir::service::detail
