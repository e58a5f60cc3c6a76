#pragma once

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes away. Tests write only inside their own TempDir.

#include <filesystem>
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

// Writes `contents` to `path`, creating missing parent folders.
void write_text_file(const std::filesystem::path& path, std::string_view contents);

// The whole content of a file, or the empty text when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace palomir::testing
