#pragma once

// What the user allows outside agents that talk to the catalog's socket:
// whether they may change the catalog and which folder they may export into.
// Stored under "agents.readOnly" and "agents.exportFolder" and held by the
// backend itself (the method "palomir.host.AgentAccess/Set", reachable only
// from this process), so a process that talks to the socket directly is held
// to it as much as the helper program is.

#include <QString>
#include <memory>
#include <optional>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {

struct AgentAccess {
    bool readOnly = false;
    std::optional<QString> exportRoot;
    bool operator==(const AgentAccess&) const = default;
};

inline const QString kAgentsReadOnlyKey = QStringLiteral("agents.readOnly");
inline const QString kAgentsExportFolderKey = QStringLiteral("agents.exportFolder");

// The stored access; nothing stored allows everything.
AgentAccess storedAgentAccess(const PreferenceStore& preferences);

// Hands the access to the backend. The backend's refusal (a root that is not
// absolute) or a failed call is the result; the caller logs it.
Task<Status> sendAgentAccess(std::shared_ptr<PalomirHost> host, AgentAccess access);

}  // namespace palomir::client
