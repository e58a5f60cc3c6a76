// Settling sidecar conflicts: per photo, either the sidecar's content
// replaces the catalog's versions, or the catalog's content overwrites the
// sidecar. What concerns the clients is posted to the host thread.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/sidecar_take_over.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace palomir::service::detail {

// Checks the request and starts a job; the settling itself happens later in job.task. The response
// therefore carries only the job's identifier, and an error returned here means that no job was
// started.
Result<v1::ResolveSidecarConflictsResponse> CatalogService::resolve_sidecar_conflicts(
    const v1::ResolveSidecarConflictsRequest& request) {
    const v1::SidecarResolution resolution = request.resolution();
    // Anything but the two named choices is refused. The choice becomes a plain bool below, so an
    // unspecified value would otherwise count as keeping the catalog and overwrite the sidecar.
    if (resolution != v1::SIDECAR_RESOLUTION_TAKE_SIDECAR &&
        resolution != v1::SIDECAR_RESOLUTION_KEEP_CATALOG) {
        return invalid_argument("resolution",
                                "a conflict is settled by the sidecar or by the catalog",
                                "an argument is not valid");
    }
    Result<catalog::Selection> selection = resolve_selector(request.selector());
    if (!selection.ok()) {
        return selection.error();
    }
    const bool take_sidecar = resolution == v1::SIDECAR_RESOLUTION_TAKE_SIDECAR;
    // Marks what is taken from a sidecar as a change by the user that came from the sidecar. The
    // take-over and the later report use the same value.
    const document::Attribution attribution{.actor = document::Actor::user,
                                            .origin = document::ChangeOrigin::sidecar};
    const std::uint64_t generation = generation_;

    VersionJob job;
    job.type = "resolve_sidecar_conflicts";
    // The selection is resolved now, but its versions are listed only when this function is called
    // with a catalog. Sharing the selection keeps copies of the lambda cheap.
    job.versions =
        [selection = std::make_shared<const catalog::Selection>(std::move(selection).value())](
            catalog::Catalog& catalog) { return catalog::select_versions(catalog, *selection); };
    // Called with one version, yet settles the whole photo that the version belongs to.
    job.task = [this, take_sidecar, attribution, generation](
                   catalog::Catalog& catalog, catalog::VersionId version_id,
                   const VersionStep& step) -> Result<VersionOutcome> {
        Result<catalog::Version> version = catalog::find_version(catalog, version_id);
        if (!version.ok()) {
            return version.error();
        }
        const catalog::Identifier<catalog::AssetTable> asset = version.value().asset;
        // Asked anew for each version, because an earlier step may have settled the photo. With
        // three versions of one photo selected, the first does the work and the other two end with
        // no_conflict.
        Result<bool> in_conflict = catalog::sidecar_of(catalog, asset);
        if (!in_conflict.ok()) {
            return in_conflict.error();
        }
        if (!in_conflict.value()) {
            // Also every further version of a photo settled by its first one.
            return VersionOutcome{.commit = std::nullopt, .output = {}, .reason = "no_conflict"};
        }
        // Both stay empty when the catalog's content is kept, so the posted work then reports no
        // commits and no added versions.
        std::vector<std::pair<catalog::VersionId, catalog::Commit>> commits;
        std::vector<catalog::VersionId> added;
        if (take_sidecar) {
            Result<catalog::SidecarTakeOver> taken =
                catalog::take_over_sidecar(catalog, asset, attribution, step.job, std::nullopt);
            if (!taken.ok()) {
                return taken.error();
            }
            commits = std::move(taken.value().commits);
            added = std::move(taken.value().created);
        } else if (Result<catalog::SidecarWrite> written =
                       catalog::write_sidecar(catalog, asset, true);
                   !written.ok()) {
            return written.error();
        }
        // Read after the settling, so that versions just created are in the list. It covers all
        // versions of the photo, also those outside the selection.
        Result<std::vector<catalog::Version>> versions = catalog::versions_of(catalog, asset);
        if (!versions.ok()) {
            return versions.error();
        }
        std::vector<catalog::VersionId> photo_versions;
        for (const catalog::Version& each : versions.value()) {
            photo_versions.push_back(each.id);
        }
        // The lists are moved into the lambda, which may run after this step has returned.
        post_([this, generation, attribution, commits = std::move(commits),
               added = std::move(added), photo_versions = std::move(photo_versions)] {
            // Clients hear nothing about this photo if the generation has changed since the
            // request; what was written to the catalog or the sidecar stays.
            if (generation != generation_) {
                return;
            }
            // Commits are reported one by one, ahead of the single message that covers the photo's
            // versions.
            for (const auto& [committed, commit] : commits) {
                report_commit_(committed, commit, document::HistoryKind::change, attribution);
            }
            v1::VersionsChanged report;
            for (const catalog::VersionId id : added) {
                report.add_added(id.text());
            }
            for (const catalog::VersionId id : photo_versions) {
                // A new version is named only as added. If versions 1, 2 and 3 exist now and 3 was
                // created, 3 goes out as added and 1 and 2 as changed.
                if (std::find(added.begin(), added.end(), id) == added.end()) {
                    report.add_changed(id.text());
                }
            }
            publish_versions(report);
        });
        // The outcome names no commit, since one photo can have several and the posted work
        // reports them.
        return VersionOutcome{};
    };
    job.history_kind = document::HistoryKind::change;
    job.attribution = document::Attribution{};
    Result<std::string> started = start_version_job(std::move(job));
    if (!started.ok()) {
        return started.error();
    }
    v1::ResolveSidecarConflictsResponse response;
    response.set_job_id(std::move(started).value());
    return response;
}

}  // namespace palomir::service::detail
