#pragma once

// The library of the catalog benchmarks: a catalog of 100 000 photos taken
// over ten years in day folders, with cameras, lenses, exposures, positions,
// companions, ratings and flags that repeat in cycles of their own. It is
// made once through the catalog's own writers (about a minute) and kept in
// the build folder; a library whose making was cut short is made again.

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir::bench {

// Ends the benchmark run with the text: its set-up failed.
[[noreturn]] void give_up(std::string_view what);

// The value, or the end of the run naming what failed.
template <typename T>
T must(Result<T> result, std::string_view what) {
    if (!result.ok()) give_up(fmt::format("{}: {}", what, describe_error(result.error())));
    return std::move(result).value();
}

inline constexpr int k_library_photos = 100'000;

// The package of the library below `work_folder`, made when missing.
std::filesystem::path library_catalog_package(const std::filesystem::path& work_folder);

}  // namespace palomir::bench
