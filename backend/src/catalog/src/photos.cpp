// Photos: adding one whole, moving a file row, finding file rows, facts and
// counts.

#include "palomir/catalog/photos.hpp"

#include <fmt/format.h>

#include <utility>

#include "palomir/adjustments/parameter.hpp"
#include "palomir/catalog/lens_assignments.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/sort_name.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/operation.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// A file's place below its root: the folder (empty for the root's own) and
// the name.
struct Placement {
    fs::path folder;
    std::string name;
};

Error path_error(std::string reason) {
    return invalid_argument("path", std::move(reason), "an argument is not valid");
}

// Placed lexically: ".." elements are resolved on the text, never on the
// disk, so a path climbing out of the root is refused whatever lies there.
Result<Placement> placement_below(const fs::path& path, const fs::path& root_path) {
    // A relative path has no fixed place on disk, so it is refused before any comparison with the
    // root.
    if (!path.has_root_directory()) return path_error("a file of the catalog has an absolute path");
    const fs::path normal = path.lexically_normal();
    // Normalising keeps a trailing separator, so "/photos/2024/" has an empty filename and is
    // refused here as naming a folder.
    if (!normal.has_filename()) return path_error(fmt::format("{} names no file", path.string()));
    // With the root "/photos", "/photos/2024/../2023/a.jpg" gives "2023/a.jpg", hence folder
    // "2023" and name "a.jpg". "/photos/../x.jpg" gives "../x.jpg" and is refused by its first
    // element. The root itself gives ".", which names no file below it.
    const fs::path relative = normal.lexically_relative(root_path.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || relative == ".") {
        return path_error(
            fmt::format("{} does not lie under {}", path.string(), root_path.string()));
    }
    return Placement{.folder = relative.parent_path(), .name = relative.filename().string()};
}

Error duplicate_file(const fs::path& path) {
    return Error(ErrorCode::catalog_duplicate, "the catalog already has this file")
        .with_detail("entity", std::string("file"))
        .with_detail("path", path.string());
}

// An absent text is bound as a default Parameter, not as empty text, so a missing camera or lens
// stays distinct from one given as "".
detail::Parameter optional_text_parameter(const std::optional<std::string>& text) {
    if (!text) return detail::Parameter{};
    return detail::text_parameter(*text);
}

detail::Parameter optional_integer_parameter(std::optional<std::uint32_t> value) {
    if (!value) return detail::Parameter{};
    return std::int64_t{*value};
}

detail::Parameter optional_real_parameter(std::optional<double> value) {
    if (!value) return detail::Parameter{};
    return *value;
}

// The stored integer is 64 bits wide and is narrowed without a range check. Values written through
// optional_integer_parameter began as 32-bit ones, so they come back unchanged.
std::optional<std::uint32_t> optional_count(const detail::Statement& row, int column) {
    const std::optional<std::int64_t> value = detail::optional_integer(row, column);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Writes the row for an already checked placement. It opens no transaction: the folder lookup and
// the insert belong to the one its caller holds, as add_photo does, so a failure here undoes the
// rest of the photo as well.
Result<Identifier<FileTable>> insert_file_at(detail::Connection& connection,
                                             Identifier<RootTable> root, const Placement& place,
                                             const NewFile& file, Identifier<AssetTable> asset) {
    Result<Identifier<FolderTable>> folder = detail::folder_id_for(connection, root, place.folder);
    if (!folder.ok()) return std::move(folder).error();
    // The empty text is only a filler for the local. When the file has no hash, the statement
    // below binds a default Parameter instead of this string.
    const std::string content_hash = file.content_hash ? hash_text(*file.content_hash) : "";
    const std::string sort_key = detail::sort_name(place.name);
    const Status inserted = connection.run(
        "INSERT INTO files (folder_id, name, size, modification_time, format, status, asset_id,"
        " sort_name, content_hash)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {folder->value(), detail::text_parameter(place.name), file.size, file.modification_time,
         detail::text_parameter(file.format),
         detail::text_parameter(detail::status_name(FileStatus::online)), asset.value(),
         detail::text_parameter(sort_key),
         file.content_hash ? detail::text_parameter(content_hash) : detail::Parameter{}});
    if (!inserted.ok()) {
        // A uniqueness violation is turned into catalog_duplicate with the file's path, which
        // callers can tell apart from other database errors; those are passed on as they are.
        if (detail::is_unique_violation(inserted.error())) return duplicate_file(file.path);
        return inserted.error();
    }
    // The id belongs to the connection's latest insert, so it has to be read before another row is
    // inserted.
    return Identifier<FileTable>(connection.last_insert_id());
}

}  // namespace

// Lowercases ASCII letters by hand, so the result does not depend on the locale, then folds
// spellings of one format together: "JPG" and "jpe" give "jpeg", "TIF" gives "tiff", "PNG" gives
// "png". The extension comes without its dot, since ".jpg" would match none of the short
// spellings.
std::string format_named(std::string_view extension) {
    std::string format(extension);
    for (char& c : format) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (format == "jpg" || format == "jpe") return "jpeg";
    if (format == "tif") return "tiff";
    return format;
}

// Writes the asset, its primary file, its companions, the link to the primary file and the master
// version, in that order, because each step needs ids from the ones before. Everything sits in one
// transaction: an early return leaves it uncommitted, so a companion that is already catalogued,
// for example, takes the whole photo back with it.
Result<AddedPhoto> add_photo(Catalog& catalog, Identifier<RootTable> root, const NewPhoto& photo) {
    if (photo.document.empty()) {
        return invalid_argument("document", "a version starts with a document",
                                "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    // The root is read before the transaction opens. Its path then serves the primary file and all
    // companions, so the root is looked up once per photo.
    Result<Root> root_row = detail::root_record(connection, root);
    if (!root_row.ok()) return std::move(root_row).error();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // One timestamp is used for the asset's imported_at and the version's edited_at, so the two
    // are equal for a new photo.
    const std::string now = detail::timestamp_now();

    // Latitude and longitude are both taken from one optional position, so a photo has either both
    // or neither.
    const detail::Parameter latitude =
        photo.position ? detail::Parameter{photo.position->latitude} : detail::Parameter{};
    const detail::Parameter longitude =
        photo.position ? detail::Parameter{photo.position->longitude} : detail::Parameter{};
    // An absent capture time or clock is stored as empty text, unlike camera and lens. asset_facts
    // reverses this by reading those two columns with optional_nonempty_text. The values must stay
    // in the order of the column list.
    const Status asset_inserted = connection.run(
        "INSERT INTO assets (capture_time, capture_clock, camera, lens, width, height,"
        " orientation, exposure_time, aperture, iso, focal_length, latitude, longitude,"
        " metadata_reading, imported_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {detail::text_parameter(photo.capture_time.value_or("")),
         detail::text_parameter(photo.capture_clock.value_or("")),
         optional_text_parameter(photo.camera), optional_text_parameter(photo.lens),
         optional_integer_parameter(photo.width), optional_integer_parameter(photo.height),
         optional_integer_parameter(photo.orientation),
         optional_real_parameter(photo.exposure_time), optional_real_parameter(photo.aperture),
         optional_real_parameter(photo.iso), optional_real_parameter(photo.focal_length), latitude,
         longitude, k_metadata_reading, detail::text_parameter(now)});
    if (!asset_inserted.ok()) return asset_inserted.error();
    // Read before any file is inserted, because each later insert on this connection changes the
    // last id.
    const Identifier<AssetTable> asset(connection.last_insert_id());

    AddedPhoto added;
    added.asset = asset;
    Result<Identifier<FileTable>> primary =
        detail::insert_file(connection, root, root_row->path, photo.file, asset);
    if (!primary.ok()) return std::move(primary).error();
    added.primary_file = *primary;
    for (const NewFile& companion : photo.companions) {
        Result<Identifier<FileTable>> id =
            detail::insert_file(connection, root, root_row->path, companion, asset);
        if (!id.ok()) return std::move(id).error();
        added.companion_files.push_back(*id);
    }
    // Asset and file rows refer to each other. The files need the asset's id when they are
    // inserted, so the asset goes in first without a primary file and gets it here, once that file
    // has an id.
    if (Status linked = connection.run("UPDATE assets SET primary_file_id = ? WHERE id = ?",
                                       {added.primary_file.value(), asset.value()});
        !linked.ok()) {
        return std::move(linked).error();
    }

    // A first revision has no operations; their text is the same every time.
    static const Result<std::string> operations = document::operations_json({});
    // The static is initialised on the first call only, so a failure would be kept and returned by
    // each later call too.
    if (!operations.ok()) return operations.error();
    // The master version is named after the primary file without its last extension:
    // "IMG_0012.jpg" gives "IMG_0012".
    const std::string name = photo.file.path.stem().string();
    // The stored document can differ from photo.document, because a lens profile assigned to the
    // photo's lens is written into it here.
    Result<detail::FirstDocument> document =
        detail::first_document(connection, photo.document, photo.decoded_document, photo.lens);
    if (!document.ok()) return std::move(document).error();
    // The decoded pointer refers into the local document, or is null when no decoded form exists.
    // That local must therefore stay alive and unmoved until insert_version returns.
    Result<VersionId> version = detail::insert_version(
        connection,
        detail::NewVersion{
            .asset = asset,
            .kind = VersionKind::master,
            .name = name,
            .document = document->text,
            .attribution = {.actor = photo.actor, .origin = document::ChangeOrigin::import},
            .operations = *operations,
            .edited_at = now,
            .decoded = document->decoded ? &*document->decoded : nullptr,
        });
    if (!version.ok()) return std::move(version).error();
    added.version = *version;
    // The ids in added count only once this succeeds; until then the rows can still be rolled
    // back.
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return added;
}

// Points an existing file row at a new place and marks it online. The row keeps its id, asset,
// format and content hash; from the new place only path, size and modification time are taken, so
// the photo and its versions stay attached.
Status relink_file(Catalog& catalog, Identifier<FileTable> file, Identifier<RootTable> root,
                   const NewFile& place) {
    detail::Connection& connection = catalog.connection();
    Result<Root> root_row = detail::root_record(connection, root);
    if (!root_row.ok()) return std::move(root_row).error();
    // The path is checked against the root before the transaction opens, so a refused path writes
    // nothing.
    Result<Placement> placement = placement_below(place.path, root_row->path);
    if (!placement.ok()) return std::move(placement).error();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<Identifier<FolderTable>> folder =
        detail::folder_id_for(connection, root, placement->folder);
    if (!folder.ok()) return std::move(folder).error();
    // The sort name is derived from the name and has to change with it, or the file would go on
    // sorting under its old name.
    Status moved = connection.run(
        "UPDATE files SET folder_id = ?, name = ?, sort_name = ?, size = ?,"
        " modification_time = ?, status = ? WHERE id = ?",
        {folder->value(), detail::text_parameter(placement->name),
         detail::text_parameter(detail::sort_name(placement->name)), place.size,
         place.modification_time, detail::text_parameter(detail::status_name(FileStatus::online)),
         file.value()});
    if (!moved.ok()) {
        // Another row already holds this folder and name, so the move is reported as a duplicate
        // and the uncommitted transaction is dropped.
        if (detail::is_unique_violation(moved.error())) return duplicate_file(place.path);
        return moved;
    }
    // No changed row means that no file has this id. Returning before the commit also drops
    // whatever the folder lookup may have written for the new place.
    if (connection.changes() == 0) return detail::no_such_entry("file");
    return transaction->commit();
}

// Looks the file up in two steps, folder first and then the name inside it. An unknown folder and
// an unknown name both give an empty optional; an error means that a lookup itself failed.
Result<std::optional<FileRecord>> file_at(Catalog& catalog, const fs::path& path) {
    Result<std::optional<Identifier<FolderTable>>> folder = folder_at(catalog, path.parent_path());
    if (!folder.ok()) return std::move(folder).error();
    if (!*folder) return std::optional<FileRecord>();
    const std::string name = path.filename().string();
    Result<std::vector<FileRecord>> found =
        detail::files_where(catalog, "files.folder_id = ? AND files.name = ?", "files.id",
                            {(*folder)->value(), detail::text_parameter(name)});
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return std::optional<FileRecord>();
    return std::optional<FileRecord>(std::move(found->front()));
}

// The comparison in the ordering is 1 for the primary file and 0 for the others, so descending
// order puts the primary first and the companions after it by id. thumbnail_from_embedded_preview
// relies on this when it takes the front element.
Result<std::vector<FileRecord>> files_of(Catalog& catalog, Identifier<AssetTable> asset) {
    return detail::files_where(catalog, "files.asset_id = ?",
                               "assets.primary_file_id = files.id DESC, files.id", {asset.value()});
}

// Several files can share one content, so this returns a list in id order, empty when none
// matches. The hash is compared as text in the same hash_text form that insert_file_at stores.
Result<std::vector<FileRecord>> files_with_content(Catalog& catalog, Hash128 hash) {
    const std::string text = hash_text(hash);
    return detail::files_where(catalog, "files.content_hash = ?", "files.id",
                               {detail::text_parameter(text)});
}

// The numbers passed to the readers are positions in the SELECT list. capture_clock is the
// eleventh column there and so has index 10, although the initialiser names it second to follow
// the member order of AssetFacts. The position starts at 11, where latitude is followed by
// longitude. A column added in the middle would shift all later indexes.
Result<AssetFacts> asset_facts(Catalog& catalog, Identifier<AssetTable> asset) {
    Result<std::vector<AssetFacts>> found = catalog.connection().rows(
        "SELECT capture_time, camera, lens, width, height, orientation, exposure_time, aperture,\n"
        "iso, focal_length, capture_clock, latitude, longitude FROM assets WHERE id = ?",
        {asset.value()}, [](const detail::Statement& row) {
            return AssetFacts{
                .capture_time = detail::optional_nonempty_text(row, 0),
                .capture_clock = detail::optional_nonempty_text(row, 10),
                .camera = detail::optional_text(row, 1),
                .lens = detail::optional_text(row, 2),
                .width = optional_count(row, 3),
                .height = optional_count(row, 4),
                .orientation = optional_count(row, 5),
                .exposure_time = detail::optional_real(row, 6),
                .aperture = detail::optional_real(row, 7),
                .iso = detail::optional_real(row, 8),
                .focal_length = detail::optional_real(row, 9),
                .position = detail::optional_position(row, 11),
            };
        });
    if (!found.ok()) return std::move(found).error();
    // An unknown asset is an error, while a known asset without any metadata gives facts whose
    // members are empty.
    if (found->empty()) return detail::no_such_entry("asset");
    return std::move(found->front());
}

Result<std::int64_t> photo_count(Catalog& catalog) {
    return catalog.connection().single_integer("SELECT count(*) FROM assets", {});
}

// Ordering by id makes the sequence the same from call to call while the assets do not change.
Result<std::vector<Identifier<AssetTable>>> photos(Catalog& catalog) {
    return catalog.connection().rows(
        "SELECT id FROM assets ORDER BY id", {},
        [](const detail::Statement& row) { return Identifier<AssetTable>(row.integer(0)); });
}

Result<std::int64_t> file_count(Catalog& catalog) {
    return catalog.connection().single_integer("SELECT count(*) FROM files", {});
}

namespace detail {

// Takes the root's path from the caller instead of reading it, so one root lookup serves several
// files. The placement is checked before anything is written, and the caller's transaction covers
// the insert.
Result<Identifier<FileTable>> insert_file(Connection& connection, Identifier<RootTable> root,
                                          const fs::path& root_path, const NewFile& file,
                                          Identifier<AssetTable> asset) {
    Result<Placement> placement = placement_below(file.path, root_path);
    if (!placement.ok()) return std::move(placement).error();
    return insert_file_at(connection, root, *placement, file, asset);
}

// Gives the text and, where there is one, the decoded form of a photo's first document, with the
// assigned lens profile set. An absent lens is looked up as an empty name.
Result<FirstDocument> first_document(Connection& connection, std::string_view document,
                                     const std::optional<document::EditDocument>& decoded,
                                     const std::optional<std::string>& lens) {
    Result<std::optional<std::string>> profile =
        assigned_profile(connection, lens ? std::string_view(*lens) : std::string_view());
    if (!profile.ok()) return std::move(profile).error();
    // Without an assigned profile the text passes through byte for byte and is not parsed. The
    // decoded form stays empty if the caller gave none.
    if (!*profile) return FirstDocument{.text = std::string(document), .decoded = decoded};
    std::optional<document::EditDocument> read;
    if (!decoded) {
        Result<document::EditDocument> from_text = document::document_from_json(document);
        if (!from_text.ok()) return std::move(from_text).error();
        read = std::move(from_text).value();
    }
    // The text is parsed only when no decoded form came in, so exactly one of the two sources is
    // filled here. The reference points into that source, which must outlive the apply_operations
    // call.
    const document::EditDocument& base = decoded ? *decoded : *read;
    const document::Operation set_profile = document::SetParameter{
        "lens_correction", "profile", adjustments::Reference(std::move(**profile))};
    Result<document::EditDocument> changed =
        document::apply_operations(base, std::span(&set_profile, 1), base);
    if (!changed.ok()) return std::move(changed).error();
    Result<std::string> text = document::document_json(*changed);
    if (!text.ok()) return std::move(text).error();
    // Both members come from the same changed document, so the text and the decoded form agree.
    return FirstDocument{.text = std::move(text).value(), .decoded = std::move(changed).value()};
}

}  // namespace detail

}  // namespace palomir::catalog
