// Reading files for an import: a file's kind and format from its first bytes,
// then the whole file for its hash, its metadata and its first document.

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <span>
#include <string>
#include <utility>

#include "palomir/catalog/import_reading.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/camera_names.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

// The first bytes that tell a container apart.
constexpr std::uint64_t k_head_size = 16;

// Writes seconds since the Unix epoch as UTC text with a closing Z: 0 becomes
// "1970-01-01T00:00:00Z".
std::string utc_timestamp(std::int64_t seconds) {
    return fmt::format("{:%FT%TZ}", fmt::gmtime(static_cast<std::time_t>(seconds)));
}

// What the preparation takes of either reader's metadata.
struct Metadata {
    // The defaults stand for what a reader does not know: an iso of 0 is later left out of the
    // facts.
    io::CameraNames camera;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t orientation = 1;
    std::uint32_t iso = 0;
    io::CaptureDetails capture;
};

// The photo's facts with its first document and that document's text.
Result<PreparedPhoto> prepared(document::EditDocument first, Result<std::string> text,
                               Hash128 content_hash, const Metadata& metadata) {
    // The text arrives as a Result so that both callers can pass on their serialisation unchecked;
    // its error is dealt with here, once.
    if (!text.ok()) return std::move(text).error();
    return PreparedPhoto{
        .document = std::move(text).value(),
        .decoded_document = std::move(first),
        .facts = asset_facts_of(metadata.camera, metadata.width, metadata.height,
                                metadata.orientation, metadata.iso, metadata.capture),
        .content_hash = content_hash,
        .make = metadata.camera.make,
        .model = metadata.camera.model,
        .normalised_make = metadata.camera.normalized_make,
        .normalised_model = metadata.camera.normalized_model,
        .capture_instant = metadata.capture.capture_time,
    };
}

// A RAW file's first document is built from its own metadata as well as its hash, so the metadata
// has to be read first. A failure in any step ends the preparation with that step's error.
Result<PreparedPhoto> prepare_raw(std::span<const std::byte> bytes, Hash128 content_hash,
                                  std::string_view extension) {
    Result<io::RawMetadata> reading = io::read_raw_metadata(bytes, extension);
    if (!reading.ok()) return std::move(reading).error();
    // Metadata can be readable although the picture data is not decodable; such a file is turned
    // down here, with the reason, before a document is made for it.
    if (!reading->decodable) return io::undecodable_reason(*reading);
    Result<document::EditDocument> first =
        document::camera_default_document(document::DocumentSource{content_hash}, *reading);
    if (!first.ok()) return std::move(first).error();
    // The text is made in a statement of its own because the next one moves the document away;
    // within one call the order of the two arguments would not be fixed.
    Result<std::string> text = document::document_json(*first);
    return prepared(std::move(first).value(), std::move(text), content_hash,
                    Metadata{.camera = reading->camera,
                             .width = reading->width,
                             .height = reading->height,
                             .orientation = static_cast<std::uint32_t>(reading->orientation),
                             .iso = reading->iso,
                             .capture = reading->capture});
}

// Unlike a RAW file's, a picture's first document depends on the content hash alone; the
// properties read here only supply the facts.
Result<PreparedPhoto> prepare_picture(std::span<const std::byte> bytes, Hash128 content_hash) {
    Result<io::PictureProperties> properties = io::read_picture_properties(bytes);
    if (!properties.ok()) return std::move(properties).error();
    const document::DocumentSource source{content_hash};
    return prepared(document::default_document(source), document::default_document_json(source),
                    content_hash,
                    Metadata{.camera = properties->camera,
                             .width = properties->width,
                             .height = properties->height,
                             .orientation = properties->orientation,
                             .iso = properties->iso,
                             .capture = properties->capture});
}

}  // namespace

// Looks at a file without reading it whole: its stat and its first 16 bytes. The identity, size
// and times kept here are what Prefetch later compares with a new stat to tell whether the file is
// still the one listed.
Result<ImportCandidate> candidate_of(const fs::path& path) {
    Result<io::FileStat> stat = io::stat_file(path);
    if (!stat.ok()) return std::move(stat).error();
    Result<io::FileData> head = io::read_file_head(path, k_head_size);
    if (!head.ok()) return std::move(head).error();
    const io::Container container =
        io::detect_container(std::span(head->contents.data(), head->contents.size()));
    // The extension includes its dot, so ".abc" is passed on as "abc". A name without an extension
    // takes its format from the container found in the first bytes instead.
    const std::string extension = path.extension().string();
    return ImportCandidate{
        .path = path,
        .device = stat->device,
        .inode = stat->inode,
        .size = static_cast<std::int64_t>(stat->size),
        .modification_time = stat->modification_time,
        .change_time = stat->change_time,
        .kind = io::file_kind_of(container, extension),
        .format = extension.empty() ? format_named(io::container_kind_name(container.kind))
                                    : format_named(std::string_view(extension).substr(1)),
    };
}

// For a caller with a single file to read; one that reads many passes its own buffer to the other
// overload and spares an allocation per file.
Result<PreparedPhoto> prepare_photo(const ImportCandidate& candidate) {
    PageAlignedBuffer buffer;
    return prepare_photo(candidate, buffer);
}

// The whole file is read once, and the hash and the metadata both come from those same bytes, so
// they cannot describe two different states of it. The buffer is used again for the next file, so
// no view of the bytes may be kept beyond that.
Result<PreparedPhoto> prepare_photo(const ImportCandidate& candidate, PageAlignedBuffer& buffer) {
    Result<io::FileView> file = io::read_file_into(candidate.path, buffer);
    if (!file.ok()) return std::move(file).error();
    const std::span<const std::byte> bytes = file->contents;
    const Hash128 content_hash = hash_bytes(bytes);
    // Whatever is not RAW goes to the picture reader, which returns an error for bytes it cannot
    // read.
    if (candidate.kind == io::FileKind::raw) {
        return prepare_raw(bytes, content_hash, candidate.path.extension().string());
    }
    return prepare_picture(bytes, content_hash);
}

// Translates reader values into catalog facts. An empty camera name, an empty lens and an iso of 0
// mean "unknown" and leave their fact unset, so that the catalog does not hold them as if they
// were real values.
AssetFacts asset_facts_of(const io::CameraNames& camera, std::uint32_t width, std::uint32_t height,
                          std::uint32_t orientation, std::uint32_t iso,
                          const io::CaptureDetails& capture) {
    std::optional<std::string> camera_text;
    if (std::string name = io::camera_name(camera); !name.empty()) camera_text = std::move(name);
    AssetFacts facts;
    // The two times are written differently: the instant as UTC, the camera's clock reading
    // through local_timestamp. Either may be there without the other.
    if (capture.capture_time) facts.capture_time = utc_timestamp(*capture.capture_time);
    if (capture.capture_clock) facts.capture_clock = local_timestamp(*capture.capture_clock);
    facts.camera = std::move(camera_text);
    if (!capture.lens.empty()) facts.lens = capture.lens;
    facts.width = width;
    facts.height = height;
    facts.orientation = orientation;
    facts.exposure_time = capture.exposure_time;
    facts.aperture = capture.aperture;
    if (iso != 0) facts.iso = static_cast<double>(iso);
    facts.focal_length = capture.focal_length;
    facts.position = capture.location;
    return facts;
}

// The hash is a separate argument because a candidate is made before its file has been read whole.
// The size and time are those of the listing, not of a new stat.
NewFile file_facts_of(const ImportCandidate& candidate, Hash128 content_hash) {
    return NewFile{
        .path = candidate.path,
        .size = candidate.size,
        .modification_time = candidate.modification_time,
        .format = candidate.format,
        .content_hash = content_hash,
    };
}

}  // namespace palomir::catalog::detail
