/*
 * Holds the services the develop screen is given from outside. Each setter hands its pointer to
 * store() and emits servicesChanged() only when that returns true.
 */
#include "palomir/develop/develop_services.hpp"

#include "stored_value.hpp"

namespace palomir::develop {

using detail::store;

DevelopServices::~DevelopServices() = default;

void DevelopServices::setClipboard(client::SettingsClipboard* clipboard) {
    if (store(clipboard_, clipboard)) emit servicesChanged();
}

void DevelopServices::setAIModels(client::ModelsModel* models) {
    if (store(aiModels_, models)) emit servicesChanged();
}

void DevelopServices::setLensProfiles(client::LensProfilesModel* profiles) {
    if (store(lensProfiles_, profiles)) emit servicesChanged();
}

}  // namespace palomir::develop
