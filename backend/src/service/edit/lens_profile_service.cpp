/*
 * Manages the library of lens profiles and which profile the versions' edit documents refer to.
 * Importing and listing work on the library alone, while deleting and assigning first change the
 * library or the assignment and then start a version job that edits the documents one version at a
 * time. Such a job step reads the current profile, skips the version if there is nothing to do,
 * and otherwise commits a new reference against the revision it read. Lens names are compared
 * through io::lens_name_key, so that assignments, profiles and counted lenses meet under one key.
 */
#include "palomir/service/lens_profile_service.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/equipment.hpp"
#include "palomir/catalog/lens_assignments.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/lens_profile.hpp"
#include "palomir/service/library_files.hpp"
#include "palomir/v1/lens_profile_service.pb.h"

namespace palomir::service::detail {
namespace {

// A version's current lens profile (empty for none) and its revision.
struct CurrentProfile {
    // Empty when the document has no lens correction, when that correction has no profile value,
    // or when the value isn't a reference.
    std::string profile;
    // Must come from the same row as the profile, since commit_profile hands it over as the
    // revision the change is based on.
    std::uint32_t revision = 0;
};

// Reads the row once and takes both the document and the revision from it, so the two belong
// together. A missing version or a document that can't be parsed is an error, whereas a document
// without a profile is a normal result with an empty string.
Result<CurrentProfile> current_profile(catalog::Catalog& catalog, catalog::VersionId version) {
    Result<catalog::Version> row = catalog::find_version(catalog, version);
    if (!row.ok()) return row.error();
    Result<document::EditDocument> document = document::document_from_json(row.value().document);
    if (!document.ok()) return document.error();
    // The revision is filled in before the early returns below, so a version without any lens
    // correction still gets a usable one for its first commit.
    CurrentProfile current{.profile = "", .revision = row.value().revision};
    const auto state = document.value().adjustments().find("lens_correction");
    if (state == document.value().adjustments().end()) return current;
    const auto value = state->second.values.find("profile");
    if (value == state->second.values.end()) return current;
    // get_if gives null for a value of another type, and the profile then stays empty.
    if (const auto* reference = std::get_if<adjustments::Reference>(&value->second)) {
        current.profile = reference->id();
    }
    return current;
}

// Commits the profile reference (empty: none) against the revision read.
Result<VersionOutcome> commit_profile(catalog::Catalog& catalog, catalog::VersionId version,
                                      const CurrentProfile& current, const std::string& profile,
                                      const document::Attribution& attribution,
                                      const VersionStep& step) {
    // One operation on one parameter, so the other settings of the lens correction aren't part of
    // this change. An empty profile is written as an empty reference, which current_profile reads
    // back as no profile.
    const std::vector<document::Operation> operations = {document::Operation(document::SetParameter{
        .adjustment = "lens_correction",
        .parameter = "profile",
        .value = adjustments::Reference(profile),
    })};
    // Passing the revision that was read ties the commit to the state the skip decisions were made
    // on. If the document was read at revision 7, then 7 is what goes along here. The job's
    // identifier from the step is recorded with the call too.
    Result<catalog::Commit> commit = catalog::commit_operations(
        catalog, version, operations, attribution, current.revision, step.job);
    if (!commit.ok()) return commit.error();
    return VersionOutcome{.commit = std::move(commit).value(), .output = "", .reason = ""};
}

// An outcome without a commit tells the job that the version was left alone, and the reason says
// why. It is a success, not an error. The reasons used here are "unchanged" and "other_profile".
VersionOutcome skipped(std::string reason) {
    return VersionOutcome{.commit = std::nullopt, .output = "", .reason = std::move(reason)};
}

}  // namespace

// Holds a reference only, so the catalogue service has to outlive this object.
LensProfileService::LensProfileService(CatalogService& catalogs) : catalogs_(catalogs) {}

// Used for both listing and importing, so a profile that was just imported looks the same as it
// does in the list.
v1::LensProfile lens_profile_message(const catalog::LensProfileRecord& record) {
    v1::LensProfile message;
    message.set_lens_profile_id(record.profile_id);
    message.set_name(record.name);
    message.set_file_name(record.file_name);
    for (const std::string& lens : record.lenses) message.add_lenses(lens);
    for (const std::string& camera : record.cameras) message.add_cameras(camera);
    message.set_raw(record.raw);
    message.set_pictures(record.pictures);
    message.set_focal_minimum(record.focal_minimum);
    message.set_focal_maximum(record.focal_maximum);
    message.set_measurements(record.measurements);
    message.set_imported_at(record.imported_at);
    message.set_photos(record.photos);
    return message;
}

Result<v1::ListLensProfilesResponse> LensProfileService::list_lens_profiles(
    const v1::ListLensProfilesRequest&) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::LensProfileRecord>> profiles =
        catalog::lens_profiles(*open.value());
    if (!profiles.ok()) return profiles.error();
    v1::ListLensProfilesResponse response;
    for (const catalog::LensProfileRecord& record : profiles.value()) {
        *response.add_lens_profiles() = lens_profile_message(record);
    }
    return response;
}

Result<v1::ImportLensProfileResponse> LensProfileService::import_lens_profile(
    const v1::ImportLensProfileRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    // The path comes from the request and has to pass import_path before the file system is
    // touched.
    Result<std::filesystem::path> path = import_path(request.path());
    if (!path.ok()) return path.error();
    // Refused before reading: any client of the socket names the file.
    Result<io::FileStat> stat = io::stat_file(path.value());
    if (!stat.ok()) return stat.error();
    // The size comes from the file's metadata, so an oversized file is turned down without loading
    // its contents into memory.
    if (const Status size = io::check_lens_profile_size(stat.value().size); !size.ok()) {
        return size.error();
    }
    Result<io::FileData> file = io::read_file(path.value());
    if (!file.ok()) return file.error();
    // Only the last part of the path is stored as the file name: "/a/b/lens.lcp" gives "lens.lcp".
    // The span merely views the buffer in file, which stays alive until the call is done.
    Result<catalog::ImportedLensProfile> imported = catalog::import_lens_profile(
        *open.value(), path.value().filename().string(),
        std::span<const std::byte>(file.value().contents.data(), file.value().contents.size()));
    if (!imported.ok()) return imported.error();
    v1::ImportLensProfileResponse response;
    *response.mutable_lens_profile() = lens_profile_message(imported.value().record);
    // Tells the client whether the import added a profile; the record is sent in both cases.
    response.set_added(imported.value().added);
    return response;
}

Result<v1::DeleteLensProfileResponse> LensProfileService::delete_lens_profile(
    const v1::DeleteLensProfileRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    // The origin is batch because one request can change many versions. It is settled before the
    // deletion, so a bad actor can't leave the work half done.
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::batch);
    if (!attribution.ok()) return attribution.error();
    const std::string& profile = request.lens_profile_id();
    // Asked before the deletion, and used only to decide whether a job is needed. The list itself
    // isn't handed to the job, which runs the query again through its versions callback.
    Result<std::vector<catalog::VersionId>> using_it =
        catalog::versions_using_lens_profile(*open.value(), profile);
    if (!using_it.ok()) return using_it.error();
    if (const Status deleted = catalog::delete_lens_profile(*open.value(), profile);
        !deleted.ok()) {
        return deleted.error();
    }
    v1::DeleteLensProfileResponse response;
    // With no version to clean up, no job is started and the job id in the reply stays empty.
    if (using_it.value().empty()) return response;
    // The lambdas capture profile and the attribution by value. Although profile is a reference
    // into the request here, the capture makes a copy, so the job doesn't depend on the request
    // still existing when it runs.
    Result<std::string> job = catalogs_.start_version_job(VersionJob{
        .type = "delete_lens_profile",
        .versions =
            [profile](catalog::Catalog& catalog) {
                return catalog::versions_using_lens_profile(catalog, profile);
            },
        .task = [profile, attribution = attribution.value()](
                    catalog::Catalog& catalog, catalog::VersionId version,
                    const VersionStep& step) -> Result<VersionOutcome> {
            // Read afresh for this version when its step runs, because the document may have been
            // edited since the job was started.
            Result<CurrentProfile> current = current_profile(catalog, version);
            if (!current.ok()) return current.error();
            // A version that meanwhile got another profile keeps it. When deleting "A", a version
            // that now refers to "B" is skipped, and one still on "A" is committed with an empty
            // reference.
            if (current.value().profile != profile) return skipped("unchanged");
            return commit_profile(catalog, version, current.value(), "", attribution, step);
        },
        .history_kind = document::HistoryKind::change,
        .attribution = attribution.value(),
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    response.set_job_id(std::move(job).value());
    return response;
}

// Joins three sources: the lenses counted in the catalogue, the stored assignments and the lenses
// that the profiles name. The last two are turned into maps by name key first, so that the lens
// loop needs only one lookup in each. All three reads must succeed, as a partial answer would look
// like lenses without profiles.
Result<v1::ListLensesResponse> LensProfileService::list_lenses(const v1::ListLensesRequest&) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::EquipmentCounts> counts = catalog::equipment_counts(*open.value());
    if (!counts.ok()) return counts.error();
    Result<std::vector<catalog::LensAssignment>> assignments =
        catalog::lens_assignments(*open.value());
    if (!assignments.ok()) return assignments.error();
    Result<std::vector<catalog::LensProfileRecord>> profiles =
        catalog::lens_profiles(*open.value());
    if (!profiles.ok()) return profiles.error();

    // Name key to assigned profile id.
    std::map<std::string, std::string> assigned;
    for (const catalog::LensAssignment& assignment : assignments.value()) {
        // The first assignment of a key wins.
        assigned.emplace(io::lens_name_key(assignment.lens), assignment.profile_id);
    }
    // Name key to the ids of the profiles that name this lens, in the order the catalogue returned
    // them.
    std::map<std::string, std::vector<std::string>> matching;
    for (const catalog::LensProfileRecord& profile : profiles.value()) {
        for (const std::string& lens : profile.lenses) {
            std::vector<std::string>& list = matching[io::lens_name_key(lens)];
            // One profile may list two spellings with the same key. Its lenses are handled in one
            // run, so comparing with the last id is enough to avoid a duplicate: P1 twice and then
            // P2 gives P1, P2.
            if (list.empty() || list.back() != profile.profile_id) {
                list.push_back(profile.profile_id);
            }
        }
    }
    v1::ListLensesResponse response;
    // The counted lenses drive the reply. An assignment or a profile for a lens that isn't counted
    // doesn't appear, and a lens without either is still listed, with those fields left empty.
    for (const catalog::NameCount& lens : counts.value().lenses) {
        const std::string key = io::lens_name_key(lens.name);
        v1::Lens& message = *response.add_lenses();
        message.set_name(lens.name);
        // The photos field carries the number of versions that have this lens.
        message.set_photos(static_cast<std::uint32_t>(lens.versions));
        if (const auto found = assigned.find(key); found != assigned.end()) {
            message.set_lens_profile_id(found->second);
        }
        if (const auto found = matching.find(key); found != matching.end()) {
            for (const std::string& id : found->second) message.add_matching_profile_ids(id);
        }
    }
    return response;
}

// Reports the counts the catalogue works out for this lens and profile, so that a client can show
// them before it calls assign_lens_profile. It starts no job and builds no commit.
Result<v1::PreviewLensProfileResponse> LensProfileService::preview_lens_profile(
    const v1::PreviewLensProfileRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<catalog::LensAssignmentEffect> effect =
        catalog::lens_assignment_effect(*open.value(), request.lens(), request.lens_profile_id());
    if (!effect.ok()) return effect.error();
    v1::PreviewLensProfileResponse response;
    response.set_photos(effect.value().photos);
    response.set_with_profile(effect.value().with_profile);
    response.set_with_other_profile(effect.value().with_other_profile);
    return response;
}

Result<v1::AssignLensProfileResponse> LensProfileService::assign_lens_profile(
    const v1::AssignLensProfileRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::batch);
    if (!attribution.ok()) return attribution.error();
    const std::string& lens = request.lens();
    const std::string& profile = request.lens_profile_id();
    // The assignment is stored before the versions are touched. If it is refused, the call ends
    // here and no job is started.
    if (const Status assigned = catalog::assign_lens_profile(*open.value(), lens, profile);
        !assigned.ok()) {
        return assigned.error();
    }
    v1::AssignLensProfileResponse response;
    // An empty profile id changes the assignment only. The versions keep the profile their
    // documents hold, and the reply has no job id.
    if (profile.empty()) return response;
    // The job finds its versions by lens name through the callback. Lens, profile, the replace
    // flag and the attribution are copied into the lambdas, so nothing points back into the
    // request.
    Result<std::string> job = catalogs_.start_version_job(VersionJob{
        .type = "assign_lens_profile",
        .versions =
            [lens](catalog::Catalog& catalog) {
                return catalog::versions_with_lens(catalog, lens);
            },
        .task = [profile, replace = request.replace_other_profiles(),
                 attribution = attribution.value()](
                    catalog::Catalog& catalog, catalog::VersionId version,
                    const VersionStep& step) -> Result<VersionOutcome> {
            Result<CurrentProfile> current = current_profile(catalog, version);
            if (!current.ok()) return current.error();
            // Checked before the replace flag, so a version that already has the wanted profile
            // gets no needless revision, even when replacing is allowed.
            if (current.value().profile == profile) return skipped("unchanged");
            // Only a different, existing profile needs permission to be replaced. When assigning
            // "B", a version without a profile gets "B" either way, while one with "A" is skipped
            // as "other_profile" unless replace is set.
            if (!current.value().profile.empty() && !replace) return skipped("other_profile");
            return commit_profile(catalog, version, current.value(), profile, attribution, step);
        },
        .history_kind = document::HistoryKind::change,
        .attribution = attribution.value(),
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    response.set_job_id(std::move(job).value());
    return response;
}

}  // namespace palomir::service::detail
