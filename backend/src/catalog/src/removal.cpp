// Removing versions and photos, and deleting a removed photo's files.

#include "palomir/catalog/removal.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "palomir/catalog/left_out.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/check.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// Whether `path` is `folder` or lies below it, element by element.
bool lies_within(const fs::path& path, const fs::path& folder) {
    auto folder_element = folder.begin();
    auto path_element = path.begin();
    for (; folder_element != folder.end(); ++folder_element, ++path_element) {
        // Comparing whole elements keeps /photos2 out of /photos, which a comparison of leading
        // text would let in. A path that ends first, such as /a against /a/b, is not within. Links
        // are not followed here, so callers resolve both paths first.
        if (path_element == path.end() || *path_element != *folder_element) return false;
    }
    return true;
}

Error file_write_error(std::string message, const fs::path& path, const std::error_code& error) {
    return Error(ErrorCode::file_write_failed, std::move(message))
        .with_detail("path", path.string())
        .with_detail("reason", error.message());
}

// Removes the folders the deletion left empty, from `folder` up to, never
// including, `top`. Stops quietly at the first that stays.
void remove_emptied_folders(fs::path folder, const fs::path& top) {
    // The second test matters when `folder` did not start below `top`: without it the climb would
    // never meet `top` and could go on to the root.
    while (folder != top && lies_within(folder, top)) {
        std::error_code error;
        if (!fs::is_empty(folder, error) || error) return;
        if (!fs::remove(folder, error) || error) return;
        folder = folder.parent_path();
    }
}

}  // namespace

// Removes a virtual copy alone; for any other kind the whole asset goes, with all its versions.
// Only the catalog changes here: the result lists the files and thumbnails concerned, and
// delete_files_below can then delete the files.
Result<Removal> remove_version(Catalog& catalog, VersionId version) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();

    Removal removal;
    std::string_view removing = "DELETE FROM versions WHERE id = ?";
    std::int64_t removed_id = version.value();
    if (row->kind == VersionKind::virtual_copy) {
        removal.versions.push_back(version);
    } else {
        Result<std::vector<Version>> versions = versions_of(catalog, row->asset);
        if (!versions.ok()) return std::move(versions).error();
        for (const Version& each : *versions) removal.versions.push_back(each.id);
        removal.asset = row->asset;
        Result<std::vector<FileRecord>> files = files_of(catalog, row->asset);
        if (!files.ok()) return std::move(files).error();
        for (FileRecord& file : *files) removal.files.push_back(std::move(file.path));
        // Works from the asset's id, so it runs before the asset is deleted, and within the same
        // transaction, so both take effect together.
        if (Status left_out = detail::leave_out_removed_files(connection, row->asset);
            !left_out.ok()) {
            return std::move(left_out).error();
        }
        // One statement is enough for all the versions, as their foreign key cascades from the
        // asset.
        removing = "DELETE FROM assets WHERE id = ?";
        removed_id = row->asset.value();
    }

    // The paths must be read before the delete, while the versions they belong to are still there.
    for (const VersionId each : removal.versions) {
        const Status read =
            connection.each_row("SELECT path FROM thumbnail_index WHERE version_id = ?",
                                {each.value()}, [&](const detail::Statement& thumbnail) -> Status {
                                    removal.thumbnails.emplace_back(std::string(thumbnail.text(0)));
                                    return {};
                                });
        if (!read.ok()) return read.error();
    }

    if (Status removed = connection.run(removing, {removed_id}); !removed.ok()) {
        return std::move(removed).error();
    }
    // The mask images the removed versions named stay in the library: the
    // user imported them and deletes them.
    if (Status purged = detail::purge_deleted_lens_profiles(connection); !purged.ok()) {
        return std::move(purged).error();
    }
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return removal;
}

// Files outside `folder` are passed over without an error. The first file that cannot be deleted
// ends the work, and those deleted before it stay deleted.
Status delete_files_below(const Removal& removal, const fs::path& folder) {
    PALOMIR_CHECK(folder.is_absolute(), "the folder of the files to delete is absolute");
    std::error_code error;
    fs::path top = fs::weakly_canonical(folder, error);
    if (error) {
        return file_write_error("the folder of the files to delete cannot be resolved", folder,
                                error);
    }
    // A path with a trailing separator ends in an empty element, which lies_within would look for
    // in every file's folder and not find.
    if (!top.has_filename()) top = top.parent_path();

    for (const fs::path& file : removal.files) {
        std::error_code resolved;
        // Only the folder is resolved, not the file's own name: if the file is itself a link, the
        // link is deleted and its target stays.
        const fs::path directory = fs::weakly_canonical(file.parent_path(), resolved);
        // Only what lies within the folder, once links are followed.
        if (resolved || !lies_within(directory, top)) continue;
        std::error_code removed;
        // A file that is already gone sets no error, so a repeated call carries on and still
        // clears the empty folders.
        fs::remove(directory / file.filename(), removed);
        if (removed) return file_write_error("a photo's file cannot be deleted", file, removed);
        remove_emptied_folders(directory, top);
    }
    return {};
}

}  // namespace palomir::catalog
