#pragma once

// The errors that file and volume operations share. Internal to the io
// module.

#include <filesystem>
#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir::io::detail {

// The system's message for an error number, or "errno <n>" when it has none.
std::string system_error_text(int error_number);

// FILE_MISSING "file does not exist" with the detail "path".
Error file_missing_error(const std::filesystem::path& path);

// FILE_READ_FAILED "cannot read file" with the details "path" and "reason".
Error file_read_error(const std::filesystem::path& path, std::string reason);

}  // namespace palomir::io::detail
