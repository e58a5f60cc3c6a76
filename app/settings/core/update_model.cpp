#include "palomir/settings/update_model.hpp"

namespace palomir::settings {

UpdateModel::UpdateModel(QString version) : version_(std::move(version)) {}

void UpdateModel::setPresentsCard(bool presents) {
    if (presents == presentsCard_) return;
    presentsCard_ = presents;
    emit cardChanged();
}

void UpdateModel::checkForUpdates(bool presenting) {
    if (presenting) setPresentsCard(true);
}

}  // namespace palomir::settings
