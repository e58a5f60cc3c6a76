// Syncing the open catalog with its folders and sidecars: the arriving-files
// collector hands settled new files to the additions, and the sidecar writer
// writes the sidecars of changed photos and reports the sidecars somebody
// else changed.

#include <chrono>
#include <utility>

#include "palomir/catalog/versions.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/wire/api_error.hpp"

namespace palomir::service::detail {
namespace {

// How long an arriving file must stay unchanged before it is added.
constexpr std::chrono::milliseconds k_settle_interval{2000};

}  // namespace

// Builds each half only when its setting is on and leaves an existing one alone when it is off, so
// stop_syncing has to run first; otherwise a half that was just switched off would go on working.
void CatalogService::start_syncing() {
    if (!catalog_.has_value()) {
        return;
    }
    // Captured by value in each callback and compared with generation_ when the posted task runs.
    // If a batch was collected under 4 and generation_ has since become 5, the task returns
    // without touching the catalog now open.
    const std::uint64_t generation = generation_;
    if (settings_.add_new_files) {
        arriving_ = std::make_unique<ArrivingFiles>(
            [this, generation](std::vector<std::filesystem::path> batch) {
                // The collector's callback only posts. The checks stand inside the task because
                // the catalog or the setting can change between posting and running. The lambda is
                // mutable so that batch can be moved on into start_additions.
                post_([this, generation, batch = std::move(batch)]() mutable {
                    if (generation != generation_ || !catalog_.has_value() ||
                        !settings_.add_new_files) {
                        return;
                    }
                    if (Result<std::string> job = start_additions(std::move(batch), false);
                        !job.ok()) {
                        log_failure("adding the photos that arrived", job.error());
                    }
                });
            },
            k_settle_interval);
        if (watch_.has_value()) {
            watch_->set_add_new_files(true);
        }
    }
    if (settings_.write_sidecars) {
        // The writer owns a handle of its own instead of sharing catalog_. If reopening fails,
        // sidecar_writer_ stays null, the two write methods below do nothing, and the collection
        // of arriving files runs on unaffected.
        Result<catalog::Catalog> handle = catalog_->reopen();
        if (!handle.ok()) {
            log_failure("opening the connection of the sidecar writer", handle.error());
        } else {
            sidecar_writer_ = std::make_unique<SidecarWriter>(
                std::move(handle).value(),
                [this, generation](catalog::Identifier<catalog::AssetTable> asset) {
                    report_sidecar_conflict(generation, asset);
                },
                [this, generation](const std::filesystem::path& folder, const Error& error) {
                    report_sidecar_refusal(generation, folder, error);
                });
        }
    }
}

// Safe to call when nothing runs. Tasks already posted are not withdrawn: a batch still waiting is
// dropped by its own checks, or added if the generation and the setting still allow it.
void CatalogService::stop_syncing() {
    if (watch_.has_value()) {
        watch_->set_add_new_files(false);
    }
    arriving_.reset();
    sidecar_writer_.reset();
}

// Without a writer the versions are dropped, not remembered; switching the setting on later makes
// up for it through write_all_sidecars.
void CatalogService::write_sidecars_of(std::vector<catalog::VersionId> versions) {
    if (sidecar_writer_ != nullptr) {
        sidecar_writer_->write_versions(versions);
    }
}

void CatalogService::write_all_sidecars() {
    if (sidecar_writer_ != nullptr) {
        sidecar_writer_->write_all();
    }
}

void CatalogService::report_sidecar_conflict(std::uint64_t generation,
                                             catalog::Identifier<catalog::AssetTable> asset) {
    // The writer names an asset, but clients are told of versions, so the asset is resolved to all
    // its versions inside the task, where catalog_ may be read.
    post_([this, generation, asset] {
        if (generation != generation_ || !catalog_.has_value()) {
            return;
        }
        Result<std::vector<catalog::Version>> versions = catalog::versions_of(*catalog_, asset);
        if (!versions.ok()) {
            log_failure("reporting a sidecar conflict", versions.error());
            return;
        }
        v1::VersionsChanged report;
        for (const catalog::Version& version : versions.value()) {
            report.add_changed(version.id.text());
        }
        // Straight to the clients: the conflicting sidecar must not be
        // queued for writing.
        publish_versions_(report);
    });
}

void CatalogService::report_sidecar_refusal(std::uint64_t generation, std::filesystem::path folder,
                                            Error error) {
    // Folder and error are moved into the task as copies of its own, because the writer hands them
    // over by reference and the task runs later.
    post_([this, generation, folder = std::move(folder), error = std::move(error)] {
        if (generation != generation_ || !catalog_.has_value() || !publish_sidecar_refusal_) {
            return;
        }
        v1::SidecarsNotWritten refused;
        refused.set_folder(folder.string());
        *refused.mutable_error() = wire::error_message(error);
        publish_sidecar_refusal_(refused);
    });
}

}  // namespace palomir::service::detail
