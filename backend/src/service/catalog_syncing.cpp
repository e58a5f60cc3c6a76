// Syncing the open catalog with its folders and sidecars: the arriving-files
// collector and the sidecar writer. Neither exists yet: starting and stopping
// do nothing and no sidecar is due anywhere, so every caller already runs
// through the places where they will be started, stopped and told.

#include "palomir/service/catalog_service.hpp"

namespace palomir::service::detail {

void CatalogService::start_syncing() {}

void CatalogService::stop_syncing() {}

void CatalogService::write_sidecars_of(std::vector<catalog::VersionId>) {}

void CatalogService::write_all_sidecars() {}

}  // namespace palomir::service::detail
