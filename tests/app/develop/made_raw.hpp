#pragma once

// The RAW files the build makes, for the develop model's tests over the real
// library.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace palomir::develop::testing {

// The made RAW file `name`, from the build or else from PALOMIR_FIXTURES_DIR;
// nothing when neither has it.
inline std::optional<std::filesystem::path> madeRaw(const std::string& name) {
    const std::filesystem::path made =
        std::filesystem::path(PALOMIR_TEST_MADE_FIXTURES_DIR) / "raw" / name;
    if (std::filesystem::exists(made)) return made;
    const char* fixtures = std::getenv("PALOMIR_FIXTURES_DIR");
    if (fixtures && *fixtures) {
        const std::filesystem::path shared = std::filesystem::path(fixtures) / "raw" / name;
        if (std::filesystem::exists(shared)) return shared;
    }
    return std::nullopt;
}

}  // namespace palomir::develop::testing
