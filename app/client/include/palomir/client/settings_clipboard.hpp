#pragma once

// The edit settings the user copied from one photo version, with the way their
// local adjustments (masks) combine with a target's own, pasted onto other
// versions through the backend; and the pending copy request, the version
// whose settings the copy-settings sheet is to offer.
//
// Once stored, the settings are only ever replaced. Fetching and pasting hand
// their backend error to the caller instead of keeping it. GUI thread only.

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::client {

class SettingsClipboard : public QObject {
    Q_OBJECT

  public:
    // The version whose settings are to be copied; two requests for the same
    // version are the same item for presentation.
    struct Request {
        explicit Request(std::string versionID) : versionID(std::move(versionID)) {}
        bool operator==(const Request&) const = default;
        std::string versionID;
    };

    explicit SettingsClipboard(std::shared_ptr<PalomirHost> host);
    ~SettingsClipboard() override;
    SettingsClipboard(const SettingsClipboard&) = delete;
    SettingsClipboard& operator=(const SettingsClipboard&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    const std::optional<palomir::v1::Settings>& settings() const { return settings_; }
    palomir::v1::LocalAdjustmentsPolicy localPolicy() const { return localPolicy_; }
    bool hasSettings() const { return settings_.has_value(); }

    const std::optional<Request>& request() const { return request_; }
    // Announced on every write, also of an equal request.
    void setRequest(std::optional<Request> request);

    // Reads the settings of `versionID` named by `adjustments` (in this order)
    // that differ from the version's first revision. Changes nothing here.
    Task<Result<palomir::v1::CopySettingsResponse>> fetch(
        const std::string& versionID, const std::vector<std::string>& adjustments) const;
    // Sets the settings, then the policy; each announces only a change.
    void store(palomir::v1::Settings settings, palomir::v1::LocalAdjustmentsPolicy localPolicy);
    // Pastes the settings and policy held now onto the versions `selector`
    // names; a store during the call does not change what is sent. With no
    // settings held it succeeds at once without a call.
    Task<Status> paste(const palomir::v1::AssetSelector& selector) const;

  signals:
    // settings or localPolicy.
    void contentsChanged();
    void requestChanged();

  private:
    const std::shared_ptr<PalomirHost> host_;
    std::optional<palomir::v1::Settings> settings_;
    palomir::v1::LocalAdjustmentsPolicy localPolicy_ =
        palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE;
    std::optional<Request> request_;
};

}  // namespace palomir::client
