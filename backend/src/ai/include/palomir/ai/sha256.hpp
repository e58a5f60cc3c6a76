#pragma once

// SHA-256 of a file, as model files are checked against the catalogue.
// Keeps no state; may run on any thread.

#include <filesystem>
#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir::ai {

// The 64 lower-case hexadecimal digits of the file's SHA-256, read in pieces
// of 1 MiB. FILE_READ_FAILED "the file cannot be read" (details "path",
// "reason") when it cannot be opened or a read fails.
Result<std::string> file_sha256(const std::filesystem::path& path);

// Whether `text` is 64 lower-case hexadecimal digits, not all of them zero: a
// digest a file can be checked against.
bool is_usable_sha256(std::string_view text);

}  // namespace palomir::ai
