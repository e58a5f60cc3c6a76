/*
 * Gives folder paths one spelling and tests containment on the text alone, without asking the file
 * system, so symbolic links stay unresolved.
 */
#include "src/roots/folder_paths.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {

fs::path normal_folder_path(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool lies_within(const fs::path& relative) {
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace palomir::catalog::detail
