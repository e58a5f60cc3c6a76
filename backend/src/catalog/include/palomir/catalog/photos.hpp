#pragma once

// Photos with their files and master versions: adding a photo whole, moving a
// file's row to a new place, finding file rows, and a photo's facts and counts.
//
// A photo comes into being whole: its assets row, every file row (with the
// folder rows they need), its primary file and its master version with the
// first history entry are written by one transaction, or nothing is. File
// paths are placed below their root lexically, without touching the disk.
//
// Free functions on the caller's catalog handle and thread. Those in detail
// take the connection and run inside the caller's transaction.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::catalog {

// Where a photo was taken: degrees north and east.
using GeoPosition = io::CaptureLocation;

// The reading of a file's metadata that a newly added photo records in
// assets.metadata_reading; re-reading brings older photos up to it.
inline constexpr std::int64_t k_metadata_reading = 1;

// One file of a photo being added.
struct NewFile {
    std::filesystem::path path;  // absolute
    std::int64_t size = 0;
    std::int64_t modification_time = 0;  // nanoseconds since the epoch
    std::string format;                  // as format_named gives it
    std::optional<Hash128> content_hash;
};

struct NewPhoto {
    NewFile file{};  // the primary file: the one decoded and edited
    std::vector<NewFile> companions{};
    std::optional<std::string> capture_time{};   // RFC 3339 in UTC
    std::optional<std::string> capture_clock{};  // the camera's clock, without a zone
    std::optional<std::string> camera{};
    std::optional<std::string> lens{};
    std::optional<std::uint32_t> width{};
    std::optional<std::uint32_t> height{};
    std::optional<std::uint32_t> orientation{};  // EXIF 1 to 8
    std::optional<double> exposure_time{};
    std::optional<double> aperture{};
    std::optional<double> iso{};
    std::optional<double> focal_length{};
    std::optional<GeoPosition> position{};
    std::string document{};  // JSON of the master's first edit document
    document::Actor actor = document::Actor::user;
    // `document` already decoded, when the caller built it: add_photo then
    // does not read the text again. It must be the document the text holds.
    std::optional<document::EditDocument> decoded_document{};
};

struct AddedPhoto {
    Identifier<AssetTable> asset;
    VersionId version;  // the master
    Identifier<FileTable> primary_file;
    std::vector<Identifier<FileTable>> companion_files;  // in the order given

    friend bool operator==(const AddedPhoto&, const AddedPhoto&) = default;
};

// What the catalog records of a photo's capture.
struct AssetFacts {
    std::optional<std::string> capture_time;
    std::optional<std::string> capture_clock;
    std::optional<std::string> camera;
    std::optional<std::string> lens;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> orientation;
    std::optional<double> exposure_time;
    std::optional<double> aperture;
    std::optional<double> iso;
    std::optional<double> focal_length;
    std::optional<GeoPosition> position;

    friend bool operator==(const AssetFacts&, const AssetFacts&) = default;
};

// The stored format of a file extension without its dot: lower case (ASCII
// letters only), with "jpg" and "jpe" given as "jpeg" and "tif" as "tiff".
std::string format_named(std::string_view extension);

// Adds the photo with its files below the root and its master version, named
// after the primary file's stem, whose first document names the lens profile
// assigned to the photo's lens. Fails INVALID_ARGUMENT for an empty document
// (argument "document") and for a file that is not absolute or does not lie
// below the root (argument "path"); CATALOG_DUPLICATE "the catalog already has
// this file" when a file row already exists at one of the paths. On failure
// nothing of the photo is recorded.
Result<AddedPhoto> add_photo(Catalog& catalog, Identifier<RootTable> root, const NewPhoto& photo);

// Moves the file's row to `file.path` below the root (folder, name, sort name,
// size, modification time; status online again), keeping its format, hash and
// photo. The path errors of add_photo; CATALOG_DUPLICATE when the catalog has
// a file at the new path; NOT_FOUND (entity "file") for an id without a row.
// All or nothing.
Status relink_file(Catalog& catalog, Identifier<FileTable> file, Identifier<RootTable> root,
                   const NewFile& place);

// The file the catalog records at the absolute path, if any.
Result<std::optional<FileRecord>> file_at(Catalog& catalog, const std::filesystem::path& path);

// The photo's files: the primary file first, then the companions by id.
Result<std::vector<FileRecord>> files_of(Catalog& catalog, Identifier<AssetTable> asset);

// Every file whose recorded content hash is `hash`, by id.
Result<std::vector<FileRecord>> files_with_content(Catalog& catalog, Hash128 hash);

// NOT_FOUND (entity "asset") for an id without a row.
Result<AssetFacts> asset_facts(Catalog& catalog, Identifier<AssetTable> asset);

Result<std::int64_t> photo_count(Catalog& catalog);
// Every photo by id.
Result<std::vector<Identifier<AssetTable>>> photos(Catalog& catalog);
Result<std::int64_t> file_count(Catalog& catalog);

namespace detail {

// Inserts the file row of `file` below the root whose absolute path is
// `root_path`, making the folder rows it needs; status online.
Result<Identifier<FileTable>> insert_file(Connection& connection, Identifier<RootTable> root,
                                          const std::filesystem::path& root_path,
                                          const NewFile& file, Identifier<AssetTable> asset);

// A master's first revision: its text and, when known, its document.
struct FirstDocument {
    std::string text;
    std::optional<document::EditDocument> decoded;
};

// The document to store as a master's first revision: `document` (with
// `decoded`, its decoded form when the caller has it) unchanged, or, when the
// lens has an assigned profile, with the lens correction's profile set to it.
Result<FirstDocument> first_document(Connection& connection, std::string_view document,
                                     const std::optional<document::EditDocument>& decoded,
                                     const std::optional<std::string>& lens);

}  // namespace detail

}  // namespace palomir::catalog
