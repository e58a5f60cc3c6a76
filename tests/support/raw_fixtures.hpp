#pragma once

// Where the tests find their RAW files. Two synthetic mosaics are made by the
// build into the build tree ("synthetic_bayer_rggb_1200.dng",
// "synthetic_xtrans_1200.dng"); every other name is one of the optional real
// camera files, read from the folder named by the PALOMIR_FIXTURES_DIR
// environment variable when the tests run (its raw/ subfolder), by default the
// shared fixtures beside the source tree. A test that needs a file that is not
// there skips and says which file and where it was looked for.
//
// Free functions without state; any thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::testing {

// The folder of the optional camera files (holding raw/).
std::filesystem::path camera_files_folder();

// Whether `name` is one of the synthetic files the build makes.
bool is_made_raw_fixture(std::string_view name);

// The path of the RAW fixture `name`, whether or not the file is there.
std::filesystem::path raw_fixture_path(std::string_view name);

// Why the RAW fixture `name` cannot be read, naming the file and, for a camera
// file, PALOMIR_FIXTURES_DIR; nothing when it is there.
std::optional<std::string> missing_raw_fixture(std::string_view name);

// For a test over a table of RAW fixtures: the cases whose file is there run,
// the others are noted, and the test ends by skipping with their names
// (PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING).
class MissingRawFixtures {
  public:
    // True (and noted) when `name` is missing: the case is to be left out.
    bool leave_out(std::string_view name);
    bool any() const { return !reasons_.empty(); }
    // The reasons, one a line.
    std::string report() const;

  private:
    std::vector<std::string> reasons_;
};

}  // namespace palomir::testing

#define PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing) \
    if ((missing).any()) GTEST_SKIP() << (missing).report()

// Skips the current test when the RAW fixture `name` is missing.
#define PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(name)                     \
    if (const std::optional<std::string> palomir_missing_fixture = \
            ::palomir::testing::missing_raw_fixture(name))         \
    GTEST_SKIP() << *palomir_missing_fixture
