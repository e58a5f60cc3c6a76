/*
 * Maps a fixture's name to a path and explains why a file is absent. The name alone picks between
 * the build's folder and the camera files' folder, and the skip reasons follow the same split.
 */
#include "raw_fixtures.hpp"

#include <cstdlib>
#include <system_error>

namespace palomir::testing {

std::filesystem::path camera_files_folder() {
    const char* named = std::getenv("PALOMIR_FIXTURES_DIR");
    // A variable that is set but empty counts as unset.
    return named != nullptr && *named != '\0' ? std::filesystem::path(named)
                                              : std::filesystem::path(PALOMIR_FIXTURES_DIR);
}

bool is_made_raw_fixture(std::string_view name) {
    return name == "synthetic_bayer_rggb_1200.dng" || name == "synthetic_xtrans_1200.dng";
}

std::filesystem::path raw_fixture_path(std::string_view name) {
    // PALOMIR_FIXTURES_DIR in the environment has no effect on made files.
    const std::filesystem::path folder = is_made_raw_fixture(name)
                                             ? std::filesystem::path(PALOMIR_MADE_FIXTURES_DIR)
                                             : camera_files_folder();
    return folder / "raw" / std::string(name);
}

std::optional<std::string> missing_raw_fixture(std::string_view name) {
    const std::filesystem::path path = raw_fixture_path(name);
    // With an error code, a path that cannot be examined counts as missing and does not throw.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
    if (is_made_raw_fixture(name)) {
        return std::string(name) + " was not made at " + path.string() +
               ": the build makes it from the Elephants photograph of mate-backgrounds, "
               "which scripts/setup installs";
    }
    return "the optional camera file " + std::string(name) + " is not at " + path.string() +
           ": set PALOMIR_FIXTURES_DIR to the folder that holds raw/" + std::string(name);
}

// A missing name asked for twice is noted twice.
bool MissingRawFixtures::leave_out(std::string_view name) {
    std::optional<std::string> reason = missing_raw_fixture(name);
    if (!reason) return false;
    reasons_.push_back(std::move(*reason));
    return true;
}

std::string MissingRawFixtures::report() const {
    std::string text;
    // Every reason ends in a newline; with none noted the text is empty.
    for (const std::string& reason : reasons_) text += reason + "\n";
    return text;
}

}  // namespace palomir::testing
