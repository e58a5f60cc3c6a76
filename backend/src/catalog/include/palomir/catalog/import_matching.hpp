#pragma once

// Two decisions of an import that compare a file with what the catalog and
// the import already hold. The content match finds the catalog's files with
// the same bytes: one that is still there (or on a volume that is not
// mounted) makes the new file a duplicate; one that is lost makes the new
// file its new place. Same-shot pairing finds the pictures a camera wrote
// beside a RAW file for the same exposure, which travel with the RAW photo as
// its companion files.
//
// content_match runs on the caller's catalog handle and thread; the others
// are pure functions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::catalog::detail {

struct ContentMatch {
    // A catalog file with the same content that is not missing (online,
    // changed or offline): the new file is a duplicate of it.
    std::optional<std::filesystem::path> existing_path;
    // The first catalog file with the same content that is missing.
    std::optional<FileRecord> relink;
};

// Looks through the catalog's files whose content hash is `hash` by ascending
// id. Each recorded online or changed is checked against the disk first (its
// new status is recorded), so that a file deleted since its last check counts
// as missing. Fails with the errors of files_with_content and check_file.
Result<ContentMatch> content_match(Catalog& catalog, Hash128 hash);

// The parent folder and the stem (the name without its last extension) of a
// path; keys compare as two paths, element by element and letter case
// counting.
using PairingKey = std::pair<std::filesystem::path, std::filesystem::path>;
PairingKey pairing_key(const std::filesystem::path& path);

// Whether the picture was written by the camera for the RAW file's shot: both
// have a capture instant, at most one second apart, and the same make and
// model (same_camera_text of the plain texts, not the normalised ones).
bool same_shot(const PreparedPhoto& raw, const PreparedPhoto& picture);

// Two camera texts name the same: without their leading and trailing spaces
// (the character 32 only) both are non-empty and equal, ASCII letters
// compared without regard to case and every other byte exactly.
bool same_camera_text(std::string_view a, std::string_view b);

}  // namespace palomir::catalog::detail
