#include "palomir/catalog/catalog_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "palomir/catalog/folder_tree.hpp"
#include "palomir/catalog/new_files.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

constexpr std::int64_t k_latency_milliseconds = 500;

// A failure never ends the batch: the next event may well succeed.
void log_failure(std::string_view step, const Error& error) {
    log::write(log::Category::catalog, log::Level::error,
               fmt::format("{} at a changed path failed: {}", step, describe_error(error)),
               log::Privacy::private_data);
}

// Runs on the folder watcher's queue with the watch's own catalog handle.
void handle_batch(CatalogWatch::Checks& checks, const CatalogWatch::Reports& reports,
                  const std::atomic<bool>& add_new_files, std::span<const io::FolderEvent> events) {
    for (const io::FolderEvent& event : events) {
        if (event.rescan) {
            Result<std::size_t> moved = follow_moved_volumes(checks.catalog);
            if (!moved.ok()) {
                log_failure("following moved volumes", moved.error());
            } else if (*moved > 0 && reports.volumes_moved) {
                reports.volumes_moved();
            }
        }
        const Result<FileCheckSummary> checked = check_files_at(
            checks.catalog, event.path, checks.cancellation, [&](const FileCheck& check) {
                if (check.status != check.previous_status) reports.file_status(check);
            });
        if (!checked.ok()) log_failure("checking the files", checked.error());

        if (reports.sidecar_changed && detail::is_sidecar_name(event.path)) {
            reports.sidecar_changed(event.path);
        } else if (reports.new_files && add_new_files.load(std::memory_order_acquire)) {
            Result<std::vector<fs::path>> found =
                files_to_add(checks.catalog, event.path, checks.cancellation);
            if (!found.ok()) {
                log_failure("looking for new files", found.error());
            } else if (!found->empty()) {
                reports.new_files(std::move(found).value());
            }
        }
        if (checks.cancellation.is_cancelled()) return;
    }
}

}  // namespace

CatalogWatch::CatalogWatch(Reports reports)
    : reports_(std::make_shared<const Reports>(std::move(reports))),
      add_new_files_(std::make_shared<std::atomic<bool>>(false)) {
    PALOMIR_CHECK(static_cast<bool>(reports_->file_status),
                  "a catalog watch reports the files it checks");
}

CatalogWatch::~CatalogWatch() {
    if (watcher_) {
        // A file check or walk in progress ends early and the batch stops
        // after its current event, so that stopping does not wait for it all.
        if (checks_) checks_->cancellation.request_stop();
        watcher_->stop();
        watcher_.reset();
    }
}

void CatalogWatch::set_add_new_files(bool on) { add_new_files_->store(on); }

Status CatalogWatch::refresh(Catalog& catalog) {
    Result<std::vector<Root>> all = roots(catalog);
    if (!all.ok()) return std::move(all).error();
    // A root that adds the files of its subfolders is watched whole. Any
    // other root needs only its own entries and those of the catalog's
    // folders below it: a photo opened from the home folder makes the home
    // folder a root, and watching all of its tree would cost a watch for
    // every folder there.
    std::vector<fs::path> folders;
    std::vector<FolderDepth> depths;
    folders.reserve(all->size());
    bool folders_below_needed = false;
    for (const Root& root : *all) {
        folders.push_back(root.path.lexically_normal());
        const bool whole = root.additions == RootAdditions::subfolders;
        depths.push_back(whole ? FolderDepth::whole_tree : FolderDepth::top_level);
        folders_below_needed = folders_below_needed || !whole;
    }
    if (folders_below_needed) {
        // Where the folders are is all the watch needs: counting a large
        // library's versions folder by folder would hold up every start.
        Result<std::vector<FolderEntry>> tree = folder_places(catalog);
        if (!tree.ok()) return std::move(tree).error();
        for (const FolderEntry& folder : *tree) {
            if (!folder.parent) continue;
            const auto root = std::find_if(all->begin(), all->end(),
                                           [&](const Root& r) { return r.id == folder.root; });
            if (root == all->end() || root->additions == RootAdditions::subfolders) continue;
            folders.push_back(folder.path.lexically_normal());
            depths.push_back(FolderDepth::top_level);
        }
    }

    if (watcher_) {
        const std::span<const fs::path> watched = watcher_->folders();
        if (std::equal(watched.begin(), watched.end(), folders.begin(), folders.end()) &&
            watched_depths_ == depths) {
            return {};
        }
        watcher_->stop();
        resume_point_ = watcher_->last_event_id();
        watcher_.reset();
        // Not cancelled: a batch the old watcher was handling has finished.
        checks_.reset();
    }
    if (folders.empty()) return {};

    Result<Catalog> reopened = catalog.reopen();
    if (!reopened.ok()) return std::move(reopened).error();
    auto checks =
        std::make_shared<Checks>(Checks{std::move(reopened).value(), CancellationToken()});
    io::FolderEventHandler handler = [checks, reports = reports_, add_new_files = add_new_files_](
                                         std::span<const io::FolderEvent> events) {
        handle_batch(*checks, *reports, *add_new_files, events);
    };
    Result<io::FolderWatcher> started = io::FolderWatcher::start(
        folders, std::move(handler),
        io::FolderWatcherOptions{
            .latency = k_latency_milliseconds, .since = resume_point_, .depths = depths});
    if (!started.ok()) return std::move(started).error();
    watched_depths_ = std::move(depths);
    checks_ = std::move(checks);
    watcher_.emplace(std::move(started).value());
    return {};
}

}  // namespace palomir::catalog
