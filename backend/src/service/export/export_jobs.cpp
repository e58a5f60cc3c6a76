// The export job: the versions of the selection as the catalog lists them
// when the job runs, one picture written a version, and the written pictures
// added to the library at the end when the request asked for it. What the
// engine cached of a photo is handed back once the job is done with it. The
// next photo is decoded while the current version renders.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/engine/photo_release.hpp"
#include "palomir/export/abandonable_work.hpp"
#include "palomir/export/export_version.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/service/export_service.hpp"
#include "palomir/service/library_definitions.hpp"

namespace palomir::service::detail {
namespace {

// The decoding of the photo a job renders next, on a thread of its own while
// the current version renders: the read, hash and unpack of one file run on
// one or two threads, and would otherwise keep the render's other processors
// waiting before each photo. The decoded source goes into the engine's source
// cache, where the next render finds it; nothing of it is held here. One
// photo is decoded ahead at most, since each start waits for the decoding
// before. A decoding that fails leaves nothing behind (the cache keeps no
// errors): the render decodes the file again and reports its error itself.
class ExportDecodeAhead {
  public:
    explicit ExportDecodeAhead(engine::Engine& engine) : engine_(engine) {}
    ~ExportDecodeAhead() { finish(); }
    ExportDecodeAhead(const ExportDecodeAhead&) = delete;
    ExportDecodeAhead& operator=(const ExportDecodeAhead&) = delete;

    // Decodes the photo at the path, once the decoding before has ended.
    // Without a thread to decode on, the render decodes it, as it would.
    void start(std::filesystem::path path) {
        finish();
        try {
            decoding_ = std::jthread([&cache = engine_.get().sources(), path] {
                // Only the cache's entry stays, so that releasing the photo
                // can drop it. Whatever goes wrong here, the render meets
                // again and reports.
                try {
                    (void)cache.open(path);
                } catch (...) {
                }
            });
            path_ = std::move(path);
        } catch (const std::system_error&) {
            path_.clear();
        }
    }

    // Waits for the decoding; the photo it decoded, or an empty path when
    // none was started since the last call.
    std::filesystem::path finish() {
        if (decoding_.joinable()) decoding_.join();
        return std::exchange(path_, {});
    }

    // Waits for the decoding and drops the photo it decoded from the cache,
    // unless a render or a session holds it.
    void drop() {
        const std::filesystem::path decoded = finish();
        if (!decoded.empty()) engine_.get().sources().forget(decoded);
    }

  private:
    std::reference_wrapper<engine::Engine> engine_;
    std::filesystem::path path_;
    std::jthread decoding_;
};

// The photo a version's render is to start decoding; empty once started.
struct PendingDecode {
    std::mutex mutex;
    std::filesystem::path path;
};

// The share of a version's render after which the next photo is decoded. A
// render holds the most memory in its first half and lets go of the cells of
// the rows it has rendered from there on; the decoding beside it (the file's
// bytes and the decoder's samples, then the source) is started late in the
// render, when the fewest cells are left, so that it keeps the job within its
// memory. A plain DNG's samples are read on several threads in a few
// hundredths of a second; what LibRaw decodes on one thread may still run
// when the next render starts, which then waits for it.
constexpr double k_decode_next_at = 0.9;

// What the parts of one export job share. The worker thread alone touches
// `versions` and `releasing` (each write waits on its own copy); `ahead` is touched by the worker
// and, while the worker waits for a render, by that render's progress on the render thread;
// `written` and `replace_checks` are touched by the rest of each version (its write), which runs on
// the job's second thread one version at a time, before the finishing step; the plan is read-only.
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
    // Created with the job's first version.
    std::unique_ptr<ExportDecodeAhead> ahead;
    // The release of the photo the worker rendered last, if it queued one:
    // the worker goes on without waiting for it.
    std::shared_future<void> releasing;
};

// What the render's threads freed stays in their allocator arenas otherwise,
// on top of the next render's memory: 8-12 MB of a job's peak. It is given
// back once the photo's release (what its cells and source held) has run,
// beside the next version's start rather than before it: the next render
// takes the most memory later in its first half, when this is long done.
void give_back_freed_memory(const std::shared_future<void>& released) {
    if (released.valid()) released.wait();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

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

// The photo of the version the job exports after the one at `index`; none
// after the last version or when the catalog cannot tell.
std::optional<catalog::Identifier<catalog::AssetTable>> next_photo(const ExportJob& job,
                                                                   catalog::Catalog& catalog,
                                                                   std::size_t index) {
    if (index + 1 >= job.versions.size()) return std::nullopt;
    Result<catalog::Version> next = catalog::find_version(catalog, job.versions[index + 1]);
    if (!next.ok()) return std::nullopt;
    return next.value().asset;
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
    if (job->ahead == nullptr) job->ahead = std::make_unique<ExportDecodeAhead>(job->engine);
    // The photo decoded ahead is this version's, unless the catalog changed
    // since the version before; then the job may not read it at all.
    const std::filesystem::path decoded_ahead = job->ahead->finish();
    Result<VersionForRender> loaded = load_version_for_render(catalog, version);
    if (!loaded.ok() || loaded.value().master_path != decoded_ahead) {
        if (!decoded_ahead.empty()) job->engine.get().sources().forget(decoded_ahead);
    }
    if (!loaded.ok()) return loaded.error();
    const catalog::Identifier<catalog::AssetTable> asset = loaded.value().version.asset;
    // A next version of the same photo reuses its decoded source and node
    // results; another photo is decoded while this version renders.
    const std::optional<catalog::Identifier<catalog::AssetTable>> next =
        next_photo(*job, catalog, step.index);
    const bool next_of_same_photo = next.has_value() && *next == asset;
    // Started by the render's progress, on the render thread, or after the
    // render at the latest, whichever comes first.
    auto to_decode = std::make_shared<PendingDecode>();
    if (next.has_value() && !next_of_same_photo && !step.cancellation.is_cancelled()) {
        Result<std::filesystem::path> path = master_file_of(catalog, *next);
        if (path.ok() && path.value() != loaded.value().master_path) {
            to_decode->path = std::move(path).value();
        }
    }
    const auto decode_next = [to_decode, &ahead = *job->ahead] {
        const std::lock_guard lock(to_decode->mutex);
        if (!to_decode->path.empty()) ahead.start(std::exchange(to_decode->path, {}));
    };
    std::function<void(double)> progress = [decode_next, report = step.progress](double done) {
        if (done >= k_decode_next_at * exporting::k_render_progress_share) decode_next();
        if (report) report(done);
    };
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
                                  std::move(progress));
    decode_next();
    // Rendered, failed or stopped alike: the job reads this photo no more
    // unless its next version is of it. The release runs on the render
    // thread before the next version's render, which the worker may load and
    // queue meanwhile.
    job->releasing = next_of_same_photo ? std::shared_future<void>()
                                        : engine::start_photo_release(job->engine.get(),
                                                                      loaded.value().master_path);
    if (!rendered.ok()) {
        give_back_freed_memory(job->releasing);
        return rendered.error();
    }
    if (const auto* skipped = std::get_if<exporting::ExportedFile>(&rendered.value())) {
        give_back_freed_memory(job->releasing);
        return VersionOutcome{
            .commit = std::nullopt, .output = skipped->path.string(), .reason = "file_exists"};
    }
    // Shared, since a job's steps are copied; only the write holds it.
    auto picture = std::make_shared<exporting::RenderedVersion>(
        std::get<exporting::RenderedVersion>(std::move(rendered).value()));
    VersionOutcome outcome;
    outcome.later = [job, picture = std::move(picture), released = job->releasing,
                     stop = step.cancellation.stop_token()]() -> Result<VersionOutcome> {
        // The encoders of the last strips free their own memory as they end:
        // waited for first, so that it goes back with the rest.
        if (picture->jpeg) (void)io::encoded_strips(*picture->jpeg);
        give_back_freed_memory(released);
        if (!picture->jpeg) {
            // A HEIF picture takes seconds to encode and its encoder cannot
            // be interrupted: a stop leaves it encoding on its own, and
            // nothing of it is written.
            Result<std::vector<std::uint8_t>> file = exporting::run_abandonable(
                stop,
                [picture, plan = job->plan] { return exporting::encode_version(plan, *picture); });
            if (!file.ok()) return file.error();
            picture->file = std::move(file).value();
        }
        if (stop.stop_requested()) return Error(ErrorCode::cancelled, "the export was stopped");
        return write_one(*job, *picture);
    };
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
        .ahead = nullptr,
        .releasing = {},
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
        // A job that stops early, fails or is cancelled never renders the
        // photo it decoded ahead; its source goes with the job.
        .ended =
            [job] {
                if (job->releasing.valid()) job->releasing.wait();
                if (job->ahead != nullptr) job->ahead->drop();
                // The memory kept from one photo for the next goes back to
                // the system, instead of staying with an idle engine.
                release_kept_bulk_memory();
            },
    });
}

}  // namespace palomir::service::detail
