#pragma once

// Lexical handling of the absolute folder paths that callers pass in.
// Internal to the catalog module; pure functions, any thread.

#include <filesystem>

namespace palomir::catalog::detail {

// `path` made lexically normal, without a trailing separator: "/a/b/" and
// "/a/./b" both give "/a/b"; "/" stays "/". A path kept with its trailing
// separator would give relative paths ending in "/" that name no folder row.
std::filesystem::path normal_folder_path(const std::filesystem::path& path);

// Whether `relative`, made by lexically_relative of two normal paths, lies at
// or below its base: it is not empty and does not start with "..". The base
// itself gives ".".
bool lies_within(const std::filesystem::path& relative);

}  // namespace palomir::catalog::detail
