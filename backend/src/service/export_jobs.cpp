// The export job: the versions of the selection as the catalog lists them
// when the job runs, one picture written a version, and the written pictures
// added to the library at the end when the request asked for it.

#include <memory>
#include <system_error>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/export/export_version.hpp"
#include "palomir/service/export_service.hpp"
#include "palomir/service/library_definitions.hpp"

namespace palomir::service::detail {
namespace {

// What the parts of one export job share. The worker thread alone touches
// `written`; the plan is read-only.
struct ExportJob {
    catalog::Selection selection;
    exporting::ExportPlan plan;
    std::reference_wrapper<engine::Engine> engine;
    std::shared_ptr<OwnWrites> own_writes;
    std::vector<std::filesystem::path> written;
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

Result<VersionOutcome> export_one(ExportJob& job, catalog::Catalog& catalog,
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
    OwnWrites& own_writes = *job.own_writes;
    exporting::WriteHooks hooks;
    hooks.may_replace = [&catalog](const std::filesystem::path& path) {
        return may_replace(catalog, path);
    };
    // Each try is noted before the file can appear and forgotten when it did
    // not, so a file of that name found later is still taken for an arrival.
    hooks.before_write = [&own_writes](const std::filesystem::path& path) {
        own_writes.note(path);
    };
    hooks.not_written = [&own_writes](const std::filesystem::path& path) { own_writes.take(path); };
    Result<exporting::ExportedFile> exported = exporting::export_version(
        job.engine.get(), job.plan, loaded.value().master_path, loaded.value().document,
        loaded.value().definitions, names, ExportService::k_software,
        step.cancellation.stop_token(), step.progress, hooks);
    if (!exported.ok()) return exported.error();
    VersionOutcome outcome;
    outcome.output = exported.value().path.string();
    if (exported.value().skipped) {
        outcome.reason = "file_exists";
    } else {
        job.written.push_back(exported.value().path);
    }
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
        .written = {},
        .generation = catalog_service_.generation(),
        .add_to_library = add_to_library,
    });
    CatalogService& catalogs = catalog_service_;
    return catalog_service_.start_version_job(VersionJob{
        .type = "export",
        .versions =
            [job](catalog::Catalog& catalog) {
                return catalog::select_versions(catalog, job->selection);
            },
        .task = [job](catalog::Catalog& catalog, catalog::VersionId version,
                      const VersionStep& step) { return export_one(*job, catalog, version, step); },
        .history_kind = document::HistoryKind::change,
        .attribution = {},
        .finish = [job, &catalogs](catalog::Catalog&) -> Status {
            if (job->add_to_library) catalogs.add_files(job->generation, std::move(job->written));
            return {};
        },
    });
}

}  // namespace palomir::service::detail
