// Sidecar files beside primary files, their rows and their conflicts.

#include "palomir/catalog/sidecars.hpp"

#include <utility>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/tags.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/file.hpp"
#include "palomir/v1/sidecar.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace detail {
namespace {

// Refuses just the two elements that refer to a folder by its position. An empty element, as
// between two slashes, passes.
bool is_plain_element(std::string_view element) { return element != "." && element != ".."; }

v1::VersionKind kind_message(VersionKind kind) {
    return kind == VersionKind::master ? v1::VERSION_KIND_MASTER : v1::VERSION_KIND_VIRTUAL_COPY;
}

v1::Flag flag_message(Flag flag) {
    switch (flag) {
        case Flag::picked:
            return v1::FLAG_PICKED;
        case Flag::rejected:
            return v1::FLAG_REJECTED;
        // Leaves the switch for the shared return below, which also gives a value outside the
        // enumeration a defined answer.
        case Flag::unflagged:
            break;
    }
    return v1::FLAG_UNFLAGGED;
}

// The catalog's state of the photo as the JSON text of its sidecar.
Result<std::string> print_sidecar(Catalog& catalog, Identifier<AssetTable> asset,
                                  const PrimaryFile& primary) {
    // Reads from the catalog alone and never from the sidecar on disk, so write_sidecar can
    // compare the result with the file. Any failed read gives up the whole text rather than
    // printing part of a photo.
    v1::Sidecar sidecar;
    // This is the highest version read_sidecar_text accepts; raising it here alone would make the
    // backend refuse its own files.
    sidecar.set_sidecar_version(1);
    // Just the name goes in, without the folder, so moving the photo and its sidecar together
    // leaves the text the same.
    sidecar.set_file_name(primary.file.path.filename().string());
    sidecar.set_content_hash(primary.content_hash);
    Result<std::vector<Version>> versions = versions_of(catalog, asset);
    if (!versions.ok()) return std::move(versions).error();
    for (const Version& version : *versions) {
        v1::SidecarVersion& entry = *sidecar.add_versions();
        entry.set_kind(kind_message(version.kind));
        entry.set_name(version.name);
        // Rating and flag are fetched by a query of their own for each version. A row gone since
        // versions_of listed it ends the printing with an error.
        Result<Statement> marks = catalog.connection().prepare_with(
            "SELECT rating, flag FROM versions WHERE id = ?", {version.id.value()});
        if (!marks.ok()) return std::move(marks).error();
        Result<bool> row = marks->step();
        if (!row.ok()) return std::move(row).error();
        if (!*row) return no_such_entry("version");
        entry.set_rating(static_cast<std::uint32_t>(marks->integer(0)));
        // The flag is stored as text, and a text that flag_named does not accept is reported
        // instead of being printed as unflagged.
        Result<Flag> flag = flag_named(marks->text(1));
        if (!flag.ok()) return std::move(flag).error();
        entry.set_flag(flag_message(*flag));
        Result<std::vector<std::string>> tags = tags_of(catalog, version.id);
        if (!tags.ok()) return std::move(tags).error();
        for (std::string& tag : *tags) entry.add_tags(std::move(tag));
        Result<document::EditDocument> document = document::document_from_json(version.document);
        if (!document.ok()) return std::move(document).error();
        *entry.mutable_document() = document::document_message(*document);
    }
    // The deterministic printer: unchanged content is recognised by the hash
    // of the printed bytes.
    return wire::message_to_json(sidecar, wire::api_print_options(true));
}

}  // namespace

// Whether the file row's path stays lexically inside its root's folder: a
// relative folder path of plain elements and a plain name without "/". A
// catalog from elsewhere can hold any text in these columns, and the sidecar
// path is built from them.
Result<bool> lies_in_its_root(Connection& connection, std::int64_t file) {
    Result<std::vector<std::pair<std::string, std::string>>> found = connection.rows(
        "SELECT folders.relative_path, files.name FROM files\n"
        "JOIN folders ON folders.id = files.folder_id WHERE files.id = ?",
        {file}, [](const Statement& row) {
            return std::pair(std::string(row.text(0)), std::string(row.text(1)));
        });
    if (!found.ok()) return std::move(found).error();
    // A file id without a row, or without a folder, counts as outside, so callers refuse it in the
    // same way as a bad path.
    if (found->empty()) return false;
    const auto& [folder, name] = found->front();
    if (name.empty() || name.find('/') != std::string::npos || !is_plain_element(name)) {
        return false;
    }
    // A leading slash would make the folder absolute and lead away from the root. An empty folder
    // is allowed and stands for the root itself.
    if (!folder.empty() && folder.front() == '/') return false;
    // Walks the folder one element at a time. For "2024/../x" the first pass accepts "2024" and
    // the second meets ".." and answers false. At the last element slash is npos, so substr takes
    // all that is left and the rest becomes empty.
    std::string_view rest = folder;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        if (!is_plain_element(rest.substr(0, slash))) return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return true;
}

// Goes from the file through its folder to the root's record. The path returned is the top that
// read_sidecar_file is given for sidecars beside catalog files.
Result<fs::path> root_folder_of_file(Connection& connection, std::int64_t file) {
    Result<std::vector<std::int64_t>> found = connection.rows(
        "SELECT folders.root_id FROM files JOIN folders ON folders.id = files.folder_id"
        " WHERE files.id = ?",
        {file}, [](const Statement& row) { return row.integer(0); });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return no_such_entry("file");
    Result<Root> root = root_record(connection, Identifier<RootTable>(found->front()));
    if (!root.ok()) return std::move(root).error();
    return std::move(root)->path;
}

// The suffix is appended to the full file name, with no separator and the photo's extension kept,
// so two photos that differ only in extension have separate sidecars. sidecar_changed cuts the
// suffix off again to find the photo.
fs::path sidecar_path_of(const fs::path& photo_file) {
    fs::path sidecar = photo_file;
    sidecar += k_sidecar_suffix;
    return sidecar;
}

// The name must be longer than the suffix, so that a photo name remains once it is cut off. Names
// starting with a dot are refused, and the suffix must match in case.
bool is_sidecar_name(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > k_sidecar_suffix.size() && name.ends_with(k_sidecar_suffix) &&
           name.front() != '.';
}

// The primary file is the first one files_of lists that is not a companion, so the order of that
// list decides when there are several.
Result<PrimaryFile> primary_file_of(Catalog& catalog, Identifier<AssetTable> asset) {
    Result<std::vector<FileRecord>> files = files_of(catalog, asset);
    if (!files.ok()) return std::move(files).error();
    for (FileRecord& file : *files) {
        if (file.companion) continue;
        // A file whose content hash is still NULL gives an empty text here instead of failing.
        Result<std::vector<std::string>> hash = catalog.connection().rows(
            "SELECT coalesce(content_hash, '') FROM files WHERE id = ?", {file.id},
            [](const Statement& row) { return std::string(row.text(0)); });
        if (!hash.ok()) return std::move(hash).error();
        return PrimaryFile{.file = std::move(file),
                           .content_hash = hash->empty() ? std::string() : hash->front()};
    }
    // Reached when the asset has no files and also when all of them are companions.
    return no_such_entry("asset");
}

// An empty optional means that no sidecar was ever stored for the photo, which callers must tell
// apart from a row without a conflict.
Result<std::optional<SidecarRow>> sidecar_row_of(Connection& connection,
                                                 Identifier<AssetTable> asset) {
    Result<std::vector<SidecarRow>> rows = connection.rows(
        "SELECT hash, conflict FROM sidecars WHERE asset_id = ?", {asset.value()},
        [](const Statement& row) {
            return SidecarRow{.hash = std::string(row.text(0)), .conflict = row.integer(1) != 0};
        });
    if (!rows.ok()) return std::move(rows).error();
    if (rows->empty()) return std::optional<SidecarRow>();
    return std::optional<SidecarRow>(std::move(rows->front()));
}

// Printed text and bytes from disk both end up in this overload, so their hashes can be compared
// with each other and with the stored one.
std::string sidecar_hash(std::span<const std::byte> bytes) { return hash_text(hash_bytes(bytes)); }

std::string sidecar_hash(std::string_view text) {
    return sidecar_hash(std::as_bytes(std::span(text.data(), text.size())));
}

// Keeps one row for each asset: the second call for an asset overwrites hash and conflict
// together, so neither can outlive the other. The upsert relies on asset_id being unique in the
// table.
Status store_sidecar_row(Connection& connection, Identifier<AssetTable> asset,
                         std::string_view hash, bool conflict) {
    return connection.run(
        "INSERT INTO sidecars (asset_id, hash, conflict) VALUES (?, ?, ?) ON CONFLICT (asset_id)"
        " DO UPDATE SET hash = excluded.hash, conflict = excluded.conflict",
        {asset.value(), text_parameter(hash), std::int64_t{conflict ? 1 : 0}});
}

}  // namespace detail

// Replaces a sidecar without force only if its bytes are the ones the catalog last stored;
// anything else on disk is reported as a conflict and left alone. Force skips the conflict checks,
// but not the check on the root.
Result<SidecarWrite> write_sidecar(Catalog& catalog, Identifier<AssetTable> asset, bool force) {
    detail::Connection& connection = catalog.connection();
    Result<detail::PrimaryFile> primary = detail::primary_file_of(catalog, asset);
    if (!primary.ok()) return std::move(primary).error();
    // Without its photo within reach there is no place to write beside, so this is an outcome for
    // the caller and not an error.
    if (primary->file.status == FileStatus::missing ||
        primary->file.status == FileStatus::offline) {
        return SidecarWrite::file_unavailable;
    }
    const fs::path path = detail::sidecar_path_of(primary->file.path);
    Result<bool> inside = detail::lies_in_its_root(connection, primary->file.id);
    if (!inside.ok()) return std::move(inside).error();
    if (!*inside) return file_write_error(path, "the file lies outside its root's folder");

    Result<std::optional<detail::SidecarRow>> row = detail::sidecar_row_of(connection, asset);
    if (!row.ok()) return std::move(row).error();
    // A conflict already on record stops the call before the disk is read. It stays until a forced
    // write or take_over_sidecar stores the row with the conflict cleared.
    if (!force && *row && (*row)->conflict) return SidecarWrite::conflict;

    Result<std::string> text = detail::print_sidecar(catalog, asset, *primary);
    if (!text.ok()) return std::move(text).error();
    const std::string new_hash = detail::sidecar_hash(*text);

    Result<fs::path> top = detail::root_folder_of_file(connection, primary->file.id);
    if (!top.ok()) return std::move(top).error();
    Result<std::optional<std::string>> on_disk = detail::read_sidecar_file(*top, path);
    if (!on_disk.ok() && detail::is_sidecar_link_error(on_disk.error())) {
        // A link is never read through: unforced, it is a sidecar the catalog
        // does not know; forced, it is replaced by the written file.
        if (!force) {
            if (Status stored = detail::store_sidecar_row(connection, asset, "", true);
                !stored.ok()) {
                return std::move(stored).error();
            }
            return SidecarWrite::conflict;
        }
        // From here a forced write treats the link like an absent file: the comparison below is
        // skipped and the writing goes ahead.
        on_disk = std::optional<std::string>();
    }
    if (!on_disk.ok()) return std::move(on_disk).error();
    if (*on_disk) {
        const std::string disk_hash = detail::sidecar_hash(**on_disk);
        // Known means that the file still holds what the row describes. With A stored and B on
        // disk, an unforced call stores B as a conflict, leaves the file alone and returns;
        // without any row, every file is unknown.
        const bool known = *row && (*row)->hash == disk_hash;
        if (!force && !known) {
            if (Status stored = detail::store_sidecar_row(connection, asset, disk_hash, true);
                !stored.ok()) {
                return std::move(stored).error();
            }
            return SidecarWrite::conflict;
        }
        // Only known or forced calls get this far. Equal bytes leave the file untouched, and the
        // row is corrected just where a forced call found it outdated or in conflict.
        if (disk_hash == new_hash) {
            if (!known || (*row)->conflict) {
                if (Status stored = detail::store_sidecar_row(connection, asset, new_hash, false);
                    !stored.ok()) {
                    return std::move(stored).error();
                }
            }
            return SidecarWrite::unchanged;
        }
    }
    // Also reached when no sidecar is on disk, whatever the row says, so one that was deleted is
    // written again.
    if (Status written = write_file_atomically(path, *text, ExistingFile::replace); !written.ok()) {
        return std::move(written).error();
    }
    // The file comes first and the row second. The other way round, a failed write would leave a
    // hash that does not match the disk, and the next unforced call would take the old sidecar for
    // a foreign one.
    if (Status stored = detail::store_sidecar_row(connection, asset, new_hash, false);
        !stored.ok()) {
        return std::move(stored).error();
    }
    return SidecarWrite::written;
}

// Answers an empty optional when there is nothing to report: the name is not a sidecar's, no file
// of the catalog lies beside it, that file is a companion, or the sidecar itself is gone.
Result<std::optional<SidecarChange>> sidecar_changed(Catalog& catalog, const fs::path& path) {
    if (!detail::is_sidecar_name(path)) return std::optional<SidecarChange>();
    const std::string name = path.filename().string();
    const fs::path photo_file =
        path.parent_path() / name.substr(0, name.size() - detail::k_sidecar_suffix.size());
    Result<std::optional<FileRecord>> file = file_at(catalog, photo_file);
    if (!file.ok()) return std::move(file).error();
    if (!*file || (*file)->companion) return std::optional<SidecarChange>();
    const Identifier<AssetTable> asset((*file)->asset_id);
    detail::Connection& connection = catalog.connection();

    Result<fs::path> top = detail::root_folder_of_file(connection, (*file)->id);
    if (!top.ok()) return std::move(top).error();
    Result<std::optional<std::string>> contents = detail::read_sidecar_file(*top, path);
    if (!contents.ok()) return std::move(contents).error();
    if (!*contents) return std::optional<SidecarChange>();
    Result<std::optional<detail::SidecarRow>> row = detail::sidecar_row_of(connection, asset);
    if (!row.ok()) return std::move(row).error();
    const std::string hash = detail::sidecar_hash(**contents);
    // Equal hashes mean that the catalog has already seen these bytes, as after its own
    // write_sidecar. The stored conflict is passed on unchanged and nothing is written.
    if (*row && (*row)->hash == hash) {
        return std::optional<SidecarChange>(
            SidecarChange{.asset = asset, .conflict = (*row)->conflict, .new_conflict = false});
    }
    if (Status stored = detail::store_sidecar_row(connection, asset, hash, true); !stored.ok()) {
        return std::move(stored).error();
    }
    // The conflict is new only if the row was not in one before. Two outside edits in a row give
    // true for the first and false for the second, though both store their hash.
    return std::optional<SidecarChange>(SidecarChange{
        .asset = asset, .conflict = true, .new_conflict = !(*row && (*row)->conflict)});
}

// Tells whether the photo has a conflict on record. It reads the row alone and not the disk, and a
// photo without a row answers false.
Result<bool> sidecar_of(Catalog& catalog, Identifier<AssetTable> asset) {
    Result<std::optional<detail::SidecarRow>> row =
        detail::sidecar_row_of(catalog.connection(), asset);
    if (!row.ok()) return std::move(row).error();
    return *row && (*row)->conflict;
}

// Stores the conflict in every case, even when no sidecar is found, so an unforced write_sidecar
// holds back until the conflict is settled.
Status record_sidecar(Catalog& catalog, Identifier<AssetTable> asset, const fs::path& path) {
    // The caller names the sidecar beside a file it read: only the sidecar
    // itself must not be a link. One that is counts as unknown, as no file does.
    Result<std::optional<std::string>> contents =
        detail::read_sidecar_file(path.parent_path(), path);
    if (!contents.ok() && detail::is_sidecar_link_error(contents.error())) {
        contents = std::optional<std::string>();
    }
    if (!contents.ok()) return std::move(contents).error();
    const std::string hash = *contents ? detail::sidecar_hash(**contents) : std::string();
    return detail::store_sidecar_row(catalog.connection(), asset, hash, true);
}

}  // namespace palomir::catalog
