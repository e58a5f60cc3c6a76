/*
 * Opens, describes and closes the one catalog the service works on at a time. open_catalog
 * releases the previous catalog, settles leftovers of earlier runs, then sets up the thumbnails,
 * the watch, the refused files and a file check; release_catalog takes all this down again.
 * generation_ ties asynchronous work to one opening: it rises on opening and on release, and
 * closures posted to the host thread compare the number they captured with the current one before
 * touching any state.
 */
#include "palomir/service/catalog_service.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

// Job rows that finished this long ago are forgotten at the next opening.
constexpr std::int64_t k_job_memory_ns = 2'592'000'000'000'000;  // 30 days

// Wall clock time, because it is compared with times stored in the catalog by earlier runs. A
// steady clock may start from a different point after a reboot.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Error no_catalog_error() {
    return Error(ErrorCode::not_found, "the host has no catalog open")
        .with_detail("entity", "catalog");
}

// Gathers the id and the photo count with separate reads; either one failing fails the whole
// answer, so no partly filled info is returned.
Result<v1::CatalogInfo> catalog_info(catalog::Catalog& catalog) {
    Result<std::string> id = catalog::catalog_id(catalog);
    if (!id.ok()) {
        return id.error();
    }
    Result<std::int64_t> photos = catalog::photo_count(catalog);
    if (!photos.ok()) {
        return photos.error();
    }
    v1::CatalogInfo info;
    info.set_path(catalog.package_path().string());
    info.set_catalog_id(id.value());
    info.set_schema_version(catalog.schema_version());
    info.set_photo_count(static_cast<std::uint64_t>(photos.value()));
    return info;
}

CatalogService::CatalogService(std::filesystem::path thumbnail_root, std::uint64_t thumbnail_budget,
                               std::filesystem::path library_folder, EngineHolder& engine_holder,
                               SessionRegistry& sessions, jobs::JobRunner& runner, Post post,
                               ThumbnailPublisher publish_thumbnail,
                               FileStatusPublisher publish_file_status,
                               VersionsPublisher publish_versions, CommitReporter report_commit)
    : thumbnail_root_(std::move(thumbnail_root)),
      thumbnail_budget_(thumbnail_budget),
      library_folder_(std::move(library_folder)),
      engine_holder_(engine_holder),
      sessions_(sessions),
      runner_(runner),
      post_(std::move(post)),
      publish_thumbnail_(std::move(publish_thumbnail)),
      publish_file_status_(std::move(publish_file_status)),
      publish_versions_(std::move(publish_versions)),
      report_commit_(std::move(report_commit)) {
    // The members are tested, not the parameters, which have been moved from by now. All five
    // functions are called without further checks later, so a missing one must stop the service
    // here.
    PALOMIR_CHECK(static_cast<bool>(post_) && static_cast<bool>(publish_thumbnail_) &&
                      static_cast<bool>(publish_file_status_) &&
                      static_cast<bool>(publish_versions_) && static_cast<bool>(report_commit_),
                  "a catalog service runs the results of its renders and checks on the host "
                  "thread and reports them");
}

CatalogService::~CatalogService() = default;

// The pointer leads into catalog_ itself, so it is valid only until the catalog is released or
// another is opened. Fetch it anew for each request instead of keeping it.
Result<catalog::Catalog*> CatalogService::require_catalog() {
    if (!catalog_.has_value()) {
        return no_catalog_error();
    }
    return &*catalog_;
}

// For callers to whom a closed catalog is no error: they get null where require_catalog returns
// one. The pointer has the same limited life.
catalog::Catalog* CatalogService::current_catalog() {
    return catalog_.has_value() ? &*catalog_ : nullptr;
}

Result<v1::OpenCatalogResponse> CatalogService::open_catalog(
    const v1::OpenCatalogRequest& request) {
    const std::filesystem::path path(request.path());
    if (request.path().empty() || !path.has_root_directory()) {
        return invalid_argument("path", "a catalog package is named by an absolute path",
                                "an argument is not valid");
    }
    // Comes after the path check, so a malformed path leaves the current catalog open. From here
    // on the old one is gone, even if the new one cannot be opened.
    release_catalog();
    Result<catalog::Catalog> opened = catalog::Catalog::open(path, request.create());
    if (!opened.ok()) {
        return opened.error();
    }
    catalog_.emplace(std::move(opened).value());
    // Must precede watch_reports and the start of any job, which capture the number.
    // release_catalog has raised it once already, so going from one catalog to the next moves it
    // by two, for example from 4 to 6.
    ++generation_;
    if (!thumbnail_root_.empty()) {
        Result<catalog::ThumbnailCache> cache =
            catalog::ThumbnailCache::open(*catalog_, thumbnail_root_, thumbnail_budget_);
        // Only the catalog has been set up so far, so resetting it is enough. Later failures go
        // through fail, which undoes everything.
        if (!cache.ok()) {
            catalog_.reset();
            return cache.error();
        }
        thumbnails_.emplace(std::move(cache).value());
    }
    // Every later failure leaves no catalog open.
    const auto fail = [this](Error error) -> Result<v1::OpenCatalogResponse> {
        release_catalog();
        return error;
    };
    Result<v1::CatalogInfo> info = catalog_info(*catalog_);
    if (!info.ok()) {
        return fail(info.error());
    }
    const Error stopped(ErrorCode::internal,
                        "the host that ran the job stopped before the job ended");
    const std::int64_t now = now_ns();
    // Jobs still marked unfinished belong to a host that is no longer running them, so they are
    // closed as failed. This must stay ahead of start_file_check, or the job started there could
    // be failed along with them.
    if (Result<std::int64_t> failed =
            catalog::fail_unfinished_jobs(*catalog_, wire::error_json(stopped), now);
        !failed.ok()) {
        return fail(failed.error());
    }
    // The cutoff is the current time minus 30 days, so a job that ended 31 days ago is dropped and
    // one that ended 29 days ago is kept.
    if (Result<std::int64_t> forgotten = catalog::forget_old_jobs(*catalog_, now - k_job_memory_ns);
        !forgotten.ok()) {
        return fail(forgotten.error());
    }
    if (!library_folder_.empty()) {
        if (Status placed = catalog::place_library_folder(*catalog_, library_folder_);
            !placed.ok()) {
            return fail(placed.error());
        }
    }
    // Done before the watch is set up, so that its first refresh already sees the roots at their
    // new places.
    if (Result<std::size_t> followed = catalog::follow_moved_volumes(*catalog_); !followed.ok()) {
        return fail(followed.error());
    }
    watch_.emplace(watch_reports());
    if (Status watched = watch_->refresh(*catalog_); !watched.ok()) {
        return fail(watched.error());
    }
    Result<catalog::CatalogSettings> settings = catalog::catalog_settings(*catalog_);
    if (!settings.ok()) {
        return fail(settings.error());
    }
    settings_ = settings.value();
    Result<std::vector<catalog::RefusedFile>> refused = catalog::refused_files(*catalog_);
    if (!refused.ok()) {
        return fail(refused.error());
    }
    // The map answers lookups by path, and the list keeps the order in which the files were read.
    // The path is copied into the map first and moved into the list afterwards; swapping the two
    // would leave the map an emptied key.
    for (catalog::RefusedFile& file : refused.value()) {
        refused_files_.insert_or_assign(
            file.path, RefusedStat{.size = file.size, .modification_time = file.modification_time});
        refused_order_.push_back(std::move(file.path));
    }
    Result<std::string> check = start_file_check(*catalog_);
    if (!check.ok()) {
        return fail(check.error());
    }
    start_syncing();
    v1::OpenCatalogResponse response;
    *response.mutable_catalog() = std::move(info).value();
    response.set_check_job_id(check.value());
    return response;
}

// Builds the callbacks for the watch. Each carries the generation of this opening, so a late
// report cannot act on the next catalog.
catalog::CatalogWatch::Reports CatalogService::watch_reports() {
    const std::uint64_t generation = generation_;
    catalog::CatalogWatch::Reports reports;
    reports.file_status = [this, generation](const catalog::FileCheck& check) {
        report_file_status(generation, check);
    };
    reports.new_files = [this, generation](std::vector<std::filesystem::path> paths) {
        // Posted because arriving_ belongs to the host thread. The paths are moved into the
        // closure, which runs after this callback has returned.
        post_([this, generation, paths = std::move(paths)] {
            if (generation == generation_ && arriving_ != nullptr) {
                arriving_->add(paths);
            }
        });
    };
    reports.sidecar_changed = [this, generation](std::filesystem::path path) {
        post_([this, generation, path = std::move(path)] {
            if (generation == generation_ && sidecar_writer_ != nullptr) {
                sidecar_writer_->sidecar_changed(path);
            }
        });
    };
    // Moved volumes refresh the watch and check the files again.
    reports.volumes_moved = [this, generation] {
        post_([this, generation] {
            if (generation != generation_ || !watch_.has_value() || !catalog_.has_value()) {
                return;
            }
            // A failed refresh is logged and the file check still starts, because files on the
            // moved volumes may have changed their status either way.
            if (Status refreshed = watch_->refresh(*catalog_); !refreshed.ok()) {
                log::write(log::Category::host, log::Level::error,
                           fmt::format("watching moved roots failed: {}",
                                       describe_error(refreshed.error())),
                           log::Privacy::private_data);
            }
            (void)start_file_check(*catalog_);
        });
    };
    return reports;
}

// Also runs when no catalog is open, as on the first opening. The order matters: whatever uses the
// catalog is stopped first, and the catalog itself goes last. save_refused_files needs both the
// catalog and the lists, so it comes before they are cleared.
void CatalogService::release_catalog() {
    sessions_.clear();
    cancel_renders();
    watch_.reset();
    stop_syncing();
    save_refused_files();
    refused_files_.clear();
    refused_order_.clear();
    // All jobs are cancelled before the first wait, so they wind down together instead of each
    // running on until its turn comes.
    for (const auto& [row, job] : running_jobs_) {
        runner_.cancel(job);
    }
    for (const auto& [row, job] : running_jobs_) {
        runner_.wait(job);
    }
    running_jobs_.clear();
    // Raised once the jobs have ended, so closures they posted but that have not run yet carry an
    // older number and are dropped.
    ++generation_;
    // The cache was opened on this catalog, so it is destroyed before it.
    thumbnails_.reset();
    catalog_.reset();
}

Result<v1::CloseCatalogResponse> CatalogService::close_catalog() {
    // Read before the release, which empties catalog_. Closing with nothing open succeeds and
    // answers false.
    const bool was_open = catalog_.has_value();
    release_catalog();
    v1::CloseCatalogResponse response;
    response.set_closed(was_open);
    return response;
}

Result<v1::GetCatalogInfoResponse> CatalogService::get_catalog_info() {
    v1::GetCatalogInfoResponse response;
    // No open catalog is a normal state here: the answer simply lacks the catalog field, where
    // other requests get the not_found error of require_catalog.
    if (!catalog_.has_value()) {
        return response;
    }
    Result<v1::CatalogInfo> info = catalog_info(*catalog_);
    if (!info.ok()) {
        return info.error();
    }
    *response.mutable_catalog() = std::move(info).value();
    return response;
}

}  // namespace palomir::service::detail
