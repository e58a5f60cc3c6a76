#pragma once

// Reading files for an import, in two stages. The first is cheap enough for
// every file of a large tree: the file's status and first 16 bytes tell its
// kind (camera RAW file, picture or neither) and its stored format. The
// second reads the whole file once: its content hash, its metadata (through
// the RAW reader or the picture reader) and its first edit document. The
// facts of the files and of the photo come out in the forms the catalog's
// add_photo records.
//
// Free functions without state, on the caller's thread; they touch no catalog.
// Errors of the readers reach the caller unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "palomir/catalog/photos.hpp"
#include "palomir/document/document.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::catalog::detail {

// One file found for an import.
struct ImportCandidate {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;               // bytes
    std::int64_t modification_time = 0;  // nanoseconds since the epoch
    std::int64_t change_time = 0;        // nanoseconds since the epoch
    io::FileKind kind = io::FileKind::none;
    std::string format;  // as files.format stores it

    friend bool operator==(const ImportCandidate&, const ImportCandidate&) = default;
};

// What the import reads of one candidate for recording it as a photo.
struct PreparedPhoto {
    std::string document;  // JSON of the photo's first edit document
    // The same document as built, handed on so that it is not read back.
    std::optional<document::EditDocument> decoded_document;
    AssetFacts facts;
    Hash128 content_hash;  // of every byte of the file
    // The camera texts as the metadata gives them; the normalised ones may be
    // empty.
    std::string make;
    std::string model;
    std::string normalised_make;
    std::string normalised_model;
    std::optional<std::int64_t> capture_instant;  // seconds since 1970 UTC
};

// The candidate at `path`: its status, and its kind and format from its first
// 16 bytes and its extension (from the container's name when it has none). A
// file that is neither a RAW file nor a picture is still a candidate, of kind
// none. Fails with the errors of io::stat_file and io::read_file_head.
Result<ImportCandidate> candidate_of(const std::filesystem::path& path);

// Reads the whole file: its hash, its metadata and its first document. A RAW
// file that no RAW reader can develop fails with io::undecodable_reason
// (DECODE_UNSUPPORTED). Fails with the first error of the file read, the
// metadata reader or the document; the file's bytes are released at the end.
Result<PreparedPhoto> prepare_photo(const ImportCandidate& candidate);
// The same, reading the file into `buffer`, which the caller keeps for the
// next file: an import reads thousands of files one after another.
Result<PreparedPhoto> prepare_photo(const ImportCandidate& candidate, PageAlignedBuffer& buffer);

// The photo's facts as the assets row holds them. The camera is
// io::camera_name of the camera's names, one spelling of its maker for every
// kind of file; width, height and orientation are
// always set; an ISO of 0 means none; the rest is set exactly when the
// metadata gives it.
AssetFacts asset_facts_of(const io::CameraNames& camera, std::uint32_t width, std::uint32_t height,
                          std::uint32_t orientation, std::uint32_t iso,
                          const io::CaptureDetails& capture);

// The record of the candidate's file with its content hash.
NewFile file_facts_of(const ImportCandidate& candidate, Hash128 content_hash);

}  // namespace palomir::catalog::detail
