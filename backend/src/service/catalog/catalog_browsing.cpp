/*
 * Answers the catalog service's read requests: a page of versions, a count, the position of one
 * version, and where and when versions were taken. The handlers share one path: get the open
 * catalog, read the query from the message, ask the catalog, and copy the rows into a response,
 * returning the first error met on the way. Two helpers outside the unnamed namespace turn a
 * catalog row into its message and a selector into version ids.
 */
#include <algorithm>

#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/service/badge_category.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/query_message.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service::detail {
namespace {

// Whatever is not missing, changed or offline is reported as online. A status added to the catalog
// needs its own case here, or clients will see its files as online.
v1::FileStatus status_message(catalog::FileStatus status) {
    switch (status) {
        case catalog::FileStatus::missing:
            return v1::FILE_STATUS_MISSING;
        case catalog::FileStatus::changed:
            return v1::FILE_STATUS_CHANGED;
        case catalog::FileStatus::offline:
            return v1::FILE_STATUS_OFFLINE;
        default:
            return v1::FILE_STATUS_ONLINE;
    }
}

}  // namespace

// Builds the message for one catalog row; query_versions calls it for each row of a page.
// Identifiers go out as decimal text, which is the form version_id_of reads back when a client
// returns one.
v1::VersionSummary version_summary_message(const catalog::VersionSummary& row) {
    v1::VersionSummary summary;
    summary.set_version_id(std::to_string(row.version_id));
    summary.set_asset_id(std::to_string(row.asset_id));
    summary.set_kind(row.kind == catalog::VersionKind::virtual_copy ? v1::VERSION_KIND_VIRTUAL_COPY
                                                                    : v1::VERSION_KIND_MASTER);
    summary.set_name(row.name);
    summary.set_revision(row.revision);
    summary.set_file_name(row.file_name);
    summary.set_format(row.format);
    summary.set_raw(row.raw);
    summary.set_has_companion(row.has_companion);
    summary.set_sidecar_conflict(row.sidecar_conflict);
    summary.set_undecodable(row.undecodable);
    summary.set_status(status_message(row.status));
    // An absent text goes out as an empty one and, below, an absent size as 0, so a reader of the
    // message has to take both as not known.
    summary.set_capture_time(row.capture_time.value_or(""));
    summary.set_camera(row.camera.value_or(""));
    summary.set_companion_format(row.companion_format.value_or(""));
    summary.set_edit_time(row.edit_time);
    summary.set_width(row.width.value_or(0));
    summary.set_height(row.height.value_or(0));
    summary.set_shown_width(row.shown_width.value_or(0));
    summary.set_shown_height(row.shown_height.value_or(0));
    // The exposure fields are written only when the row has them; an unknown aperture is left
    // unset and not stored as 0.
    if (row.exposure_time.has_value()) summary.set_exposure_time(*row.exposure_time);
    if (row.aperture.has_value()) summary.set_aperture(*row.aperture);
    if (row.iso.has_value()) summary.set_iso(*row.iso);
    if (row.focal_length.has_value()) summary.set_focal_length(*row.focal_length);
    summary.set_rating(row.rating);
    // Only picked and rejected are told apart; every other flag value goes out as unflagged.
    summary.set_flag(row.flag == catalog::Flag::picked     ? v1::FLAG_PICKED
                     : row.flag == catalog::Flag::rejected ? v1::FLAG_REJECTED
                                                           : v1::FLAG_UNFLAGGED);
    // The edit state is not stored in the row but derived from its badge categories: a row with
    // two categories is edited and lists both below, while a row with none is not edited.
    summary.set_edit_state(row.categories.empty() ? v1::EDIT_STATE_NOT_EDITED
                                                  : v1::EDIT_STATE_EDITED);
    for (const adjustments::BadgeCategory category : row.categories) {
        summary.add_categories(badge_category_message(category));
    }
    return summary;
}

// Works in two steps: selection_of checks the selector and gives it the catalog's form, then
// select_versions turns that into ids. Nothing here sorts the ids or drops repeated ones;
// count_versions does that for itself.
Result<std::vector<catalog::VersionId>> selected_version_ids(catalog::Catalog& catalog,
                                                             const v1::AssetSelector& selector) {
    Result<catalog::Selection> selection = selection_of(catalog, selector);
    if (!selection.ok()) return selection.error();
    return catalog::select_versions(catalog, selection.value());
}

// Returns one page, which starts either at an offset or at a cursor, along with the cursor from
// which the next page goes on.
Result<v1::QueryVersionsResponse> CatalogService::query_versions(
    const v1::QueryVersionsRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::Query> query = query_from_message(*open.value(), request.query());
    if (!query.ok()) return query.error();
    // The limit first: the store answers an offset past the end with an empty
    // page, which would let a page of no rows pass.
    if (request.limit() == 0) {
        return invalid_argument("limit", "a page holds at least one photo",
                                "an argument is not valid");
    }
    // The lambda lets the refusal and both ways of fetching end in one result, so a single check
    // below handles their errors.
    Result<catalog::VersionPage> page = [&]() -> Result<catalog::VersionPage> {
        // An offset of 0 counts as none given. A request with offset 0 and a cursor follows the
        // cursor, while offset 200 with a cursor is refused, as the two could name different
        // starts.
        if (request.offset() != 0) {
            if (!request.cursor().empty()) {
                return invalid_argument("offset",
                                        "a page starts at an offset or at a cursor, not at both",
                                        "an argument is not valid");
            }
            return catalog::query_versions_from_offset(*open.value(), query.value(),
                                                       request.limit(), request.offset());
        }
        // A request with neither offset nor cursor comes here as well and passes its empty cursor
        // on.
        return catalog::query_versions(*open.value(), query.value(), request.limit(),
                                       request.cursor());
    }();
    if (!page.ok()) return page.error();
    v1::QueryVersionsResponse response;
    for (const catalog::VersionSummary& row : page.value().summaries) {
        *response.add_versions() = version_summary_message(row);
    }
    response.set_next_cursor(page.value().next_cursor);
    return response;
}

// Without a selector this counts what the query matches. With one it counts the selected versions
// that the query matches too: a selector giving 5, 3, 5, 9 and a query matching 3, 4, 9 give 2,
// for versions 3 and 9.
Result<v1::CountVersionsResponse> CatalogService::count_versions(
    const v1::CountVersionsRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    catalog::Catalog& catalog = *open.value();
    Result<catalog::Query> query = query_from_message(catalog, request.query());
    if (!query.ok()) return query.error();
    v1::CountVersionsResponse response;
    if (!request.has_selector()) {
        Result<std::int64_t> count = catalog::count_versions(catalog, query.value());
        if (!count.ok()) return count.error();
        response.set_count(count.value());
        return response;
    }
    Result<std::vector<catalog::VersionId>> selected =
        selected_version_ids(catalog, request.selector());
    if (!selected.ok()) return selected.error();
    // Sorting has to come before unique, which drops only equal neighbours. Without both steps a
    // version selected twice would be counted twice.
    std::vector<catalog::VersionId> chosen = std::move(selected).value();
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // The query is moved away here and must not be used afterwards. The empty braces are the list
    // of excluded versions: nothing is taken out of the match.
    Result<std::vector<catalog::VersionId>> held =
        catalog::select_versions(catalog, catalog::QuerySelection{std::move(query).value(), {}});
    if (!held.ok()) return held.error();
    std::vector<catalog::VersionId> matched = std::move(held).value();
    // The binary search below gives right answers only on a sorted list.
    std::sort(matched.begin(), matched.end());
    response.set_count(std::count_if(chosen.begin(), chosen.end(), [&](catalog::VersionId id) {
        return std::binary_search(matched.begin(), matched.end(), id);
    }));
    return response;
}

// Finds the position of one version within the query's result. The identifier is checked before
// the catalog is asked, so a malformed one is refused as a bad argument.
Result<v1::LocateVersionResponse> CatalogService::locate_version(
    const v1::LocateVersionRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::Query> query = query_from_message(*open.value(), request.query());
    if (!query.ok()) return query.error();
    const std::optional<std::int64_t> version = version_id_of(request.version_id());
    if (!version.has_value()) {
        return invalid_argument("version_id", "it is no identifier of a version",
                                "an argument is not valid");
    }
    Result<std::int64_t> position = catalog::locate_version(*open.value(), query.value(), *version);
    if (!position.ok()) return position.error();
    v1::LocateVersionResponse response;
    response.set_position(position.value());
    return response;
}

// Gives only the capture clock and location of each matching version, all in one response without
// pages.
Result<v1::QueryWhereAndWhenResponse> CatalogService::query_where_and_when(
    const v1::QueryWhereAndWhenRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::Query> query = query_from_message(*open.value(), request.query());
    if (!query.ok()) return query.error();
    Result<std::vector<catalog::WhereAndWhen>> rows =
        catalog::where_and_when(*open.value(), query.value());
    if (!rows.ok()) return rows.error();
    v1::QueryWhereAndWhenResponse response;
    for (const catalog::WhereAndWhen& row : rows.value()) {
        v1::WhereAndWhen& entry = *response.add_versions();
        entry.set_version_id(std::to_string(row.version_id));
        entry.set_capture_clock(row.capture_clock.value_or(""));
        // Calling mutable_location creates the location in the message, so it must stay behind
        // this check. Otherwise a version without a location would seem to lie at latitude 0,
        // longitude 0.
        if (row.location.has_value()) {
            entry.mutable_location()->set_latitude(row.location->latitude);
            entry.mutable_location()->set_longitude(row.location->longitude);
        }
    }
    return response;
}

}  // namespace palomir::service::detail
