// The thumbnail side of the catalog service: thumbnails answered at once from
// the cache or the photo's embedded preview, and renders of the current edit
// document started in the background, stored when they come back and
// announced as ThumbnailReady.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "palomir/catalog/preview_thumbnails.hpp"
#include "palomir/catalog/undecodable_files.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/io/file_thumbnail.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/render.pb.h"

namespace palomir::service::detail {
namespace {

// More outstanding renders than this stop the oldest: a client scrolling
// through a large library asks for far more thumbnails than it still shows.
constexpr std::size_t k_most_outstanding_renders = 96;

void log_notice(std::string_view what, const Error& error) {
    log::write(log::Category::api, log::Level::notice,
               fmt::format("{}: {}", what, describe_error(error)), log::Privacy::private_data);
}

// A version's row, its stored document and the document's render key.
struct VersionDocument {
    catalog::Version version;
    document::EditDocument document;
    Hash128 key;
};

// Fails when the row cannot be read or its stored document cannot be parsed, so whoever gets a
// value has a row, document and key that belong together.
Result<VersionDocument> version_document(catalog::Catalog& catalog, catalog::VersionId id) {
    Result<catalog::Version> row = catalog::find_version(catalog, id);
    if (!row.ok()) {
        return row.error();
    }
    Result<document::EditDocument> document = document::document_from_json(row.value().document);
    if (!document.ok()) {
        return document.error();
    }
    // Has to be computed before the return below moves the document away.
    const Hash128 key = document::render_key(document.value());
    return VersionDocument{
        .version = std::move(row).value(), .document = std::move(document).value(), .key = key};
}

// The stored thumbnail of (version, level, key), else one made from the
// photo's embedded preview and stored; when the photo's file cannot be read,
// the largest stored level of the same key stands in.
Result<catalog::ThumbnailImage> find_thumbnail(catalog::Catalog& catalog,
                                               catalog::ThumbnailCache& cache,
                                               catalog::VersionId version,
                                               catalog::Identifier<catalog::AssetTable> asset,
                                               catalog::ThumbnailLevel level, Hash128 key) {
    // A failing lookup is returned as an error and not taken for a miss; only an empty optional
    // leads on to the embedded preview.
    Result<std::optional<catalog::ThumbnailImage>> stored = cache.lookup(version, level, key);
    if (!stored.ok()) {
        return stored.error();
    }
    if (stored.value().has_value()) {
        return std::move(*stored.value());
    }
    Result<catalog::ThumbnailImage> made =
        catalog::thumbnail_from_embedded_preview(catalog, cache, version, asset, level, key);
    if (made.ok()) {
        return made;
    }
    const ErrorCode code = made.error().code();
    if (code != ErrorCode::file_missing && code != ErrorCode::file_read_failed) {
        return made;
    }
    // Runs from the largest level down, and a failing lookup counts as a miss. If level 1 was
    // asked for and only 0 and 2 are stored, 3 misses and 2 is returned. The picture can therefore
    // have another level than the one requested, and callers must read the level from the record.
    for (int fallback = 3; fallback >= 0; --fallback) {
        Result<std::optional<catalog::ThumbnailImage>> other =
            cache.lookup(version, static_cast<catalog::ThumbnailLevel>(fallback), key);
        if (other.ok() && other.value().has_value()) {
            return std::move(*other.value());
        }
    }
    return made;
}

// A render that failed on the picture itself, not on its file, the machine
// or a stop: rendering it again gives the same answer until the file changes.
bool is_undecodable(const Error& error) {
    return error.code() == ErrorCode::decode_failed ||
           error.code() == ErrorCode::decode_unsupported;
}

// The add calls append, so the message must come in empty; filling the same one twice would double
// its number of bins.
void fill_histogram(v1::FrameHistogram& message, const io::FrameHistogram& histogram) {
    message.set_pixels(histogram.pixels);
    for (const std::uint64_t count : histogram.red) message.add_red(count);
    for (const std::uint64_t count : histogram.green) message.add_green(count);
    for (const std::uint64_t count : histogram.blue) message.add_blue(count);
    for (const std::uint64_t count : histogram.luminance) message.add_luminance(count);
    for (const std::uint64_t count : histogram.low) message.add_low(count);
    for (const std::uint64_t count : histogram.high) message.add_high(count);
}

v1::ThumbnailReady ready_message(catalog::VersionId version, catalog::ThumbnailLevel level,
                                 Hash128 key) {
    v1::ThumbnailReady ready;
    ready.set_version_id(version.text());
    // The level travels as its long edge in pixels, not as the enumerator's number, just as
    // get_thumbnail reports it, so a client can match the event to a picture it holds.
    ready.set_level(catalog::thumbnail_long_edge(level));
    ready.set_render_key(hash_hex(key));
    return ready;
}

}  // namespace

v1::ThumbnailOrigin origin_message(catalog::ThumbnailOrigin origin) {
    switch (origin) {
        case catalog::ThumbnailOrigin::embedded_preview:
            return v1::THUMBNAIL_ORIGIN_EMBEDDED_PREVIEW;
        case catalog::ThumbnailOrigin::render:
            return v1::THUMBNAIL_ORIGIN_RENDER;
        case catalog::ThumbnailOrigin::partial_render:
            return v1::THUMBNAIL_ORIGIN_PARTIAL_RENDER;
    }
    // Reached only by a value outside the enumerators handled above.
    PALOMIR_CHECK(false, "every thumbnail origin has a message");
    return v1::THUMBNAIL_ORIGIN_UNSPECIFIED;
}

Result<catalog::ThumbnailCache*> CatalogService::thumbnail_cache() {
    if (!thumbnails_.has_value()) {
        return invalid_argument("thumbnail_cache",
                                "the host was started without the directory the thumbnail "
                                "caches lie in",
                                "an argument is not valid");
    }
    return &*thumbnails_;
}

// Answers with whatever picture can be had at once and, unless that is already a full render, asks
// for one in the background. The client learns of its arrival through ThumbnailReady and then
// calls again.
Result<v1::GetThumbnailResponse> CatalogService::get_thumbnail(
    const v1::GetThumbnailRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    Result<catalog::ThumbnailCache*> cache = thumbnail_cache();
    if (!cache.ok()) {
        return cache.error();
    }
    if (request.long_edge() == 0) {
        return invalid_argument("long_edge", "a thumbnail is at least one pixel across",
                                "an argument is not valid");
    }
    const std::optional<std::int64_t> id = version_id_of(request.version_id());
    if (!id.has_value()) {
        return invalid_argument("version_id", "it is no identifier of a version",
                                "an argument is not valid");
    }
    catalog::Catalog& catalog = *open.value();
    const catalog::VersionId version(*id);
    Result<VersionDocument> read = version_document(catalog, version);
    if (!read.ok()) {
        return read.error();
    }
    const VersionDocument& current = read.value();
    const catalog::ThumbnailLevel level = catalog::thumbnail_level_for(request.long_edge());
    Result<catalog::ThumbnailImage> found =
        find_thumbnail(catalog, *cache.value(), version, current.version.asset, level, current.key);
    if (!found.ok()) {
        if (!is_undecodable(found.error())) {
            return found.error();
        }
        // Nothing to show yet: the render is the only picture there will be,
        // and it tells whether the picture itself cannot be decoded.
        if (Status asked = request_render(catalog, version, current.version.asset, level,
                                          current.key, current.document, false);
            !asked.ok()) {
            return asked.error();
        }
        return found.error();
    }
    const catalog::ThumbnailImage& record = found.value();
    if (record.origin != catalog::ThumbnailOrigin::render) {
        if (Status asked = request_render(catalog, version, current.version.asset, record.level,
                                          current.key, current.document, true);
            !asked.ok()) {
            return asked.error();
        }
    }
    v1::GetThumbnailResponse response;
    response.set_image(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    response.set_format(std::string(io::picture_format_name(record.format)));
    response.set_width(record.width);
    response.set_height(record.height);
    response.set_level(catalog::thumbnail_long_edge(record.level));
    response.set_origin(origin_message(record.origin));
    response.set_render_key(hash_hex(record.render_key));
    // Counted from the very bytes sent, so the histogram describes the picture the client shows.
    // The longer side is passed as the size: 640 by 427 gives 640. Since this decodes the picture
    // again, it is done only on request.
    if (request.histogram()) {
        Result<io::Thumbnail> picture =
            io::thumbnail_of_picture_file(record.bytes, std::max(record.width, record.height), 1);
        if (!picture.ok()) {
            return picture.error();
        }
        fill_histogram(*response.mutable_histogram(), io::thumbnail_histogram(picture.value()));
    }
    return response;
}

// Resolves the photo's file and the definitions its document needs, then hands over to
// ask_for_render. An ok status means only that these were found: the render may still be skipped
// as incomplete, as already pending or for want of an engine.
Status CatalogService::request_render(catalog::Catalog& catalog, catalog::VersionId version,
                                      catalog::Identifier<catalog::AssetTable> asset,
                                      catalog::ThumbnailLevel level, Hash128 key,
                                      const document::EditDocument& document,
                                      bool only_if_complete) {
    Result<std::filesystem::path> master = master_file_of(catalog, asset);
    if (!master.ok()) {
        return master.error();
    }
    Result<engine::LibraryDefinitions> definitions = definitions_for(catalog, document);
    if (!definitions.ok()) {
        return definitions.error();
    }
    ask_for_render(version, level, key, master.value(), document, definitions.value(),
                   only_if_complete);
    return Status();
}

void CatalogService::ask_for_render(catalog::VersionId version, catalog::ThumbnailLevel level,
                                    Hash128 key, const std::filesystem::path& master,
                                    const document::EditDocument& document,
                                    const engine::LibraryDefinitions& definitions,
                                    bool only_if_complete) {
    // Without an engine the request ends in a log notice, so a thumbnail that was already found
    // can still be answered.
    Result<std::reference_wrapper<engine::Engine>> made = engine_holder_.engine();
    if (!made.ok()) {
        log_notice("no thumbnail is rendered", made.error());
        return;
    }
    engine::Engine& engine = made.value();
    // Decides three things below: whether the render is skipped, which origin its picture is
    // stored with, and whether the engine bakes all stages or just the available ones.
    const bool missing = !engine.check_models(document).empty();
    if (only_if_complete && missing) {
        return;
    }
    // Version, long edge and render key together name a render, so asking again for the same one
    // while it is pending does nothing. An edit that changes the key makes a different identity
    // and gets its own render.
    RenderIdentity identity{version.value(), catalog::thumbnail_long_edge(level), hash_hex(key)};
    if (pending_renders_.contains(identity)) {
        return;
    }
    // Tells apart two renders of the same identity. If request 7 is pushed out and the identity is
    // asked for again as 8, the late return of 7 finds 8 in the entry and must leave it alone.
    const std::uint64_t request = ++render_requests_;
    render_order_.push_back(identity);
    PendingRender& pending = pending_renders_[identity];
    pending.request = request;
    // Remembers the entry's position in the order, so it can be taken out without a search. This
    // relies on positions staying valid while other entries are added and erased.
    pending.place = std::prev(render_order_.end());
    const std::stop_token stop = pending.stop.get_token();
    // The map and the order must hold the same identities, as the result of find is used
    // unchecked. The new entry stands at the back: when it is the 97th, the one at the front is
    // stopped and dropped, leaving 96. The list entry goes first because its position is kept in
    // the map entry.
    while (pending_renders_.size() > k_most_outstanding_renders) {
        const auto oldest = pending_renders_.find(render_order_.front());
        oldest->second.stop.request_stop();
        render_order_.erase(oldest->second.place);
        pending_renders_.erase(oldest);
    }
    // Everything the way back needs is copied now, since the pending entry may be gone and
    // generation_ may have changed by the time the picture arrives.
    const RenderedThumbnail back{
        .generation = generation_,
        .request = request,
        .version = version,
        .level = level,
        .key = key,
        .origin =
            missing ? catalog::ThumbnailOrigin::partial_render : catalog::ThumbnailOrigin::render,
    };
    // A failed render is passed on as an error in the same Result, so success, failure and
    // cancellation all come back through thumbnail_rendered.
    engine.render_thumbnail_async(
        master, document, definitions, catalog::thumbnail_long_edge(level),
        [this, back](Result<io::Thumbnail> picture) {
            // Encoded here, on the render thread, so the host thread only stores.
            Result<catalog::ThumbnailImage> encoded =
                picture.ok() ? catalog::detail::preview_thumbnail(picture.value(), back.level,
                                                                  back.key, back.origin)
                             : Result<catalog::ThumbnailImage>(std::move(picture).error());
            post_(
                [this, back, encoded = std::move(encoded)] { thumbnail_rendered(back, encoded); });
        },
        stop, missing ? engine::BakedStages::available : engine::BakedStages::all);
}

void CatalogService::thumbnail_rendered(const RenderedThumbnail& back,
                                        const Result<catalog::ThumbnailImage>& result) {
    // Comes before anything else: version identifiers of an earlier generation must not be applied
    // to the catalog and cache now open.
    if (back.generation != generation_ || !thumbnails_.has_value()) {
        return;
    }
    const RenderIdentity identity{back.version.value(), catalog::thumbnail_long_edge(back.level),
                                  hash_hex(back.key)};
    // Clears the entry only if it still belongs to this request. A render that was pushed out but
    // finished all the same has no entry left, yet its picture is still stored and announced
    // below.
    if (const auto found = pending_renders_.find(identity);
        found != pending_renders_.end() && found->second.request == back.request) {
        render_order_.erase(found->second.place);
        pending_renders_.erase(found);
    }
    if (!result.ok()) {
        // A cancelled render was stopped on purpose and is not worth a notice.
        if (result.error().code() != ErrorCode::cancelled) {
            log_notice("a thumbnail was not rendered", result.error());
        }
        // File and engine trouble leaves the photo's mark as it is; only an error about the
        // picture itself sets it.
        if (is_undecodable(result.error())) {
            note_decoding(back.version, false);
        }
        return;
    }
    const catalog::ThumbnailImage& picture = result.value();
    // Stored before it is announced, because a client that hears ThumbnailReady fetches the
    // picture from the cache. If storing fails, nothing is announced and the photo's mark is not
    // cleared either.
    if (Status stored = thumbnails_->store(back.version, picture, picture.bytes); !stored.ok()) {
        log_notice("a rendered thumbnail was not stored", stored.error());
        return;
    }
    publish_thumbnail_(ready_message(back.version, picture.level, picture.render_key));
    note_decoding(back.version, true);
}

// Records on the photo whether its picture can be decoded, and tells the clients only when that
// changed something.
void CatalogService::note_decoding(catalog::VersionId version, bool decoded) {
    if (!catalog_.has_value()) {
        return;
    }
    Result<std::optional<catalog::Identifier<catalog::AssetTable>>> changed =
        decoded ? catalog::clear_undecodable(*catalog_, version)
                : catalog::mark_undecodable(*catalog_, version);
    if (!changed.ok()) {
        log_notice("whether a photo's picture can be decoded was not recorded", changed.error());
        return;
    }
    // An empty optional ends the call without a report, which spares clients an event for each
    // ordinary render.
    if (!changed.value().has_value()) {
        return;
    }
    // The change concerns the asset, not just the version that was rendered, so all versions of
    // the photo are reported.
    Result<std::vector<catalog::Version>> versions =
        catalog::versions_of(*catalog_, *changed.value());
    if (!versions.ok()) {
        log_notice("a photo whose picture cannot be decoded was not reported", versions.error());
        return;
    }
    v1::VersionsChanged report;
    for (const catalog::Version& each : versions.value()) {
        report.add_changed(each.id.text());
    }
    // Nothing of the sidecar changes with it.
    publish_versions_(report);
}

// Stops are requested before the entries go, because the stop sources live in them; the engine
// keeps its own tokens. Both containers are emptied together to stay in step. A callback that
// still arrives finds no entry, and thumbnail_rendered drops it altogether if generation_ has
// changed.
void CatalogService::cancel_renders() {
    for (auto& [identity, pending] : pending_renders_) {
        pending.stop.request_stop();
    }
    pending_renders_.clear();
    render_order_.clear();
}

bool CatalogService::render_outstanding(catalog::VersionId version, catalog::ThumbnailLevel level,
                                        Hash128 key) const {
    // Must build the identity just as ask_for_render does. The answer is false once the entry was
    // pushed out by the limit, even if the engine has not yet finished.
    return pending_renders_.contains(
        RenderIdentity{version.value(), catalog::thumbnail_long_edge(level), hash_hex(key)});
}

// Starts no render itself. It announces the partial thumbnails once more, clients fetch them
// again, and get_thumbnail then asks for a complete render, which goes ahead only if no model is
// missing any longer.
void CatalogService::refresh_partial_thumbnails() {
    if (!catalog_.has_value() || !thumbnails_.has_value()) {
        return;
    }
    constexpr std::string_view k_failure = "a thumbnail that stood in for a model was not reported";
    Result<std::vector<std::pair<catalog::VersionId, catalog::ThumbnailLevel>>> held =
        thumbnails_->held_from(catalog::ThumbnailOrigin::partial_render);
    if (!held.ok()) {
        log_notice(k_failure, held.error());
        return;
    }
    // A version that cannot be read is logged and passed over, so it does not keep the others from
    // being announced.
    for (const auto& [version, level] : held.value()) {
        Result<VersionDocument> read = version_document(*catalog_, version);
        if (!read.ok()) {
            log_notice(k_failure, read.error());
            continue;
        }
        Result<std::optional<catalog::ThumbnailImage>> stored =
            thumbnails_->lookup(version, level, read.value().key);
        if (!stored.ok()) {
            log_notice(k_failure, stored.error());
            continue;
        }
        // Not found: the document changed since, and its thumbnail is asked for anew.
        if (stored.value().has_value()) {
            publish_thumbnail_(ready_message(version, level, read.value().key));
        }
    }
}

// The waiting counterpart of get_thumbnail: it returns a decoded picture and never queues a
// background render, so a preview or partial render is handed over as it is.
Result<io::Thumbnail> CatalogService::load_thumbnail(catalog::VersionId version,
                                                     catalog::ThumbnailLevel level) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    Result<catalog::ThumbnailCache*> cache = thumbnail_cache();
    if (!cache.ok()) {
        return cache.error();
    }
    catalog::Catalog& catalog = *open.value();
    Result<VersionDocument> read = version_document(catalog, version);
    if (!read.ok()) {
        return read.error();
    }
    const VersionDocument& current = read.value();
    Result<catalog::ThumbnailImage> found =
        find_thumbnail(catalog, *cache.value(), version, current.version.asset, level, current.key);
    if (found.ok()) {
        return io::thumbnail_of_picture_file(found.value().bytes,
                                             catalog::thumbnail_long_edge(found.value().level), 1);
    }
    // Narrower than is_undecodable: a picture that failed to decode is returned as an error, and
    // only an unsupported one goes on to the render.
    if (found.error().code() != ErrorCode::decode_unsupported) {
        return found.error();
    }
    // No picture to start from: rendered now and handed over, neither stored
    // nor announced.
    Result<std::reference_wrapper<engine::Engine>> engine = engine_holder_.engine();
    if (!engine.ok()) {
        return engine.error();
    }
    Result<std::filesystem::path> master = master_file_of(catalog, current.version.asset);
    if (!master.ok()) {
        return master.error();
    }
    Result<engine::LibraryDefinitions> definitions = definitions_for(catalog, current.document);
    if (!definitions.ok()) {
        return definitions.error();
    }
    // Runs to its end within this call. With the available stages only, a missing model is
    // accepted and not checked for beforehand, unlike in ask_for_render; nothing in the result
    // says whether the render was partial.
    return engine.value().get().render_thumbnail(
        master.value(), current.document, definitions.value(), catalog::thumbnail_long_edge(level),
        engine::BakedStages::available);
}

}  // namespace palomir::service::detail
