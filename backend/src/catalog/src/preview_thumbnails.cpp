// Thumbnails from the previews that photo files carry, and the encoding of
// thumbnail pictures for the cache.

#include "palomir/catalog/preview_thumbnails.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/file_thumbnail.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::catalog {
namespace {

// Exif orientations run from 1 to 8, and 1 means the picture is shown as stored. An absent value
// or one out of range, such as 0 or 9, falls back to 1.
std::uint32_t orientation_of(const AssetFacts& facts) {
    if (facts.orientation && *facts.orientation >= 1 && *facts.orientation <= 8) {
        return *facts.orientation;
    }
    return 1;
}

Error no_preview(const FileRecord& file) {
    return Error(ErrorCode::decode_unsupported, "the photo holds no preview the engine reads")
        .with_detail("path", file.path.string())
        .with_detail("format", file.format);
}

// A catalogued photo whose file no longer holds a picture of any kind the
// engine reads: the file is damaged, not of an unknown kind.
Error no_picture(const FileRecord& file) {
    return Error(ErrorCode::decode_failed, "the file's content is no picture the engine reads")
        .with_detail("path", file.path.string())
        .with_detail("format", file.format);
}

}  // namespace

namespace detail {

// Encodes the picture as JPEG whatever its origin, and labels the result with the level, key and
// origin it is given. Storing it is left to the caller.
Result<ThumbnailImage> preview_thumbnail(const io::Thumbnail& picture, ThumbnailLevel level,
                                         Hash128 render_key, ThumbnailOrigin origin) {
    Result<std::vector<std::uint8_t>> encoded =
        io::encode_thumbnail(picture, io::PictureFormat::jpeg, k_thumbnail_quality);
    if (!encoded.ok()) return std::move(encoded).error();
    // The encoder returns uint8_t while the image holds std::byte, so the buffer is viewed as
    // bytes and copied; the pointer is valid only while encoded lives.
    const auto* first = reinterpret_cast<const std::byte*>(encoded->data());
    return ThumbnailImage{
        .level = level,
        .render_key = render_key,
        .origin = origin,
        .format = io::PictureFormat::jpeg,
        .width = picture.width,
        .height = picture.height,
        .bytes = std::vector<std::byte>(first, first + encoded->size()),
    };
}

}  // namespace detail

// Goes from the asset to its primary file, reads that file whole, takes the embedded preview at
// the level's size, encodes it and stores it in the cache under the version.
Result<ThumbnailImage> thumbnail_from_embedded_preview(Catalog& catalog, ThumbnailCache& cache,
                                                       VersionId version,
                                                       Identifier<AssetTable> asset,
                                                       ThumbnailLevel level, Hash128 render_key) {
    Result<std::vector<FileRecord>> files = files_of(catalog, asset);
    if (!files.ok()) return std::move(files).error();
    if (files->empty()) return detail::no_such_entry("file");
    // files_of sorts the primary file first. The reference points into files, which must stay
    // alive to the end.
    const FileRecord& primary = files->front();

    Result<AssetFacts> facts = asset_facts(catalog, asset);
    if (!facts.ok()) return std::move(facts).error();

    Result<io::FileData> file = io::read_file(primary.path);
    if (!file.ok()) return std::move(file).error();
    // The span only borrows the contents, so file has to outlive each use of bytes.
    const std::span<const std::byte> bytes(file->contents.data(), file->contents.size());
    // The kind is worked out from the detected container together with the file's extension.
    const io::FileKind kind =
        io::file_kind_of(io::detect_container(bytes), primary.path.extension().string());
    if (kind == io::FileKind::none) return no_picture(primary);

    Result<std::optional<io::Thumbnail>> preview =
        io::file_thumbnail(bytes, kind, thumbnail_long_edge(level), orientation_of(*facts));
    // Three outcomes are kept apart: an error while reading the preview, a readable file without
    // one, and a picture.
    if (!preview.ok()) return std::move(preview).error();
    if (!preview->has_value()) return no_preview(primary);

    Result<ThumbnailImage> thumbnail =
        detail::preview_thumbnail(**preview, level, render_key, ThumbnailOrigin::embedded_preview);
    if (!thumbnail.ok()) return thumbnail;
    // A thumbnail that cannot be stored is not returned either; the caller gets the cache's error.
    if (Status stored = cache.store(version, *thumbnail, thumbnail->bytes); !stored.ok()) {
        return std::move(stored).error();
    }
    return thumbnail;
}

}  // namespace palomir::catalog
