// The content match against the catalog's files and the same-shot test of a
// RAW file and a picture.

#include <utility>
#include <vector>

#include "palomir/catalog/file_checks.hpp"
#include "palomir/catalog/import_matching.hpp"
#include "palomir/catalog/photos.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

// Trims spaces only, at both ends; a text of nothing but spaces gives an empty view. For "  ab "
// first is 2 and the last non-space is at 3, so 3 - 2 + 1 = 2 characters remain. The result points
// into the caller's text.
std::string_view without_spaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The first record whose file is not missing wins and ends the search. A missing one is only
// remembered for relinking, since a later record may still have its file.
Result<ContentMatch> content_match(Catalog& catalog, Hash128 hash) {
    Result<std::vector<FileRecord>> files = files_with_content(catalog, hash);
    if (!files.ok()) return std::move(files).error();
    ContentMatch match;
    for (FileRecord& file : *files) {
        FileStatus status = file.status;
        if (status == FileStatus::online || status == FileStatus::changed) {
            // Its record may be older than a deletion or a move.
            Result<FileCheck> check = check_file(catalog, file.id);
            if (!check.ok()) return std::move(check).error();
            status = check->status;
        }
        if (status != FileStatus::missing) {
            match.existing_path = std::move(file.path);
            return match;
        }
        // The first missing record is kept, with the status just checked in place of the stored
        // one.
        if (!match.relink) {
            file.status = status;
            match.relink = std::move(file);
        }
    }
    return match;
}

PairingKey pairing_key(const fs::path& path) { return {path.parent_path(), path.stem()}; }

bool same_shot(const PreparedPhoto& raw, const PreparedPhoto& picture) {
    if (!raw.capture_instant || !picture.capture_instant) return false;
    if (!same_camera_text(raw.make, picture.make) || !same_camera_text(raw.model, picture.model)) {
        return false;
    }
    // In unsigned arithmetic, so that no pair of instants overflows.
    const auto a = static_cast<std::uint64_t>(*raw.capture_instant);
    const auto b = static_cast<std::uint64_t>(*picture.capture_instant);
    // The earlier instant has to be subtracted from the later one. For -1 and 0 the casts give
    // 2^64 - 1 and 0, and 0 - (2^64 - 1) wraps to 1, a match; the other order would give 2^64 - 1.
    const bool a_later = *raw.capture_instant > *picture.capture_instant;
    return (a_later ? a - b : b - a) <= 1;
}

bool same_camera_text(std::string_view a, std::string_view b) {
    a = without_spaces(a);
    b = without_spaces(b);
    // Two blank names say nothing about the camera, so they do not match.
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace palomir::catalog::detail
