// StartMerge: the "merge" job that merges the frames at full size into a DNG
// beside the first frame, adds it as a new photo and records how it was made;
// and the merged file's name.

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include "merge_folders.hpp"
#include "merge_frames.hpp"
#include "palomir/catalog/merges.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/jobs/job_context.hpp"
#include "palomir/merge/engine_frames.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/service/export_root.hpp"
#include "palomir/service/merge_service.hpp"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::service::detail {
namespace {

// A merge that moved at least this share of the picture, or left a frame out,
// is reported as partial.
constexpr double k_partial_movement = 0.1;

// What the job's work holds.
struct MergeJob {
    // The job's own handle, made by reopen(). The frames are read through it, and the new photo
    // and the merge record are written through it.
    catalog::Catalog catalog;
    std::vector<std::int64_t> version_ids;
    merge::MergeSettings settings;
    // The request's settings in text form, kept only to be stored with the merge record; the merge
    // itself uses the parsed settings.
    std::string settings_text;
    // Empty when the host has no work folder; nothing is then removed after the merge.
    std::filesystem::path scratch;
    // The folder the merged file must lie in; none: anywhere.
    std::optional<std::filesystem::path> write_root;
};

// Ends the one item with the error: a cancellation cancels the item and the
// job; any other failure stays the item's and the job ends normally.
Status finish_with(jobs::JobContext& context, const std::string& item, Error error) {
    if (error.code() == ErrorCode::cancelled) {
        context.finish_item(jobs::ItemResult{.item = item,
                                             .outcome = jobs::ItemOutcome::cancelled,
                                             .error = std::nullopt,
                                             .reason = {},
                                             .output = {}});
        return error;
    }
    context.finish_item(jobs::ItemResult{.item = item,
                                         .outcome = jobs::ItemOutcome::failed,
                                         .error = std::move(error),
                                         .reason = {},
                                         .output = {}});
    return {};
}

// The job's work on the runner's worker thread.
Status run_merge(MergeJob& job, engine::Engine& engine, CatalogService& catalog_service,
                 OwnWrites& own_writes, std::uint64_t generation, jobs::JobContext& context) {
    // The whole merge is one item, named after its first version, whatever the number of frames.
    // The list must not be empty, because front() has no defined result then.
    const std::string item = std::to_string(job.version_ids.front());
    context.set_total(1);
    context.begin_item(item);

    Result<GatheredFrames> gathered = gather_frames(job.catalog, job.version_ids);
    if (!gathered.ok()) return finish_with(context, item, std::move(gathered).error());
    const std::vector<merge::Frame>& frames = gathered.value().frames;

    // The merged file goes beside the first frame, so the order of the version ids decides both
    // its folder and its name.
    const std::optional<std::filesystem::path> path =
        MergeService::free_merge_path(frames.front().path, job.settings.kind);
    if (!path.has_value()) {
        return finish_with(
            context, item,
            Error(ErrorCode::file_write_failed, "no free file name was found for the merged photo")
                .with_detail("path", frames.front().path.parent_path().string()));
    }
    if (job.write_root) {
        // Checked as soon as the path is known, before the path is noted and before the costly
        // merge starts.
        if (Status inside = check_export_root(*path, *job.write_root); !inside.ok()) {
            return finish_with(context, item, std::move(inside).error());
        }
    }
    // Noted before the file appears, so that watching the folder does not
    // take the merge's own file for an arrival.
    own_writes.note(*path);

    const merge::MergeTarget target{
        .path = *path,
        .existing = ExistingFile::keep,
        .software = merge_software(),
        .scratch_folder = job.scratch,
    };
    merge::EngineFrames reader(engine);
    Result<merge::MergedPhoto> merged = merge::merge_photos(
        reader, frames, job.settings, target,
        [&context](double fraction) { context.set_item_progress(fraction); },
        context.cancellation().stop_token());
    // Runs before the result is looked at, so the scratch folder goes after success, failure and
    // cancellation alike. A failed removal does not change the outcome of the merge.
    if (!job.scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(job.scratch, ignored);
    }
    if (!merged.ok()) {
        // Pairs with the note made before the merge. Only this path takes it, because in the later
        // failures the merged file has already been written.
        own_writes.take(*path);
        return finish_with(context, item, std::move(merged).error());
    }

    // Once the file is written, adding and recording it run to the end: a
    // cancellation now would leave a merged file the catalog does not know.
    const CancellationToken never_cancelled;
    // The generation is the one read when the job was started, not the current one.
    Result<catalog::ImportItem> added =
        catalog_service.add_written_photo(job.catalog, generation, *path, never_cancelled);
    if (!added.ok()) return finish_with(context, item, std::move(added).error());

    catalog::MergeOutcome outcome;
    outcome.moved = merged.value().moved;
    // The list stays empty when every frame was used. Otherwise it has one entry per version, and
    // an empty text means the frame was used: with three versions and the second left out, only
    // entry 1 holds a reason.
    if (!merged.value().left_out.empty()) {
        outcome.left_out.assign(job.version_ids.size(), std::string());
        for (const merge::LeftOutFrame& left : merged.value().left_out) {
            if (left.index < outcome.left_out.size()) outcome.left_out[left.index] = left.reason;
        }
    }
    // Keeps the order of the request, so that position i here and position i in the left-out
    // reasons speak of the same frame.
    std::vector<catalog::VersionId> versions;
    for (const std::int64_t id : job.version_ids) versions.emplace_back(id);
    // Has to follow the adding of the photo, since the record is stored under the asset id which
    // that step returns.
    if (Status recorded = catalog::record_merge(
            job.catalog, catalog::Identifier<catalog::AssetTable>(added.value().asset_id),
            job.settings_text, versions, outcome);
        !recorded.ok()) {
        return finish_with(context, item, std::move(recorded).error());
    }

    // The output is the new photo's version id as decimal text, and the reason is empty for a full
    // merge or "partial".
    context.finish_item(
        jobs::ItemResult{.item = item,
                         .outcome = jobs::ItemOutcome::succeeded,
                         .error = std::nullopt,
                         .reason = std::string(MergeService::item_reason(merged.value())),
                         .output = std::to_string(added.value().version_id)});
    return {};
}

}  // namespace

// Either condition is enough. A moved share of 0.12 gives "partial", and so does 0.02 with one
// frame left out; 0.02 with every frame used gives an empty text. The views point at literals, so
// they stay valid after the call.
std::string_view MergeService::item_reason(const merge::MergedPhoto& merged) {
    return merged.moved >= k_partial_movement || !merged.left_out.empty() ? "partial" : "";
}

// The text becomes part of the file name, so it must hold no path separators. A new merge kind
// needs its own case here, or it runs into the check below the switch.
std::string_view MergeService::file_name_part(merge::MergeKind kind) {
    switch (kind) {
        case merge::MergeKind::noise:
            return "Noise";
        case merge::MergeKind::exposure:
            return "HDR";
        case merge::MergeKind::light_trails:
            return "Trails";
        case merge::MergeKind::night_sky:
            return "Sky";
        case merge::MergeKind::focus:
            return "Focus";
        case merge::MergeKind::panorama:
            return "Pano";
    }
    PALOMIR_CHECK(false, "every kind names its files");
    return {};
}

// Looks for the first unused name and creates nothing. For "IMG_1.CR3" and a noise merge it tries
// "IMG_1-Noise.dng", then "IMG_1-Noise-2.dng" and so on, up to k_merge_name_candidates. No value
// means that every candidate was taken or unreadable.
std::optional<std::filesystem::path> MergeService::free_merge_path(
    const std::filesystem::path& first_frame, merge::MergeKind kind) {
    const std::string stem = first_frame.stem().string();
    const std::string_view part = file_name_part(kind);
    const std::filesystem::path folder = first_frame.parent_path();
    for (int candidate = 1; candidate <= k_merge_name_candidates; ++candidate) {
        const std::filesystem::path path =
            folder / (candidate == 1 ? fmt::format("{}-{}.dng", stem, part)
                                     : fmt::format("{}-{}-{}.dng", stem, part, candidate));
        std::error_code status_error;
        // Examines the entry itself instead of following links, so a link whose target is gone
        // still counts as a taken name.
        const std::filesystem::file_status status =
            std::filesystem::symlink_status(path, status_error);
        // A name whose status cannot be read counts as taken.
        if (status_error && status_error != std::errc::no_such_file_or_directory) continue;
        if (status.type() == std::filesystem::file_type::not_found) return path;
    }
    return std::nullopt;
}

// All arguments are checked on the calling thread, so a bad request is answered at once and starts
// no job. Failures of the merge itself appear later in the job's item result.
Result<v1::StartMergeResponse> MergeService::start_merge(
    const v1::StartMergeRequest& request, const std::optional<std::filesystem::path>& write_root) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<std::int64_t>> ids = parse_version_ids(request.version_ids());
    if (!ids.ok()) return ids.error();
    Result<merge::MergeSettings> settings = merge_settings_from(request.settings());
    if (!settings.ok()) return settings.error();
    Result<std::reference_wrapper<engine::Engine>> engine = engine_holder_.engine();
    if (!engine.ok()) return engine.error();
    Result<std::string> text = settings_text(request.settings());
    if (!text.ok()) return text.error();
    // The job gets a separate handle, so its work does not run on the service's own one.
    Result<catalog::Catalog> handle = open.value()->reopen();
    if (!handle.ok()) return handle.error();

    std::filesystem::path scratch = work_folder(k_scratch_folder);
    if (!scratch.empty()) {
        // The clock count keeps merges that begin with the same frame in separate folders, so one
        // job's clean-up does not remove another's files. The ids are read here because they are
        // moved into the job just below.
        scratch /= fmt::format("{}-{}", ids.value().front(),
                               std::chrono::steady_clock::now().time_since_epoch().count());
    }
    // Shared ownership lets copies of the job's function refer to one MergeJob, which lives until
    // the last copy is gone.
    auto job = std::make_shared<MergeJob>(MergeJob{
        .catalog = std::move(handle).value(),
        .version_ids = std::move(ids).value(),
        .settings = settings.value(),
        .settings_text = std::move(text).value(),
        .scratch = std::move(scratch),
        .write_root = write_root,
    });
    const std::uint64_t generation = catalog_service_.generation();
    // The engine and the catalog service are captured by reference, so both must outlive the job.
    // The service object itself is not captured.
    Result<std::string> started = catalog_service_.start_job(
        "merge",
        [job, &engine_ref = engine.value().get(), &catalog_service = catalog_service_,
         own_writes = catalog_service_.own_writes(),
         generation](jobs::JobContext& context) -> Status {
            return run_merge(*job, engine_ref, catalog_service, *own_writes, generation, context);
        });
    if (!started.ok()) return started.error();
    v1::StartMergeResponse response;
    response.set_job_id(std::move(started).value());
    return response;
}

}  // namespace palomir::service::detail
