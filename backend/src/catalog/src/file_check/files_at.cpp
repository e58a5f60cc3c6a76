// Checking the files at and below one path: the whole of every root inside
// the path, and the part at the path of a root that holds it.

#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/file_checks.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/check.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// Whether the lexically relative path `relative` leads downwards: not empty
// and not starting with "..".
bool leads_down(const fs::path& relative) { return !relative.empty() && *relative.begin() != ".."; }

// The cancelled flag isn't merged here; the caller handles it because it also ends the loop over
// the roots.
void add(FileCheckSummary& totals, const FileCheckSummary& part) {
    totals.online += part.online;
    totals.missing += part.missing;
    totals.changed += part.changed;
    totals.offline += part.offline;
    totals.failed += part.failed;
    totals.updated += part.updated;
}

}  // namespace

// Paths are compared lexically and the target needn't exist, so a deleted folder or file can still
// be checked. A path that touches no root gives a summary of zeros.
Result<FileCheckSummary> check_files_at(Catalog& catalog, const fs::path& path,
                                        const CancellationToken& cancellation,
                                        const FileCheckObserver& observer) {
    PALOMIR_CHECK(path.is_absolute(), "the files to check are named by an absolute path");
    fs::path target = path.lexically_normal();
    // A trailing separator leaves an empty file name, which would spoil the comparisons below:
    // "/photos/trip/" becomes "/photos/trip". The root directory "/" has no relative path and
    // stays as it is.
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();

    Result<std::vector<Root>> all_roots = roots(catalog);
    if (!all_roots.ok()) return std::move(all_roots).error();

    FileCheckSummary totals;
    for (const Root& root : *all_roots) {
        const fs::path root_path = root.path.lexically_normal();
        // For the root "/photos" and the target "/photos/2024/trip" this is "2024/trip"; the other
        // way round it is "../..", which doesn't lead down. Equal paths give ".", which does.
        const fs::path relative_target = target.lexically_relative(root_path);
        const bool target_in_root = leads_down(relative_target);
        const bool root_in_target = leads_down(root_path.lexically_relative(target));
        if (!target_in_root && !root_in_target) continue;

        Result<FileCheckSummary> part = [&]() -> Result<FileCheckSummary> {
            // The target is the root itself or lies above it, so all of the root's files are
            // checked.
            if (!target_in_root || relative_target == ".") {
                return detail::check_files_where(catalog, "folders.root_id = ?", {root.id.value()},
                                                 cancellation, observer);
            }
            const std::string folder = relative_target.generic_string();
            // The slash keeps neighbours out: "2024/" matches "2024/trip" but not "2024-old".
            const std::string prefix = folder + "/";
            // The target may also name a single file. For "2024/a.jpg" the parent is "2024"; for a
            // file directly in the root it is empty, like the relative path of the root's own
            // folder.
            const std::string parent = relative_target.parent_path().generic_string();
            const std::string name = relative_target.filename().string();
            // The three alternatives cover files in the folder itself, files in folders below it
            // and the one file of that name. The prefix is compared with substr because LIKE would
            // take % and _ in folder names as wildcards. As substr counts characters, the length
            // comes from sqlite_text_length and not from the string's size.
            return detail::check_files_where(
                catalog,
                "folders.root_id = ? AND (\n"
                "folders.relative_path = ?\n"
                "OR substr(folders.relative_path, 1, ?) = ?\n"
                "OR (folders.relative_path = ? AND files.name = ?)\n"
                ")",
                {root.id.value(), detail::text_parameter(folder),
                 detail::sqlite_text_length(prefix), detail::text_parameter(prefix),
                 detail::text_parameter(parent), detail::text_parameter(name)},
                cancellation, observer);
        }();
        if (!part.ok()) return std::move(part).error();
        add(totals, *part);
        // The counts of the interrupted root are already added, and the remaining roots aren't
        // visited.
        if (part->cancelled) {
            totals.cancelled = true;
            return totals;
        }
    }
    return totals;
}

}  // namespace palomir::catalog
