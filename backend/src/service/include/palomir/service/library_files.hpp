#pragma once

// What the imports of library resources (lookup tables, lens profiles, mask
// pictures) share: the file a client names, read whole.

#include <filesystem>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir::service::detail {

// The path of a file to import. A socket client names it, so only a path from
// the root is taken. Errors: INVALID_ARGUMENT "path" for a relative one.
Result<std::filesystem::path> import_path(std::string_view text);

// The name a resource gets: `name` when given, else the file's stem (its name
// without the last extension).
std::string resource_name(std::string_view name, const std::filesystem::path& path);

}  // namespace palomir::service::detail
