// The catalog's own settings as the clients read and change them, and the
// clearing of every version's history.

#include "palomir/catalog/compaction.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service::detail {
namespace {

v1::CatalogSettings settings_message(const catalog::CatalogSettings& settings) {
    v1::CatalogSettings message;
    message.set_add_new_files(settings.add_new_files);
    message.set_write_sidecars(settings.write_sidecars);
    message.set_history_steps(settings.history_steps);
    return message;
}

}  // namespace

Result<v1::GetCatalogSettingsResponse> CatalogService::get_catalog_settings() {
    if (Result<catalog::Catalog*> open = require_catalog(); !open.ok()) {
        return open.error();
    }
    v1::GetCatalogSettingsResponse response;
    *response.mutable_settings() = settings_message(settings_);
    return response;
}

Result<v1::SetCatalogSettingsResponse> CatalogService::set_catalog_settings(
    const v1::SetCatalogSettingsRequest& request) {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    // Without settings the message's defaults hold: both switches off.
    const v1::CatalogSettings& wanted = request.settings();
    const catalog::CatalogSettings settings{
        .add_new_files = wanted.add_new_files(),
        .write_sidecars = wanted.write_sidecars(),
        .history_steps =
            wanted.history_steps() == 0 ? settings_.history_steps : wanted.history_steps(),
    };
    if (Status stored = catalog::set_catalog_settings(*open.value(), settings); !stored.ok()) {
        return stored.error();
    }
    const catalog::CatalogSettings before = settings_;
    settings_ = settings;
    // Even unchanged settings restart syncing.
    stop_syncing();
    start_syncing();
    v1::SetCatalogSettingsResponse response;
    *response.mutable_settings() = settings_message(settings_);
    if (settings_.write_sidecars && !before.write_sidecars) {
        write_all_sidecars();
    }
    if (settings_.add_new_files && !before.add_new_files) {
        // The settings are stored and in force: a failed start is no failure
        // of the change, and the next opening looks for the new files again.
        Result<std::string> job = start_additions(std::nullopt, false);
        if (job.ok()) {
            response.set_job_id(std::move(job).value());
        } else {
            log_failure("adding the new photos of the roots", job.error());
        }
    }
    return response;
}

Result<v1::ClearHistoriesResponse> CatalogService::clear_histories() {
    Result<catalog::Catalog*> open = require_catalog();
    if (!open.ok()) {
        return open.error();
    }
    Result<std::uint64_t> freed = catalog::compact(*open.value());
    if (!freed.ok()) {
        return freed.error();
    }
    v1::ClearHistoriesResponse response;
    response.set_freed_bytes(freed.value());
    return response;
}

}  // namespace palomir::service::detail
