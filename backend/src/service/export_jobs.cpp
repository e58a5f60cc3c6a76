// The export job: the versions of the selection as the catalog lists them
// when the job runs, one picture written a version, and the written pictures
// added to the library at the end when the request asked for it. What the
// engine cached of a photo is handed back once the job is done with it.

#include <memory>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/engine/photo_release.hpp"
#include "palomir/export/export_version.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/service/export_service.hpp"
#include "palomir/service/library_definitions.hpp"

namespace palomir::service::detail {
namespace {

// What the parts of one export job share. The worker thread alone touches
// `versions`; `written` and `replace_checks` are touched by the rest of each
// version (its write), which runs on the job's second thread one version at
// a time, before the finishing step; the plan is read-only.
struct ExportJob {
    catalog::Selection selection;
    exporting::ExportPlan plan;
    std::reference_wrapper<engine::Engine> engine;
    std::shared_ptr<OwnWrites> own_writes;
    // As the job lists them, to see whether the next is of the same photo.
    std::vector<catalog::VersionId> versions;
    // Only when the written files are added to the library at the end.
    std::vector<std::filesystem::path> written;
    // Only under the overwrite policy: a connection of the writes' own for
    // asking whether a file is a photo's, since the worker's is busy with the
    // next version while a version is written.
    std::optional<catalog::Catalog> replace_checks;
    std::uint64_t generation = 0;
    bool add_to_library = false;
};

// Writing an export over a photo's own file would destroy the original, which
// no export setting can mean: such a file is never replaced.
Status may_replace(catalog::Catalog& catalog, const std::filesystem::path& path) {
    std::error_code failure;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failure);
    for (const std::filesystem::path& spelling : {path, resolved}) {
        if (spelling.empty()) continue;
        Result<std::optional<catalog::FileRecord>> held = catalog::file_at(catalog, spelling);
        if (!held.ok()) return held.error();
        if (held.value().has_value()) {
            return Error(ErrorCode::file_write_failed, "the picture cannot be written")
                .with_detail("path", path.string())
                .with_detail("reason", "the catalog holds this file as a photo's file");
        }
    }
    return {};
}

// Whether the version the job exports after the one at `index` belongs to the
// same photo, whose decoded source and node results it may then reuse.
bool next_is_of(const ExportJob& job, catalog::Catalog& catalog, std::size_t index,
                catalog::Identifier<catalog::AssetTable> asset) {
    if (index + 1 >= job.versions.size()) return false;
    Result<catalog::Version> next = catalog::find_version(catalog, job.versions[index + 1]);
    return next.ok() && next.value().asset == asset;
}

// Writes the rendered version on the job's second thread.
Result<VersionOutcome> write_one(ExportJob& job, const exporting::RenderedVersion& rendered) {
    OwnWrites& own_writes = *job.own_writes;
    exporting::WriteHooks hooks;
    if (job.replace_checks.has_value()) {
        hooks.may_replace = [&job](const std::filesystem::path& path) {
            return may_replace(*job.replace_checks, path);
        };
    }
    // Each try is noted before the file can appear and forgotten when it did
    // not, so a file of that name found later is still taken for an arrival.
    hooks.before_write = [&own_writes](const std::filesystem::path& path) {
        own_writes.note(path);
    };
    hooks.not_written = [&own_writes](const std::filesystem::path& path) { own_writes.take(path); };
    Result<exporting::ExportedFile> exported = exporting::write_version(job.plan, rendered, hooks);
    if (!exported.ok()) return exported.error();
    VersionOutcome outcome;
    outcome.output = exported.value().path.string();
    if (exported.value().skipped) {
        outcome.reason = "file_exists";
    } else if (job.add_to_library) {
        job.written.push_back(exported.value().path);
    }
    return outcome;
}

// Renders the version on the worker and leaves its write for later, so that
// the job renders the next version while this one is encoded and written.
Result<VersionOutcome> export_one(const std::shared_ptr<ExportJob>& job, catalog::Catalog& catalog,
                                  catalog::VersionId version, const VersionStep& step) {
    Result<VersionForRender> loaded = load_version_for_render(catalog, version);
    if (!loaded.ok()) return loaded.error();
    Result<catalog::AssetFacts> facts = catalog::asset_facts(catalog, loaded.value().version.asset);
    if (!facts.ok()) return facts.error();
    const exporting::NamedVersion names{
        .name = loaded.value().version.name,
        .file = loaded.value().master_path,
        .camera = facts.value().camera,
        .capture_time = facts.value().capture_time,
        .position = step.index,
    };
    Result<std::variant<exporting::ExportedFile, exporting::RenderedVersion>> rendered =
        exporting::render_version(job->engine.get(), job->plan, loaded.value().master_path,
                                  loaded.value().document, loaded.value().definitions, names,
                                  backend_software(), step.cancellation.stop_token(),
                                  step.progress);
    // Rendered, failed or stopped alike: the job reads this photo no more
    // unless its next version is of it.
    if (!next_is_of(*job, catalog, step.index, loaded.value().version.asset)) {
        engine::release_photo(job->engine.get(), loaded.value().master_path);
    }
    if (!rendered.ok()) return rendered.error();
    if (const auto* skipped = std::get_if<exporting::ExportedFile>(&rendered.value())) {
        return VersionOutcome{
            .commit = std::nullopt, .output = skipped->path.string(), .reason = "file_exists"};
    }
    // Shared, since a job's steps are copied; only the write holds it.
    auto picture = std::make_shared<exporting::RenderedVersion>(
        std::get<exporting::RenderedVersion>(std::move(rendered).value()));
    VersionOutcome outcome;
    outcome.later = [job, picture = std::move(picture)] { return write_one(*job, *picture); };
    return outcome;
}

}  // namespace

Result<std::string> ExportService::start_job(const exporting::ExportPlan& plan,
                                             engine::Engine& engine, catalog::Selection selection,
                                             bool add_to_library) {
    auto job = std::make_shared<ExportJob>(ExportJob{
        .selection = std::move(selection),
        .plan = plan,
        .engine = engine,
        .own_writes = catalog_service_.own_writes(),
        .versions = {},
        .written = {},
        .replace_checks = std::nullopt,
        .generation = catalog_service_.generation(),
        .add_to_library = add_to_library,
    });
    CatalogService& catalogs = catalog_service_;
    return catalog_service_.start_version_job(VersionJob{
        .type = "export",
        .versions = [job](catalog::Catalog& catalog) -> Result<std::vector<catalog::VersionId>> {
            // The job's own connection reads each version's rows once, in
            // turn: the catalog's usual cache would grow with the catalog.
            if (Status small = use_small_page_cache(catalog); !small.ok()) {
                return small.error();
            }
            Result<std::vector<catalog::VersionId>> versions =
                catalog::select_versions(catalog, job->selection);
            if (versions.ok()) job->versions = versions.value();
            if (versions.ok() && job->plan.collision == exporting::CollisionPolicy::overwrite) {
                Result<catalog::Catalog> checks = catalog.reopen();
                if (!checks.ok()) return checks.error();
                if (Status small = use_small_page_cache(checks.value()); !small.ok()) {
                    return small.error();
                }
                job->replace_checks.emplace(std::move(checks).value());
            }
            return versions;
        },
        .task = [job](catalog::Catalog& catalog, catalog::VersionId version,
                      const VersionStep& step) { return export_one(job, catalog, version, step); },
        .history_kind = document::HistoryKind::change,
        .attribution = {},
        .finish = [job, &catalogs](catalog::Catalog&) -> Status {
            if (job->add_to_library) catalogs.add_files(job->generation, std::move(job->written));
            return {};
        },
    });
}

}  // namespace palomir::service::detail
