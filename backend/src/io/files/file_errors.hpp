#pragma once

// The errors that file and volume operations share, and a descriptor that
// closes itself. Internal to the io module.

#include <filesystem>
#include <string>
#include <utility>

#include "palomir/foundation/error.hpp"

namespace palomir::io::detail {

// The system's message for an error number, or "errno <n>" when it has none.
std::string system_error_text(int error_number);

// FILE_MISSING "file does not exist" with the detail "path".
Error file_missing_error(const std::filesystem::path& path);

// FILE_READ_FAILED "cannot read file" with the details "path" and "reason".
Error file_read_error(const std::filesystem::path& path, std::string reason);

// Closes the descriptor on every way out of a scope.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor();
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace palomir::io::detail
