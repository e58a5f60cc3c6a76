#pragma once

// Thumbnails made from the preview that a photo's file carries (the picture
// itself, or a RAW file's embedded preview): quick, with none of the version's
// edits, standing in until the engine has rendered the version. And the
// encoding of any thumbnail picture, embedded or rendered, into the record the
// thumbnail cache stores.
//
// Free functions on the caller's thread; the only write is the cache's own.

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/thumbnail_level.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/thumbnail.hpp"

namespace palomir::catalog {

// The JPEG quality of stored thumbnails.
inline constexpr float k_thumbnail_quality = 0.85f;

// Makes the version's thumbnail at `level` from its photo's primary file and
// stores it in `cache` under `render_key`; returns what was stored. The
// picture is turned by the photo's orientation (1 when unknown or outside 1
// to 8); a RAW file's preview turns by its own. Failures: NOT_FOUND (entity
// "file") for a photo without files; DECODE_UNSUPPORTED "the photo holds no
// preview the engine reads" (details "path", "format") when the file holds
// none; otherwise the errors of the catalog, the file read (FILE_MISSING,
// FILE_READ_FAILED), the preview reader, the encoder and the cache, unchanged.
// Nothing is stored unless every step before the store succeeded.
Result<ThumbnailImage> thumbnail_from_embedded_preview(Catalog& catalog, ThumbnailCache& cache,
                                                       VersionId version,
                                                       Identifier<AssetTable> asset,
                                                       ThumbnailLevel level, Hash128 render_key);

namespace detail {

// The picture encoded as a JPEG at k_thumbnail_quality, described with the
// given level, key and origin and the picture's own size.
Result<ThumbnailImage> preview_thumbnail(const io::Thumbnail& picture, ThumbnailLevel level,
                                         Hash128 render_key, ThumbnailOrigin origin);

}  // namespace detail

}  // namespace palomir::catalog
