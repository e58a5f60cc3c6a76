#include "palomir/settings/agent_connection_model.hpp"

namespace palomir::settings {

AgentConnectionModel::AgentConnectionModel(std::shared_ptr<client::PalomirHost> host,
                                           std::optional<QString> helper, QString catalogPath,
                                           client::PreferenceStore& preferences)
    : host_(std::move(host)),
      helper_(std::move(helper)),
      catalogPath_(std::move(catalogPath)),
      readOnly_(preferences.boolValue(QStringLiteral("agents.readOnly"), false)),
      exportFolder_(preferences.stringValue(QStringLiteral("agents.exportFolder"), {})) {}

}  // namespace palomir::settings
