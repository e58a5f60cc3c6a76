#pragma once

// The application's copy of the settings the open catalog keeps for itself
// (adding new files, writing sidecars, history steps). Read once at creation;
// a change shows at once and is saved as the whole record; a failed save keeps
// its error and reads the backend's values again. When that reading fails too,
// `settings` stays none and later updates do nothing.
//
// The model has no defaults of its own: an answer without a record gives the
// record with every field at its default. GUI thread only.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/client/unfinished_changes.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {

class CatalogSettingsModel : public QObject {
    Q_OBJECT

  public:
    using Change = std::function<void(palomir::v1::CatalogSettings&)>;

    // Starts the one reading on the next turn of the event loop.
    explicit CatalogSettingsModel(std::shared_ptr<PalomirHost> host);
    ~CatalogSettingsModel() override;
    CatalogSettingsModel(const CatalogSettingsModel&) = delete;
    CatalogSettingsModel& operator=(const CatalogSettingsModel&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    // None until the first reading answers, and none for good once the
    // settings could not be read.
    const std::optional<palomir::v1::CatalogSettings>& settings() const { return settings_; }
    const std::optional<PalomirError>& failure() const { return failure_; }
    // The screens set the failure back to none once shown.
    void setFailure(std::optional<PalomirError> failure);

    // Edits a copy of `settings`, shows it at once and saves the whole
    // record, also when the change left it equal. Nothing without settings.
    void update(const Change& change);
    // Before the program ends: ends once every save sent so far has been
    // answered, or after `wait` on `clock` at the latest.
    Task<> finishChanges(Clock& clock, std::chrono::nanoseconds wait) {
        return unfinished_.finish(clock, wait);
    }
    // Saves sent and not yet answered.
    int unfinishedChanges() const { return unfinished_.count(); }

    // A folder the catalog could not write sidecar files into, and why.
    struct SidecarRefusal {
        QString folder;
        PalomirError error;
        bool operator==(const SidecarRefusal&) const = default;
    };
    // From then on, the folders the backend says refused sidecars are kept,
    // each once, in the order told.
    void follow(EventHub& events);
    const std::vector<SidecarRefusal>& sidecarRefusals() const { return sidecarRefusals_; }

  signals:
    void settingsChanged();
    void failureChanged();
    void sidecarRefusalsChanged();

  private:
    Task<> load();
    Task<> listen(Stream<palomir::v1::Event> stream);
    Task<> save(palomir::v1::SetCatalogSettingsRequest request);
    void setSettings(std::optional<palomir::v1::CatalogSettings> settings);

    const std::shared_ptr<PalomirHost> host_;
    std::optional<palomir::v1::CatalogSettings> settings_;
    std::optional<PalomirError> failure_;
    std::vector<SidecarRefusal> sidecarRefusals_;
    UnfinishedChanges unfinished_;
    // Last: goes first, so no reading or save runs on a model that is gone.
    TaskScope scope_;
};

}  // namespace palomir::client
