#include "palomir/client/catalog_settings_model.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/client/stream_reading.hpp"

namespace palomir::client {

CatalogSettingsModel::CatalogSettingsModel(std::shared_ptr<PalomirHost> host)
    : host_(std::move(host)) {
    // The only reading the model makes on its own, but for the one after a
    // failed save.
    scope_.start(load());
}

CatalogSettingsModel::~CatalogSettingsModel() = default;

void CatalogSettingsModel::follow(EventHub& events) { scope_.start(listen(events.events())); }

Task<> CatalogSettingsModel::listen(Stream<palomir::v1::Event> stream) {
    co_await readEach(stream, [this](const palomir::v1::Event& event) {
        if (event.payload_case() != palomir::v1::Event::kSidecarsNotWritten) return;
        SidecarRefusal refusal{QString::fromStdString(event.sidecars_not_written().folder()),
                               PalomirError::fromWire(event.sidecars_not_written().error())};
        const bool known =
            std::any_of(sidecarRefusals_.begin(), sidecarRefusals_.end(),
                        [&](const SidecarRefusal& each) { return each.folder == refusal.folder; });
        if (known) return;
        sidecarRefusals_.push_back(std::move(refusal));
        emit sidecarRefusalsChanged();
    });
}

void CatalogSettingsModel::setFailure(std::optional<PalomirError> failure) {
    assert(QThread::currentThread() == thread());
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void CatalogSettingsModel::update(const Change& change) {
    assert(QThread::currentThread() == thread());
    if (!settings_) return;
    palomir::v1::CatalogSettings edited = *settings_;
    change(edited);
    palomir::v1::SetCatalogSettingsRequest request;
    // The whole record, the fields the change left alone included.
    *request.mutable_settings() = edited;
    // Shown before the backend answers.
    setSettings(std::move(edited));
    // Sent even when nothing changed; several saves run side by side, and the
    // answer that comes last decides what is shown.
    scope_.start(UnfinishedChanges::counted(unfinished_.begin(), save(std::move(request))));
}

Task<> CatalogSettingsModel::load() {
    const palomir::v1::GetCatalogSettingsRequest request;
    const CatalogServiceClient catalogs(host_);
    Result<palomir::v1::GetCatalogSettingsResponse> read =
        co_await catalogs.getCatalogSettings(request);
    if (!read.ok()) {
        setFailure(read.error());
        co_return;
    }
    // An answer without a record reads as the record of defaults.
    setSettings(read.value().settings());
}

Task<> CatalogSettingsModel::save(palomir::v1::SetCatalogSettingsRequest request) {
    const CatalogServiceClient catalogs(host_);
    Result<palomir::v1::SetCatalogSettingsResponse> saved =
        co_await catalogs.setCatalogSettings(request);
    if (saved.ok()) {
        setSettings(saved.value().settings());
        setFailure(std::nullopt);
        co_return;
    }
    setFailure(saved.error());
    // The backend's values replace the change that was not saved; when even
    // they cannot be read, nothing is shown, and the save's error stays.
    const palomir::v1::GetCatalogSettingsRequest again;
    Result<palomir::v1::GetCatalogSettingsResponse> read =
        co_await catalogs.getCatalogSettings(again);
    if (read.ok()) {
        setSettings(read.value().settings());
    } else {
        setSettings(std::nullopt);
    }
}

void CatalogSettingsModel::setSettings(std::optional<palomir::v1::CatalogSettings> settings) {
    if (settings.has_value() == settings_.has_value() &&
        (!settings || google::protobuf::util::MessageDifferencer::Equals(*settings, *settings_))) {
        return;
    }
    settings_ = std::move(settings);
    emit settingsChanged();
}

}  // namespace palomir::client
