#pragma once

// A fresh private folder below the system's temporary folder, removed with
// everything in it when the object goes; an empty path when none could be made.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace palomir::merge::bench {

class ScratchFolder {
  public:
    // `prefix` names the folder, followed by six random characters.
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace palomir::merge::bench
