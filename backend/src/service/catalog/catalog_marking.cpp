/*
 * Answers catalog requests that read one version, list equipment and tags, or change tags, ratings
 * and flags. A handler reaches the open catalog through require_catalog and returns the first
 * error it meets. Changes take two routes. Renaming or deleting a tag, rating and flagging are
 * carried out during the call, and publish_changed then announces the versions they touched.
 * Adding and removing tags go through start_tag_change, which starts a version job, announces each
 * version as it is done and answers with the job's id.
 */
#include <memory>
#include <utility>

#include "palomir/catalog/equipment.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/tags.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {
// Packs all the ids into one message instead of sending one per version. An empty list sends
// nothing, so a request that changed no version raises no event.
void CatalogService::publish_changed(const std::vector<catalog::VersionId>& versions) {
    if (versions.empty()) return;
    v1::VersionsChanged report;
    for (const catalog::VersionId version : versions) report.add_changed(version.text());
    publish_versions(report);
}

Result<v1::GetVersionResponse> CatalogService::get_version(const v1::GetVersionRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    catalog::Catalog& catalog = *open.value();
    const std::optional<std::int64_t> id = version_id_of(request.version_id());
    if (!id.has_value()) {
        return invalid_argument("version_id", "it is no identifier of a version",
                                "an argument is not valid");
    }
    // The version is looked up with the paged query, narrowed to this id. An id that parses but
    // matches nothing gives an empty page, not an error, so that case is turned into not_found
    // below.
    catalog::Query only;
    only.version_id = *id;
    Result<catalog::VersionPage> page = catalog::query_versions(catalog, only, 1, "");
    if (!page.ok()) return page.error();
    if (page.value().summaries.empty()) {
        return Error(ErrorCode::not_found, "the catalog has no such version")
            .with_detail("entity", "version")
            .with_detail("id", request.version_id());
    }
    // A reference into the page, so the page must live until the summary message is built. Tags
    // are read by version, while metadata and files are read by the asset, so versions with the
    // same asset_id get the same files and capture data.
    const catalog::VersionSummary& row = page.value().summaries.front();
    const catalog::VersionId version(*id);
    const catalog::Identifier<catalog::AssetTable> photo(row.asset_id);
    Result<std::vector<std::string>> tags = catalog::tags_of(catalog, version);
    if (!tags.ok()) return tags.error();
    Result<catalog::AssetFacts> facts = catalog::asset_facts(catalog, photo);
    if (!facts.ok()) return facts.error();
    Result<std::vector<catalog::FileRecord>> files = catalog::files_of(catalog, photo);
    if (!files.ok()) return files.error();

    v1::GetVersionResponse response;
    *response.mutable_version() = version_summary_message(row);
    for (const std::string& tag : tags.value()) response.add_tags(tag);
    const catalog::AssetFacts& known = facts.value();
    v1::CaptureMetadata& capture = *response.mutable_capture();
    // Unknown texts are sent as empty strings, and an unknown orientation, width or height as 0. A
    // reader must take these values as "not known".
    capture.set_capture_time(known.capture_time.value_or(""));
    capture.set_camera(known.camera.value_or(""));
    capture.set_lens(known.lens.value_or(""));
    capture.set_capture_clock(known.capture_clock.value_or(""));
    // These four fields are touched only when the value is known, so an absent exposure is not
    // written as a measured 0.
    if (known.exposure_time.has_value()) capture.set_exposure_time(*known.exposure_time);
    if (known.aperture.has_value()) capture.set_aperture(*known.aperture);
    if (known.iso.has_value()) capture.set_iso(*known.iso);
    if (known.focal_length.has_value()) capture.set_focal_length(*known.focal_length);
    capture.set_orientation(known.orientation.value_or(0));
    capture.set_width(known.width.value_or(0));
    capture.set_height(known.height.value_or(0));
    // Calling mutable_location creates the sub-message, so it must stay inside this condition.
    // Otherwise a photo without a position would appear to lie at latitude 0, longitude 0.
    if (known.position.has_value()) {
        capture.mutable_location()->set_latitude(known.position->latitude);
        capture.mutable_location()->set_longitude(known.position->longitude);
    }
    for (const catalog::FileRecord& file : files.value()) {
        v1::PhotoFile& entry = *response.add_files();
        entry.set_path(file.path.string());
        entry.set_format(file.format);
        entry.set_size(static_cast<std::uint64_t>(file.size));
        // The wire enum is the catalog enum moved up by one: catalog value 0 is sent as 1, which
        // leaves wire value 0 unused. Both enums must keep the same order, because the cast would
        // not notice a value inserted in only one of them.
        entry.set_status(static_cast<v1::FileStatus>(static_cast<int>(file.status) + 1));
        entry.set_primary(!file.companion);
    }
    return response;
}

// Cameras and lenses come from one equipment_counts call and are copied in the order it returns
// them.
Result<v1::ListEquipmentResponse> CatalogService::list_equipment(const v1::ListEquipmentRequest&) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::EquipmentCounts> counts = catalog::equipment_counts(*open.value());
    if (!counts.ok()) return counts.error();
    v1::ListEquipmentResponse response;
    for (const catalog::NameCount& camera : counts.value().cameras) {
        v1::EquipmentCount& entry = *response.add_cameras();
        entry.set_name(camera.name);
        entry.set_versions(camera.versions);
    }
    for (const catalog::NameCount& lens : counts.value().lenses) {
        v1::EquipmentCount& entry = *response.add_lenses();
        entry.set_name(lens.name);
        entry.set_versions(lens.versions);
    }
    return response;
}

Result<v1::ListTagsResponse> CatalogService::list_tags(const v1::ListTagsRequest&) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::TagCount>> counts = catalog::tag_counts(*open.value());
    if (!counts.ok()) return counts.error();
    v1::ListTagsResponse response;
    for (const catalog::TagCount& tag : counts.value()) {
        v1::TagCount& entry = *response.add_tags();
        entry.set_name(tag.name);
        entry.set_versions(tag.versions);
    }
    return response;
}

// The ids that the catalog returns serve twice: they are announced as changed, and their number is
// the answer. An error returns before anything is announced.
Result<v1::RenameTagResponse> CatalogService::rename_tag(const v1::RenameTagRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::VersionId>> versions =
        catalog::rename_tag(*open.value(), request.from(), request.to());
    if (!versions.ok()) return versions.error();
    publish_changed(versions.value());
    v1::RenameTagResponse response;
    response.set_versions(static_cast<std::int64_t>(versions.value().size()));
    return response;
}

// Works like rename_tag: the versions that the deletion returns are both published and counted.
Result<v1::DeleteTagResponse> CatalogService::delete_tag(const v1::DeleteTagRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::VersionId>> versions =
        catalog::delete_tag(*open.value(), request.name());
    if (!versions.ok()) return versions.error();
    publish_changed(versions.value());
    v1::DeleteTagResponse response;
    response.set_versions(static_cast<std::int64_t>(versions.value().size()));
    return response;
}

// Shared body of add_tags and remove_tags, which differ only in the job type and in the function
// passed as change. Arguments are checked here, so a bad request fails at once and starts no job.
Result<std::string> CatalogService::start_tag_change(
    std::string_view type, const v1::AssetSelector& selector,
    const google::protobuf::RepeatedPtrField<std::string>& tags, TagChangeFunction change) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    if (tags.empty()) {
        return invalid_argument("tags", "a change of tags names at least one tag",
                                "an argument is not valid");
    }
    // One empty name refuses the whole request, even when the other tags are usable.
    for (const std::string& tag : tags) {
        if (tag.empty()) {
            return invalid_argument("tags", "a tag has a name", "an argument is not valid");
        }
    }
    Result<catalog::Selection> selection = resolve_selector(selector);
    if (!selection.ok()) return selection.error();
    // The job may outlive the request, so the tags are copied out of it. The copies of the task
    // share this one constant list.
    auto names = std::make_shared<const std::vector<std::string>>(tags.begin(), tags.end());
    const std::uint64_t generation = generation_;
    VersionJob job;
    job.type = std::string(type);
    // The selection is turned into ids when this function is called with the job's catalog, not
    // while the request is being answered.
    job.versions = [selection = std::move(selection).value()](catalog::Catalog& catalog) {
        return catalog::select_versions(catalog, selection);
    };
    job.task = [this, names, generation, change](catalog::Catalog& catalog,
                                                 catalog::VersionId version,
                                                 const VersionStep&) -> Result<VersionOutcome> {
        // A failed change returns before the report, so only successful versions are announced.
        // The Status does not tell whether anything differed, so a success that altered nothing is
        // announced too.
        if (Status changed = change(catalog, version, *names); !changed.ok()) {
            return changed.error();
        }
        v1::VersionsChanged report;
        report.add_changed(version.text());
        report_versions(generation, report);
        return VersionOutcome{};
    };
    job.history_kind = document::HistoryKind::change;
    job.attribution = document::Attribution{};
    return start_version_job(std::move(job));
}

Result<v1::AddTagsResponse> CatalogService::add_tags(const v1::AddTagsRequest& request) {
    // The answer carries only the id of the job. Whether the tags could be added to each version
    // is settled later, in the job's task.
    Result<std::string> job =
        start_tag_change("add_tags", request.selector(), request.tags(), &catalog::add_tags);
    if (!job.ok()) return job.error();
    v1::AddTagsResponse response;
    response.set_job_id(job.value());
    return response;
}

Result<v1::RemoveTagsResponse> CatalogService::remove_tags(const v1::RemoveTagsRequest& request) {
    Result<std::string> job =
        start_tag_change("remove_tags", request.selector(), request.tags(), &catalog::remove_tags);
    if (!job.ok()) return job.error();
    v1::RemoveTagsResponse response;
    response.set_job_id(job.value());
    return response;
}

// A rating of 5 passes and 6 is refused. The check comes before require_catalog, so a bad rating
// is reported as such even with no catalog open.
Result<v1::SetRatingResponse> CatalogService::set_rating(const v1::SetRatingRequest& request) {
    if (request.rating() > 5) {
        return invalid_argument("rating", "a rating is at most 5 stars",
                                "an argument is not valid");
    }
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::VersionId>> selected =
        selected_version_ids(*open.value(), request.selector());
    if (!selected.ok()) return selected.error();
    // The event and the count follow the list returned here, not the selection: with ten versions
    // selected and three returned, three are announced and the answer is 3.
    Result<std::vector<catalog::VersionId>> changed =
        catalog::set_rating(*open.value(), selected.value(), request.rating());
    if (!changed.ok()) return changed.error();
    publish_changed(changed.value());
    v1::SetRatingResponse response;
    response.set_changed(static_cast<std::int64_t>(changed.value().size()));
    return response;
}

Result<v1::SetFlagResponse> CatalogService::set_flag(const v1::SetFlagRequest& request) {
    // Protobuf enums can carry numbers that have no enumerator, so the range is tested before the
    // cast below. The test relies on the flags being numbered without gaps between these two ends.
    if (request.flag() < v1::FLAG_UNFLAGGED || request.flag() > v1::FLAG_REJECTED) {
        return invalid_argument("flag", "it names no flag", "an argument is not valid");
    }
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::VersionId>> selected =
        selected_version_ids(*open.value(), request.selector());
    if (!selected.ok()) return selected.error();
    // The wire flags lie one above the catalog's, so a wire value of 2 becomes catalog value 1. As
    // in set_rating, only the versions returned as changed are announced and counted.
    Result<std::vector<catalog::VersionId>> changed = catalog::set_flag(
        *open.value(), selected.value(), static_cast<catalog::Flag>(request.flag() - 1));
    if (!changed.ok()) return changed.error();
    publish_changed(changed.value());
    v1::SetFlagResponse response;
    response.set_changed(static_cast<std::int64_t>(changed.value().size()));
    return response;
}

}  // namespace palomir::service::detail
