#pragma once
// The connection of outside agents to the library through the command-line
// helper. Made with the host, the helper's path (when it is there) and the
// open catalog's path; reads "agents.readOnly" and "agents.exportFolder" and
// starts unreachable with no connections. GUI thread only.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"

namespace palomir::settings {

class AgentConnectionModel : public QObject {
    Q_OBJECT

  public:
    AgentConnectionModel(std::shared_ptr<client::PalomirHost> host, std::optional<QString> helper,
                         QString catalogPath, client::PreferenceStore& preferences);

    const std::optional<QString>& helper() const { return helper_; }
    const QString& catalogPath() const { return catalogPath_; }
    bool readOnly() const { return readOnly_; }
    const QString& exportFolder() const { return exportFolder_; }
    bool isReachable() const { return false; }
    int connectionCount() const { return 0; }

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    const std::optional<QString> helper_;
    const QString catalogPath_;
    bool readOnly_;
    QString exportFolder_;
};

}  // namespace palomir::settings
