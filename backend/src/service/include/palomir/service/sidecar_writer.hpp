#pragma once

// The sidecar writer: writes the sidecar file of every photo whose versions
// changed, through a catalog handle of its own, and looks at every sidecar
// file that changed on disk. A sidecar that somebody else changed is reported
// once as a conflict and then left alone until the conflict is settled.
//
// Threads: the constructor, the three ways of handing over work and the
// destructor run on the host thread; all catalog work runs on the writer's
// own thread, one round at a time, on a private copy of the round's work. The
// destructor stops and joins that thread: a sidecar being written is finished,
// the rest of the round and the pending work are dropped.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <thread>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"

namespace palomir::service::detail {

class SidecarWriter {
  public:
    // Receives the photo of each newly found conflict; called on the
    // writer's thread.
    using ConflictFound = std::function<void(catalog::Identifier<catalog::AssetTable>)>;
    // Receives a folder that refused a sidecar and why, once for each folder
    // in the writer's life; called on the writer's thread.
    using FolderRefused = std::function<void(const std::filesystem::path&, const Error&)>;

    // Starts the writer's thread on `catalog`, which it alone uses from then
    // on. Contract: `conflict_found` is set.
    SidecarWriter(catalog::Catalog catalog, ConflictFound conflict_found,
                  FolderRefused folder_refused = {});
    ~SidecarWriter();
    SidecarWriter(const SidecarWriter&) = delete;
    SidecarWriter& operator=(const SidecarWriter&) = delete;

    // The sidecars of these versions' photos are due.
    void write_versions(std::span<const catalog::VersionId> versions);
    // The sidecars of all photos are due.
    void write_all();
    // The file at `path`, a sidecar's name, changed on disk.
    void sidecar_changed(const std::filesystem::path& path);

  private:
    void run(const std::stop_token& stop);

    catalog::Catalog catalog_;
    ConflictFound conflict_found_;
    FolderRefused folder_refused_;
    // The writer's thread only.
    std::set<std::filesystem::path> refused_folders_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool all_requested_ = false;
    std::set<catalog::VersionId> pending_versions_;
    std::set<std::filesystem::path> changed_sidecars_;
    std::jthread thread_;
};

}  // namespace palomir::service::detail
