// Settings across versions: copying one version's settings, and the jobs that
// paste, sync, reset and take a batch back. Each job commits one revision per
// version, linked to the job's row as its batch, so that the whole batch can
// later be undone as one step.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/service/edit_service.hpp"
#include "palomir/service/job_service.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::service::detail {
namespace {

// The two optional parts count as soon as they are present, even when what they hold is empty.
// Settings with an empty list of local adjustments therefore pass.
bool holds_something(const document::Settings& settings) {
    return !settings.adjustments.empty() || settings.local_adjustments.has_value() ||
           settings.retouch_spots.has_value();
}

// The versions of the selection on the job's handle, less every occurrence of
// the source version (none for 0).
std::function<Result<std::vector<catalog::VersionId>>(catalog::Catalog&)> versions_of(
    catalog::Selection selection, catalog::VersionId source) {
    // The function returned outlives this call and may be copied, so the selection is shared
    // between the copies and kept alive by them.
    auto shared = std::make_shared<const catalog::Selection>(std::move(selection));
    // Runs when the job asks for its versions, on the catalog handle the job passes in. The
    // selection is fixed by the request, but the versions it yields are looked up only then.
    return [shared, source](catalog::Catalog& catalog) -> Result<std::vector<catalog::VersionId>> {
        Result<std::vector<catalog::VersionId>> versions =
            catalog::select_versions(catalog, *shared);
        // An error and a list with nothing to leave out are both passed on as they are.
        if (!versions.ok() || source.value() == 0) return versions;
        std::vector<catalog::VersionId> list = std::move(versions).value();
        // With source 7, the list 3, 7, 9, 7 becomes 3, 9; the order of the rest is kept. A
        // selection of the source alone gives an empty list.
        std::erase(list, source);
        return list;
    };
}

}  // namespace

// The common end of paste and sync: one set of settings applied to many versions by a job. It
// returns the job's identifier once the job is started, so a success here says nothing yet about
// the single versions. A source of 0 leaves no version out.
Result<std::string> EditService::start_settings_job(std::string type,
                                                    document::ApplySettings settings,
                                                    const v1::AssetSelector& selector,
                                                    const document::Attribution& attribution,
                                                    catalog::VersionId source) {
    // Settings without content are refused before the selector is resolved, so no job is started
    // that has nothing to apply.
    if (!holds_something(settings.settings)) {
        return invalid_argument("settings", "they hold no adjustment and not the local adjustments",
                                "an argument is not valid");
    }
    Result<catalog::Selection> selection = catalogs_.resolve_selector(selector);
    if (!selection.ok()) return selection.error();
    // One operation that every version of the job reads.
    auto operations = std::make_shared<const std::vector<document::Operation>>(
        std::vector<document::Operation>{document::Operation(std::move(settings))});
    // The task runs outside this call, so it captures the shared operations and a copy of the
    // attribution, and no reference to the request or to this object.
    return catalogs_.start_version_job(VersionJob{
        .type = std::move(type),
        .versions = versions_of(std::move(selection).value(), source),
        .task = [operations, attribution](catalog::Catalog& catalog, catalog::VersionId version,
                                          const VersionStep& step) -> Result<VersionOutcome> {
            // Each version is read first for its current revision, which the commit then passes as
            // the expected one. One number for the whole job would not do: of two selected
            // versions, one may stand at revision 4 and the other at 12.
            Result<catalog::Version> row = catalog::find_version(catalog, version);
            if (!row.ok()) return row.error();
            // The job passed last ties this commit to the batch, which is how undo_batch can later
            // find the versions that the job changed.
            Result<catalog::Commit> commit = catalog::commit_operations(
                catalog, version, *operations, attribution, row.value().revision, step.job);
            if (!commit.ok()) return commit.error();
            return VersionOutcome{.commit = std::move(commit).value(), .output = "", .reason = ""};
        },
        .history_kind = document::HistoryKind::change,
        .attribution = attribution,
        .finish = nullptr,
    });
}

// Hands a version's settings to the client without changing anything. The client can send them
// back through paste_settings, which takes its settings from the message and not from a version.
Result<v1::CopySettingsResponse> EditService::copy_settings(
    const v1::CopySettingsRequest& request) {
    Result<document::Settings> settings =
        settings_of_version(request.version_id(), request.selection(), request.changed_only());
    if (!settings.ok()) return settings.error();
    v1::CopySettingsResponse response;
    // Always set: a client tells copied nothing from no answer.
    *response.mutable_settings() = document::settings_message(settings.value());
    if (settings.value().local_adjustments.has_value()) {
        // Photo-specific adjustments stay in the copied settings and are listed by identifier
        // besides. With three local adjustments of which the second is photo-specific, the answer
        // carries all three and names one, so the client can choose a policy for pasting.
        for (const document::LocalAdjustment& adjustment : *settings.value().local_adjustments) {
            if (document::is_photo_specific(adjustment.selection)) {
                response.add_photo_specific_local_adjustments(adjustment.id);
            }
        }
    }
    return response;
}

// Settings, policy and actor are all converted before the job is started, so a malformed request
// fails at once and not version by version.
Result<v1::PasteSettingsResponse> EditService::paste_settings(
    const v1::PasteSettingsRequest& request) {
    Result<document::Settings> settings = document::settings_from_message(request.settings());
    if (!settings.ok()) return settings.error();
    Result<document::LocalAdjustmentsPolicy> policy =
        document::local_policy_of(request.local_policy());
    if (!policy.ok()) return policy.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::paste);
    if (!attribution.ok()) return attribution.error();
    // Pasted settings come with no source version, so 0 is passed and every selected version is
    // written to.
    Result<std::string> job =
        start_settings_job("paste_settings",
                           document::ApplySettings{.settings = std::move(settings).value(),
                                                   .local_policy = policy.value()},
                           request.selector(), attribution.value(), catalog::VersionId(0));
    if (!job.ok()) return job.error();
    v1::PasteSettingsResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

Result<v1::SyncSettingsResponse> EditService::sync_settings(
    const v1::SyncSettingsRequest& request) {
    // Must come before the identifier is dereferenced below, since this call is what refuses a
    // malformed one. The settings are read once, at the time of the request, so edits made to the
    // source while the job runs do not reach the other versions.
    Result<document::Settings> settings =
        settings_of_version(request.version_id(), request.selection(), false);
    if (!settings.ok()) return settings.error();
    Result<document::LocalAdjustmentsPolicy> policy =
        document::local_policy_of(request.local_policy());
    if (!policy.ok()) return policy.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::paste);
    if (!attribution.ok()) return attribution.error();
    // settings_of_version has read the identifier already.
    const catalog::VersionId source(*version_id_of(request.version_id()));
    // The source is passed along to be left out, so that a selection which includes it does not
    // commit its own settings to it again.
    Result<std::string> job =
        start_settings_job("sync_settings",
                           document::ApplySettings{.settings = std::move(settings).value(),
                                                   .local_policy = policy.value()},
                           request.selector(), attribution.value(), source);
    if (!job.ok()) return job.error();
    v1::SyncSettingsResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

// Resets the named adjustments of the selected versions or, without a selection in the request,
// takes each whole document back. The selector, the actor and the names are checked before a job
// exists.
Result<v1::ResetSettingsResponse> EditService::reset_settings(
    const v1::ResetSettingsRequest& request) {
    Result<catalog::Selection> selection = catalogs_.resolve_selector(request.selector());
    if (!selection.ok()) return selection.error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::batch);
    if (!attribution.ok()) return attribution.error();
    // A present selection, even an empty one, resets adjustments; none
    // reverts whole documents.
    std::optional<std::vector<std::string>> names;
    if (request.has_selection()) {
        // An empty list still makes the optional present, which keeps the request apart from one
        // without a selection.
        names.emplace(request.selection().adjustments().begin(),
                      request.selection().adjustments().end());
        // Called only for its error; the settings it returns are not used. A name that settings_of
        // refuses fails the request here once, instead of failing in the job for each version.
        Result<document::Settings> known =
            document::settings_of(document::default_document(document::DocumentSource{}), *names);
        if (!known.ok()) return known.error();
    }
    // Settles the history kind the job reports: change when the request has a selection, even an
    // empty one, and revert when it has none. It must agree with what the task is given in
    // shared_names.
    const bool named = names.has_value();
    auto shared_names =
        std::make_shared<const std::optional<std::vector<std::string>>>(std::move(names));
    Result<std::string> job = catalogs_.start_version_job(VersionJob{
        .type = "reset_settings",
        .versions = versions_of(std::move(selection).value(), catalog::VersionId(0)),
        .task = [shared_names, attribution = attribution.value()](
                    catalog::Catalog& catalog, catalog::VersionId version,
                    const VersionStep& step) -> Result<VersionOutcome> {
            // Unlike the settings job, the task passes no expected revision, and the result may
            // hold no commit at all.
            Result<std::optional<catalog::Commit>> commit =
                catalog::reset_settings(catalog, version, *shared_names, attribution, step.job);
            if (!commit.ok()) return commit.error();
            // A version with nothing to reset is no failure: it ends without a commit and gives
            // the reason instead, so the job can tell it from one that was changed.
            if (!commit.value().has_value()) {
                return VersionOutcome{.commit = std::nullopt, .output = "", .reason = "unchanged"};
            }
            return VersionOutcome{.commit = *commit.value(), .output = "", .reason = ""};
        },
        .history_kind = named ? document::HistoryKind::change : document::HistoryKind::revert,
        .attribution = attribution.value(),
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    v1::ResetSettingsResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

// Takes back what an earlier job committed, as a job of its own. Two identifiers are in play: the
// request names the job to take back, and the response names the new job that does it.
Result<v1::UndoBatchResponse> EditService::undo_batch(const v1::UndoBatchRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("job_id", request.job_id());
    if (!id.ok()) return id.error();
    // Only the actor is taken from the request; the origin is set to batch where the attribution
    // is built.
    Result<document::Actor> actor = document::actor_of(request.actor());
    if (!actor.ok()) return actor.error();
    const catalog::JobRecordId batch(id.value());
    Result<std::optional<catalog::JobRecord>> record = catalog::job_record(*open.value(), batch);
    if (!record.ok()) return record.error();
    // Without this check an unknown identifier would reach the job, which would look for the
    // versions of a batch that does not exist.
    if (!record.value().has_value()) return no_such_job(request.job_id());
    // The versions come from the batch itself and not from a selector, so the client cannot narrow
    // the undo to some of them. The batch identifier and the actor are captured by value because
    // both functions run outside this call.
    Result<std::string> job = catalogs_.start_version_job(VersionJob{
        .type = "undo_batch",
        .versions =
            [batch](catalog::Catalog& catalog) {
                return catalog::versions_of_batch(catalog, batch);
            },
        .task = [batch, actor = actor.value()](catalog::Catalog& catalog,
                                               catalog::VersionId version,
                                               const VersionStep&) -> Result<VersionOutcome> {
            // The batch tells the catalog which job's change to take back in this version. An
            // error ends this version's task and is returned as its result.
            Result<catalog::Commit> commit = catalog::undo_batch(catalog, version, batch, actor);
            if (!commit.ok()) return commit.error();
            return VersionOutcome{.commit = std::move(commit).value(), .output = "", .reason = ""};
        },
        .history_kind = document::HistoryKind::undo,
        .attribution =
            document::Attribution{.actor = actor.value(), .origin = document::ChangeOrigin::batch},
        .finish = nullptr,
    });
    if (!job.ok()) return job.error();
    v1::UndoBatchResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

}  // namespace palomir::service::detail
