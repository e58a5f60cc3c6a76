#pragma once

// Keeps an open catalog up to date with the folders of its roots: for every
// path the file system reports changed it checks the catalog's files there
// and reports what it found to the catalog service: files whose status
// changed, new photo files the roots would add, changed sidecars and volumes
// now mounted elsewhere. The watch itself writes only file statuses and the
// volumes' recorded mount paths; adding files, taking over sidecars and
// refreshing the watch are the service's answers to the reports.
//
// Threads: construction, refresh, set_add_new_files and destruction run on the
// service's thread. The reports are called on the folder watcher's own serial
// queue, one batch at a time, with a catalog handle of the watch's own; they
// must not stop, refresh or destroy the watch (stopping waits for the running
// batch), so they hand such work to the service's own queue.
//
// This system keeps no history of file-system events: a new watcher that
// resumes from an earlier one rescans every watched folder first, so changes
// made while no watcher ran are still found. A volume mounted at a new place
// is followed at the next rescan or the next opening of the catalog.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/file_checks.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/folder_watcher.hpp"

namespace palomir::catalog {

class CatalogWatch {
  public:
    struct Reports {
        // Each checked file whose status changed. Required.
        std::function<void(const FileCheck&)> file_status;
        // New photo files the roots would add (absolute paths, sorted). When
        // empty, no new files are looked for.
        std::function<void(std::vector<std::filesystem::path>)> new_files;
        // A sidecar file that changed (its absolute path). When empty, the
        // path goes to the look for new files, which passes sidecars over.
        std::function<void(std::filesystem::path)> sidecar_changed;
        // Some volume is mounted at another place now; the service refreshes
        // the watch.
        std::function<void()> volumes_moved;
    };

    // What the watcher's handler works with: a catalog handle of its own on
    // the same package, and a token only the watch's destruction cancels.
    struct Checks {
        Catalog catalog;
        CancellationToken cancellation;
    };

    // Contract: `reports.file_status` is set. No watcher runs until refresh().
    explicit CatalogWatch(Reports reports);
    ~CatalogWatch();
    CatalogWatch(const CatalogWatch&) = delete;
    CatalogWatch& operator=(const CatalogWatch&) = delete;

    // Whether new photo files are looked for; seen by the handler at its next
    // event. Off at construction; kept across refresh().
    void set_add_new_files(bool on);

    // Watches the folders of the catalog's current roots (the whole tree of
    // a root that adds its subfolders' files; of any other root its own
    // entries and those of the catalog's folders below it): nothing changes when
    // they are the folders watched now; otherwise the running watcher is
    // stopped and, unless the catalog has no roots, a new one started on a
    // handle of its own, resuming after the old one. Returns the errors of
    // reading the roots, reopening the catalog and starting the watcher (no
    // watcher runs after the last two).
    Status refresh(Catalog& catalog);

  private:
    std::shared_ptr<const Reports> reports_;
    std::shared_ptr<std::atomic<bool>> add_new_files_;
    std::shared_ptr<Checks> checks_;
    std::optional<io::FolderWatcher> watcher_;
    std::optional<std::uint64_t> resume_point_;
    // How deep the running watcher watches each of its folders.
    std::vector<FolderDepth> watched_depths_;
};

}  // namespace palomir::catalog
