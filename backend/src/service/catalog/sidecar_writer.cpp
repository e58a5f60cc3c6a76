// The sidecar writer's rounds: changed sidecars looked at first, then the
// sidecar of every photo that is due written once.

#include "palomir/service/sidecar_writer.hpp"

#include <utility>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::service::detail {
namespace {

// The folder of the file a failed write names.
std::filesystem::path refused_folder(const Error& error) {
    // A missing path detail, or one that is not text, gives an empty path. All such failures then
    // share one key in refused_folders_ and are told as if they came from one folder. With a path
    // of /photos/trip/a.xmp the result is /photos/trip.
    const auto path = error.details().find("path");
    if (path == error.details().end() || !std::holds_alternative<std::string>(path->second)) {
        return {};
    }
    return std::filesystem::path(std::get<std::string>(path->second)).parent_path();
}

}  // namespace

// The writer takes its own catalog handle and hands it to run. Both callbacks are called on the
// writer's thread, with mutex_ not held, so they may ask for more writes. conflict_found must be
// callable, while an empty folder_refused is accepted and tested before its call.
SidecarWriter::SidecarWriter(catalog::Catalog catalog, ConflictFound conflict_found,
                             FolderRefused folder_refused)
    : catalog_(std::move(catalog)),
      conflict_found_(std::move(conflict_found)),
      folder_refused_(std::move(folder_refused)) {
    PALOMIR_CHECK(static_cast<bool>(conflict_found_),
                  "a sidecar writer reports the conflicts it finds");
    // Started in the body rather than in the initialiser list, so that every member run uses is
    // constructed by then, whatever order they are declared in.
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// Joins here so that run has ended before any member it uses is destroyed. Requests no round has
// taken yet are dropped. The callbacks run on the thread joined here, so none of them may destroy
// the writer.
SidecarWriter::~SidecarWriter() {
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

// Only notes the versions and returns; the writing happens in a later round. A version asked for
// twice before that round is held once.
void SidecarWriter::write_versions(std::span<const catalog::VersionId> versions) {
    {
        std::lock_guard lock(mutex_);
        pending_versions_.insert(versions.begin(), versions.end());
    }
    wake_.notify_all();
}

void SidecarWriter::write_all() {
    {
        std::lock_guard lock(mutex_);
        all_requested_ = true;
    }
    wake_.notify_all();
}

void SidecarWriter::sidecar_changed(const std::filesystem::path& path) {
    {
        std::lock_guard lock(mutex_);
        changed_sidecars_.insert(path);
    }
    wake_.notify_all();
}

// Each round takes everything asked for so far and works on it with the mutex released, so callers
// are not held up by catalog or file work.
void SidecarWriter::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        bool all = false;
        std::set<catalog::VersionId> versions;
        std::set<std::filesystem::path> changed;
        {
            std::unique_lock lock(mutex_);
            // The wait can return true although a stop was requested, namely when work is pending
            // at that moment. That is why the stop is tested again below.
            const bool due = wake_.wait(lock, stop, [this] {
                return all_requested_ || !pending_versions_.empty() || !changed_sidecars_.empty();
            });
            if (!due || stop.stop_requested()) {
                return;
            }
            // Read and cleared under the same lock: a request that arrives after this point stays
            // for the next round instead of being wiped with this one.
            all = std::exchange(all_requested_, false);
            versions = std::exchange(pending_versions_, {});
            changed = std::exchange(changed_sidecars_, {});
        }

        // A failed look is logged and the round goes on. A conflict is reported only if it is new,
        // so a sidecar that changes again while in conflict is not reported twice.
        for (const std::filesystem::path& path : changed) {
            Result<std::optional<catalog::SidecarChange>> change =
                catalog::sidecar_changed(catalog_, path);
            if (!change.ok()) {
                log_failure("looking at a sidecar", change.error());
            } else if (change.value().has_value() && change.value()->conflict &&
                       change.value()->new_conflict) {
                conflict_found_(change.value()->asset);
            }
        }

        // A set of photos, not versions: if versions 4 and 5 belong to one photo, its sidecar is
        // written once, also when the full listing names that photo too.
        std::set<catalog::Identifier<catalog::AssetTable>> photos;
        if (all) {
            Result<std::vector<catalog::Identifier<catalog::AssetTable>>> every =
                catalog::photos(catalog_);
            if (every.ok()) {
                photos.insert(every.value().begin(), every.value().end());
            } else {
                // The round carries on, so the photos of the versions asked for by name are still
                // written.
                log_failure("listing the photos to write sidecars for", every.error());
            }
        }
        for (const catalog::VersionId version : versions) {
            // A version removed meanwhile has no photo left to write for.
            if (Result<catalog::Version> found = catalog::find_version(catalog_, version);
                found.ok()) {
                photos.insert(found.value().asset);
            }
        }

        for (const catalog::Identifier<catalog::AssetTable> asset : photos) {
            // Tested before each photo, so that a stop waits for the photo in hand and not for the
            // rest of the list.
            if (stop.stop_requested()) {
                return;
            }
            // Read before the write, since afterwards an old conflict could not be told from one
            // this write has met. If the read fails, no conflict is reported.
            const Result<bool> in_conflict = catalog::sidecar_of(catalog_, asset);
            const Result<catalog::SidecarWrite> written =
                catalog::write_sidecar(catalog_, asset, false);
            if (written.ok()) {
                // Only a sidecar that was in step before is news: one already
                // in conflict was reported when it was found.
                if (written.value() == catalog::SidecarWrite::conflict && in_conflict.ok() &&
                    !in_conflict.value()) {
                    conflict_found_(asset);
                }
            } else if (written.error().code() == ErrorCode::file_write_failed) {
                // A folder that refuses one sidecar refuses the rest of its
                // photos' too: told once, not for every photo.
                const std::filesystem::path folder = refused_folder(written.error());
                // The second member of the result is true only when the folder was not in the set.
                // The set is a member, so it carries over from one round to the next.
                if (refused_folders_.insert(folder).second) {
                    log_failure("writing a sidecar", written.error());
                    if (folder_refused_) folder_refused_(folder, written.error());
                }
            } else if (written.error().code() != ErrorCode::not_found) {
                log_failure("writing a sidecar", written.error());
            }
        }
    }
}

}  // namespace palomir::service::detail
