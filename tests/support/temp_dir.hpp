#pragma once

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes away. Tests write only inside their own TempDir.

#include <filesystem>
#include <string>
#include <string_view>

namespace palomir::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The folder below which every TempDir of a test run is made. The outermost
// test process creates it and removes it, with everything in it, on exit; death
// test children (which inherit PALOMIR_TEST_ROOT) use the same folder.
class TestRoot {
  public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

  private:
    std::filesystem::path owned_;
};

// Removes a tree, giving folders that a test locked their permissions back first.
void remove_tree(const std::filesystem::path& path);

// Writes `contents` to `path`, creating missing parent folders.
void write_text_file(const std::filesystem::path& path, std::string_view contents);

// The whole content of a file, or the empty text when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace palomir::testing
