/*
 * Accepts a file's path only if it has a root directory, and settles the name of a resource.
 */
#include "palomir/service/library_files.hpp"

#include <string>

namespace palomir::service::detail {

Result<std::filesystem::path> import_path(std::string_view text) {
    std::filesystem::path path(text);
    if (!path.has_root_directory()) {
        return invalid_argument("path", "the path of the file is absolute",
                                "an argument is not valid");
    }
    return path;
}

// A given name wins; an empty one gives way to the file's stem, so /looks/warm.cube becomes warm.
std::string resource_name(std::string_view name, const std::filesystem::path& path) {
    return name.empty() ? path.stem().string() : std::string(name);
}

}  // namespace palomir::service::detail
